/*
 * Generates the four synthetic input files (agents, payees, self-employment income lines and
 * commission lines) in a directory, drawing every value from one seeded Rng. GenerateInputFiles
 * checks the options and makes the directory, then a Generator writes the files in a fixed order.
 * AgentLine and PayeeLine record each agent's and payee's code as they go, and the income and
 * commission lines then name those agents and payees, so the agent and payee files must come
 * first. One set shared by all files keeps fiscal codes, VAT numbers and foreign ids from
 * repeating within a run. OutputFile buffers each file's lines, appends them to a ".partial" file
 * and renames it only once the file is whole.
 */
#include "gen_input/generator.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gen_input/civil_date.h"
#include "gen_input/combo_values.h"
#include "gen_input/fiscal_code.h"
#include "gen_input/input_layouts.h"
#include "gen_input/italian_data.h"
#include "gen_input/rng.h"

namespace zefora::gen {
namespace {

// The year that every income and commission line reports and dates its lines in, and the last year
// an agent's domicile can start.
constexpr int kYear = 2023;
// Written in chunks of about this many bytes.
constexpr size_t kWriteChunk = 1 << 20;

// ---- small texts ----

std::string TwoDigits(int64_t value) {
  // Eight bytes hold two digits with room to spare; %02 pads 7 to "07".
  char text[8];
  std::snprintf(text, sizeof text, "%02" PRId64, value);
  return text;
}

// One draw per digit, so leading zeros are possible and `count` draws are always made.
std::string RandomDigits(Rng& rng, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + rng.Below(10));
  return digits;
}

// An amount of `cents` as the input files write it, 12 characters at most:
// mostly "000001500.00"; now and then left-justified "1500.00"; now and
// then, for a whole amount, "000001500,00", which the import reads as 1500
// (a comma ends the number), the same value. Zero is "000000000.00".
std::string AmountText(Rng& rng, int64_t cents) {
  // Returns before any draw, so a zero amount takes nothing from the random sequence.
  if (cents == 0) return "000000000.00";
  char text[32];
  // Draws 0-1 (one in ten) give the left-justified form; draws 2-3 give the comma form only for a
  // whole amount and otherwise fall through to the padded form. For example, 150000 cents with
  // draw 3 gives "000001500,00", while 150050 cents with draw 3 gives "000001500.50".
  uint64_t style = rng.Below(20);
  if (style < 2) {
    // For example, 150050 cents gives "1500.50".
    std::snprintf(text, sizeof text, "%" PRId64 ".%02" PRId64, cents / 100, cents % 100);
  } else if (style < 4 && cents % 100 == 0) {
    std::snprintf(text, sizeof text, "%09" PRId64 ",00", cents / 100);
  } else {
    std::snprintf(text, sizeof text, "%09" PRId64 ".%02" PRId64, cents / 100, cents % 100);
  }
  return text;
}

// Euros from `low` to `high`, half of them with cents.
// Each draw is its own statement: the order of the operands of + is left to
// the compiler, and the same seed must give the same bytes with any compiler.
int64_t RandomCents(Rng& rng, int64_t low, int64_t high) {
  // For example, low 150 and high 25000 with 300 euros drawn and the 50% coin giving no cents
  // returns 30000.
  const int64_t euros = rng.Between(low, high);
  // The conditional sequences its parts: the coin is drawn first, and the cents draw happens only
  // when the coin fails.
  const int64_t cents = rng.Percent(50) ? 0 : rng.Between(1, 99);
  return euros * 100 + cents;
}

// A day of `year` as DDMMYYYY.
std::string RandomDate(Rng& rng, int year) {
  // The day index is drawn below DaysInYear(year), so its range follows that year's length.
  return CivilDate::FromDayOfYear(year, static_cast<int>(rng.Below(static_cast<uint64_t>(CivilDate::DaysInYear(year)))))
      .Ddmmyyyy();
}

// Letters and digits of a CP1252 text for an e-mail address: lower case,
// accents removed, anything else left out.
std::string MailName(std::string_view text) {
  // For example, "D'Angelo" gives "dangelo", and "M\xFCller" gives "muller", because PlainLetter
  // maps the u with an umlaut to 'U'.
  std::string out;
  for (char raw : text) {
    char c = PlainLetter(static_cast<unsigned char>(raw));
    if (c != '\0') {
      // PlainLetter returns only 'A' to 'Z', so shifting by 'a' - 'A' lowercases the letter.
      out += static_cast<char>(c - 'A' + 'a');
    } else if (raw >= '0' && raw <= '9') {
      // Digits are kept here because PlainLetter returns '\0' for them.
      out += raw;
    }
  }
  return out;
}

// The first value of a list (its usual case) three times in four, else any.
std::string_view Mostly0(Rng& rng, std::span<const std::string_view> values) {
  // Pick is drawn only on the other quarter and can also return the first value, so the first
  // value ends up somewhat above three in four.
  return rng.Percent(75) ? values[0] : rng.Pick(values);
}

// ---- the people, companies and places of the files ----

struct Person {
  PersonIdentity identity;
  // Comes from UniqueFiscalCode, so no other person, VAT number or foreign id in the run has it.
  std::string fiscal_code;
  std::string birth_place;     // municipality, or the state abroad
  std::string birth_province;  // "EE" abroad
};

struct Address {
  // Points into the Municipalities() table; an Address does not own its town.
  const Municipality* town;
  std::string street;  // "Via Roma 12"
  // Five digits, from the town's first_cap plus an offset below its cap_count.
  std::string cap;
};

struct Company {
  std::string name;  // at most 41 characters (a payee's name field)
  // Views either a LegalForm and a Sector from the data tables, or literals set in NewCompany.
  std::string_view nature;
  std::string_view ateco;
};

// A payee as the income lines name it.
struct PayeeRef {
  // For a company payee this holds its VAT number.
  std::string fiscal_code;
  std::string foreign_id;  // empty for residents
};

// Field names of one address block of a layout.
struct AddressFields {
  // The five field names that SetAddress fills for one block.
  std::string_view code, town, cap, province, street;
};

// As the agent lines use them, block A holds the fiscal domicile, B a person's residence, C a
// company's registered office and E the representative's residence.
constexpr AddressFields kAnaBlockA{"COM_COD_A", "COMUNE_A", "CAP_A", "PROV_A", "INDIRIZZO_A"};
constexpr AddressFields kAnaBlockB{"COM_COD_B", "COMUNE_B", "CAP_B", "PROV_B", "INDIRIZZO_B"};
constexpr AddressFields kAnaBlockC{"COM_COD_C", "COMUNE_C", "CAP_C", "PROV_C", "INDIRIZZO_C"};
constexpr AddressFields kAnaBlockE{"RAPPR_COM_RES_COD", "RAPPR_COMUNE_RES", "RAPPR_CAP", "RAPPR_PROV_RES",
                                   "RAPPR_INDIRIZZO"};
// Used with PercLayout, whose block A has the same field names as the agent layout's.
constexpr AddressFields kPercBlockA{"COM_COD_A", "COMUNE_A", "CAP_A", "PROV_A", "INDIRIZZO_A"};

// The town supplies the code, name and province; the Address supplies the cap and street.
void SetAddress(RecordLine& line, const AddressFields& fields, const Address& address) {
  line.Set(fields.code, address.town->belfiore);
  line.Set(fields.town, address.town->name);
  line.Set(fields.cap, address.cap);
  line.Set(fields.province, address.town->province);
  line.Set(fields.street, address.street);
}

// Reasons of self-employment income with what their lines say.
struct IncomeReason {
  std::string_view code;
  std::string_view service;  // empty: the payee's profession
  int weight;                // in percent
};
// The weights add up to 100, which matches the Below(100) draw in IncomeLine, so the selection
// loop there always stops on a reason.
constexpr IncomeReason kIncomeReasons[] = {
    {"A", "", 70},
    {"B", "Diritti d'autore", 5},
    {"M", "Collaborazione occasionale", 15},
    {"M2", "Prestazione occasionale", 5},
    {"V", "Vendita a domicilio", 5},
};

struct CommissionReason {
  std::string_view code;
  std::string_view service;
};
// Picked uniformly by CommissionLine.
constexpr CommissionReason kCommissionReasons[] = {
    {"Q", "Provvigioni agente monomandatario"},
    {"R", "Provvigioni agente plurimandatario"},
    {"S", "Provvigioni commissionario"},
    {"T", "Provvigioni mediatore"},
    {"U", "Compensi procacciatore d'affari"},
};

constexpr std::string_view kMobilePrefixes[] = {"320", "328", "333", "338", "340", "347", "349", "366", "380", "392"};

// ---- output ----

// One input file: records with CR LF, written to "<path>.partial" and
// renamed to `path` when whole.
class OutputFile {
 public:
  // partial_ is built from path_, which works only because path_ is declared before partial_ and
  // so is initialised first.
  OutputFile(Env* env, std::string path) : env_(env), path_(std::move(path)), partial_(path_ + ".partial") {}

  Status Open() {
    // Clears a leftover partial file so the appends that follow start from empty; a file that is
    // not there counts as success.
    Status s = env_->RemoveFile(partial_);
    return s.ok() || s.IsNotFound() ? Status::Ok() : s;
  }

  Status Add(const RecordLine& line) {
    // A line that recorded a fault stops its file with Invalid instead of being written.
    if (!line.fault().empty()) return Status::Invalid("generator fault: " + line.fault());
    buffer_ += line.text();
    buffer_ += "\r\n";
    ++lines_;
    // The byte count includes the two bytes of CR LF.
    bytes_ += line.text().size() + 2;
    // Writes out once the buffer reaches 1 MiB (1 << 20 bytes), so memory stays bounded whatever
    // the line count.
    return buffer_.size() >= kWriteChunk ? Flush() : Status::Ok();
  }

  Status Close() {
    Status s = Flush();
    // An empty file is written too: it stands for a file with no lines.
    if (s.ok() && lines_ == 0) s = env_->AppendFile(partial_, "");
    // The rename happens only after every write succeeded; on failure `path` is never created and
    // the partial file stays behind.
    if (s.ok()) s = env_->RenameFile(partial_, path_);
    return s;
  }

  int64_t lines() const { return lines_; }
  uint64_t bytes() const { return bytes_; }

 private:
  // Clears the buffer even when the append fails; callers stop on that failure anyway.
  Status Flush() {
    if (buffer_.empty()) return Status::Ok();
    Status s = env_->AppendFile(partial_, buffer_);
    buffer_.clear();
    return s;
  }

  Env* env_;
  std::string path_;
  std::string partial_;
  std::string buffer_;
  int64_t lines_ = 0;
  uint64_t bytes_ = 0;
};

class Generator {
 public:
  // The Rng is seeded from options.seed, so the same options give the same sequence of draws.
  Generator(Env* env, const GeneratorOptions& options, std::string out_dir)
      : env_(env), options_(options), out_dir_(std::move(out_dir)), rng_(options.seed) {}

  Status Run(GenerationReport* report) {
    // Agents must be written first: AgentLine fills agents_, which WriteIncome reads.
    Status s = WriteFile(0, AnaLayout(), options_.agents, [this](int64_t i) { return AgentLine(i); });
    // Payees come second because PayeeLine fills payees_, from which the income and commission
    // lines draw.
    if (s.ok()) s = WriteFile(1, PercLayout(), options_.payees, [this](int64_t i) { return PayeeLine(i); });
    if (s.ok()) s = WriteIncome(2, AutLayout(), options_.income, &Generator::IncomeLine);
    if (s.ok()) s = WriteIncome(3, ProLayout(), options_.commissions, &Generator::CommissionLine);
    *report = report_;
    // The report is copied out even on failure, with the counts of what was written up to that
    // point.
    return s;
  }

 private:
  // Makes `count` lines by index and stops at the first failing status; report slot `slot` gets
  // the lines and bytes added even if the file was never closed.
  template <typename MakeLine>
  Status WriteFile(int slot, const InputLayout& layout, int64_t count, MakeLine make_line) {
    OutputFile out(env_, out_dir_ + "/" + std::string(layout.file_name()));
    Status s = out.Open();
    // Close is not reached after a failed Add, so a failed file is never renamed.
    for (int64_t i = 0; s.ok() && i < count; ++i) s = out.Add(make_line(i));
    if (s.ok()) s = out.Close();
    report_.lines[slot] = out.lines();
    report_.bytes[slot] = out.bytes();
    return s;
  }

  // Lines drawn at random among the agents, written grouped by agent in
  // the agents' order, each naming a payee drawn at random.
  Status WriteIncome(int slot, const InputLayout& layout, int64_t count,
                     RecordLine (Generator::*make_line)(const std::string&, const PayeeRef&)) {
    // All the draws that split `count` lines among the agents happen before any line is made; only
    // the counts per agent are kept.
    std::vector<int64_t> per_agent(agents_.size(), 0);
    for (int64_t i = 0; i < count; ++i) ++per_agent[static_cast<size_t>(rng_.Below(agents_.size()))];
    size_t agent = 0;
    // agents_ is empty only when count is 0, because CheckOptions refuses lines without agents.
    int64_t left = agents_.empty() ? 0 : per_agent[0];
    return WriteFile(slot, layout, count, [&](int64_t) {
      while (left == 0) left = per_agent[++agent];
      // The loop above skips agents with no lines; it never runs past the end because the counts
      // add up to `count` and the lambda runs exactly `count` times. For example, counts {0, 2, 1}
      // skip agent 0, give agent 1 two lines, then agent 2 one line.
      --left;
      // CheckOptions makes payees_ non-empty whenever count > 0, so Below never gets zero here.
      const PayeeRef& payee = payees_[static_cast<size_t>(rng_.Below(payees_.size()))];
      return (this->*make_line)(agents_[agent], payee);
    });
  }

  // ---- identities ----

  // A code not given yet, or "" when even the seven omocodia forms are.
  std::string UniqueFiscalCode(const PersonIdentity& identity) {
    // Tries the plain code and then omocodia 1 to 7, eight forms in all; insert reports whether
    // the code is new and reserves it at once.
    for (int omocodia = 0; omocodia <= 7; ++omocodia) {
      std::string code = PersonFiscalCode(identity, omocodia);
      if (used_.insert(code).second) return code;
    }
    return "";
  }

  PersonIdentity NewIdentity(std::span<const std::string_view> surnames, std::span<const std::string_view> male,
                             std::span<const std::string_view> female) {
    PersonIdentity id;
    // Draws the sex first, then the first name from the matching list, then the surname, so the
    // draw order is fixed.
    id.female = rng_.Percent(45);
    id.first_name = std::string(id.female ? rng_.Pick(female) : rng_.Pick(male));
    id.surname = std::string(rng_.Pick(surnames));
    // Birth years run from 1950 to 2000, and the day is drawn within the chosen year.
    int year = static_cast<int>(rng_.Between(1950, 2000));
    id.birth = CivilDate::FromDayOfYear(year, static_cast<int>(rng_.Below(static_cast<uint64_t>(CivilDate::DaysInYear(year)))));
    return id;
  }

  Person NewItalianPerson() {
    Person p;
    // When all eight codes are taken, a whole new identity and birthplace are drawn.
    do {
      p.identity = NewIdentity(Surnames(), MaleNames(), FemaleNames());
      const Municipality& town = rng_.Pick(Municipalities());
      p.identity.place_code = std::string(town.belfiore);
      p.birth_place = std::string(town.name);
      p.birth_province = std::string(town.province);
      p.fiscal_code = UniqueFiscalCode(p.identity);
    } while (p.fiscal_code.empty());
    return p;
  }

  Person NewForeignPerson(const ForeignState& state) {
    Person p;
    do {
      p.identity = NewIdentity(state.surnames, state.male_names, state.female_names);
      p.identity.place_code = std::string(state.belfiore);
      p.birth_place = std::string(state.name);
      // "EE" marks a birth abroad in the province field.
      p.birth_province = "EE";
      p.fiscal_code = UniqueFiscalCode(p.identity);
    } while (p.fiscal_code.empty());
    return p;
  }

  // A VAT number registered at the office of `town`, not given yet. The
  // offices number their registrations from 0000001 upwards.
  std::string NewVat(const Municipality& town) {
    // Retries until the number is unused in this run; each try draws a fresh seven-digit
    // registration from 1 to 2999999.
    for (;;) {
      char first7[16];
      std::snprintf(first7, sizeof first7, "%07" PRId64, rng_.Between(1, 2999999));
      std::string vat = std::string(first7) + std::string(town.tax_office);
      // From the test, the first ten digits "0123456789" get check digit '7', giving
      // "01234567897".
      vat += VatCheckDigit(vat);
      if (used_.insert(vat).second) return vat;
    }
  }

  std::string NewForeignId(const ForeignState& state) {
    for (;;) {
      // The state's iso prefix followed by its count of random digits, retried until unused.
      std::string id = std::string(state.iso) + RandomDigits(rng_, state.tax_id_digits);
      if (used_.insert(id).second) return id;
    }
  }

  Address NewAddress(const Municipality& town) {
    char cap[8];
    // For example, a first_cap of 100 with cap_count 3 gives "00100", "00101" or "00102".
    std::snprintf(cap, sizeof cap, "%05" PRId64, town.first_cap + rng_.Between(0, town.cap_count - 1));
    // The house number is drawn before the street, each in its own statement, so the order of
    // draws stays fixed.
    const int64_t house_number = rng_.Between(1, 180);
    const std::string street(rng_.Pick(Streets()));
    return Address{&town, street + " " + std::to_string(house_number), cap};
  }

  Company NewCompany(const Municipality& town) {
    for (;;) {
      // Every pass draws the sector, the form and both surnames even when the chosen style does
      // not use them, so the sequence of draws is the same whatever the style.
      const Sector& sector = rng_.Pick(Sectors());
      const LegalForm& form = rng_.Pick(LegalForms());
      std::string first(rng_.Pick(Surnames())), second(rng_.Pick(Surnames()));
      Company c{"", form.nature, sector.ateco};
      // Five styles, one in five each. `continue` restarts the whole draw, which cases 1 and 2 use
      // when both surnames are equal.
      switch (rng_.Below(5)) {
        case 0:
          c.name = std::string(sector.word) + " " + first + " " + std::string(form.suffix);
          break;
        case 1:
          if (first == second) continue;
          c.name = first + " & " + second + " " + std::string(form.suffix);
          break;
        case 2:
          if (first == second) continue;
          // Replaces the drawn form's nature and the sector's activity with fixed literal values.
          c = Company{"Studio Associato " + first + " e " + second, "12", "692011"};
          break;
        case 3:
          c.name = std::string(sector.word) + " " + std::string(town.name) + " " + std::string(form.suffix);
          break;
        default:
          c.name = first + " " + std::string(sector.word) + " " + std::string(form.suffix);
          break;
      }
      // A name longer than the 41-character payee field causes everything to be drawn again.
      if (c.name.size() <= 41) return c;
    }
  }

  std::string Landline(const Municipality& town) {
    // The first digit runs from '2' to '9', and the rest make the prefix and the number ten digits
    // together; for example, a 3-digit prefix gets 1 + 6 digits.
    std::string number(1, static_cast<char>('2' + rng_.Below(8)));
    number += RandomDigits(rng_, 9 - static_cast<int>(town.phone_prefix.size()));
    return std::string(town.phone_prefix) + " " + number;
  }

  std::string Mobile() {
    // The digits are drawn before the prefix; separate statements keep that order.
    const std::string digits = RandomDigits(rng_, 7);
    return std::string(rng_.Pick(kMobilePrefixes)) + " " + digits;
  }

  std::string PersonMail(const PersonIdentity& id) {
    // Only MailProviders is drawn here, so the evaluation order of the + operands does not change
    // the sequence.
    return MailName(id.first_name) + "." + MailName(id.surname) + "@" + std::string(rng_.Pick(MailProviders()));
  }

  // Static and draws nothing; it is called for both agents and payees.
  static std::string CompanyMail(std::string_view mailbox, const Company& c) {
    std::string name = c.name;
    for (const LegalForm& form : LegalForms()) {
      // A name that ends with a form's suffix loses it; the blank left before the suffix is then
      // dropped by MailName.
      size_t at = name.rfind(form.suffix);
      if (at != std::string::npos && at + form.suffix.size() == name.size()) name.erase(at);
    }
    // The domain is cut to 30 characters of plain lower-case letters and digits.
    std::string domain = MailName(name).substr(0, 30);
    return std::string(mailbox) + "@" + domain + ".it";
  }

  // ---- the lines ----

  RecordLine AgentLine(int64_t index) {
    RecordLine line(AnaLayout());
    // For example, indexes 0, 3 and 6 are natural persons, while 1, 2, 4 and 5 are companies.
    bool company = index % 3 != 0;  // one agent in three is a natural person
    const Municipality& town = rng_.Pick(Municipalities());
    Address domicile = NewAddress(town);
    // The agent's CF: the VAT number of a company, or the fiscal code of a person. Income lines
    // name agents by it.
    std::string key;

    line.Set("TIPO_CF", "1");
    line.Set("TIPO_PERS", combo::kPersonKinds[company ? 1 : 0]);
    if (rng_.Percent(30)) line.Set("FLAG_177", "X");
    line.Set("TELEFONO", Landline(town));

    // Block A: the fiscal domicile, since a month of some year.
    std::string since_month = TwoDigits(rng_.Between(1, 12)), since_year = std::to_string(rng_.Between(2010, kYear));
    // since_month and since_year are drawn once and shared by block A and, for a company, block C.
    line.Set("FLAG_A", "X");
    line.Set("N2_A", since_month);
    line.Set("N4_A", since_year);
    SetAddress(line, kAnaBlockA, domicile);

    if (company) {
      Company c = NewCompany(town);
      key = NewVat(town);
      if (rng_.Percent(50)) line.Set("FAX", Landline(town));
      line.Set("EMAIL", CompanyMail("amministrazione", c));
      line.Set("COD_ATTIVITA", c.ateco);
      line.Set("PIVA_PNF", key);
      line.Set("RAG_SOC", c.name);
      line.Set("STATO", combo::kStates[0]);
      line.Set("NATURA_GIUR", c.nature);
      line.Set("SITUAZIONE", "0");
      // Block C: the registered office, at the domicile.
      line.Set("FLAG_C", "X");
      line.Set("N2_C", since_month);
      line.Set("N4_C", since_year);
      SetAddress(line, kAnaBlockC, domicile);
      // The legal representative, and block E: his residence.
      Person rep = NewItalianPerson();
      line.Set("RAPPR_CF", rep.fiscal_code);
      line.Set("RAPPR_CARICA", rng_.Percent(85) ? combo::kRepresentativeOffices[0] : combo::kRepresentativeOffices[1]);
      line.Set("RAPPR_COGNOME", rep.identity.surname);
      line.Set("RAPPR_NOME", rep.identity.first_name);
      line.Set("RAPPR_TELEFONO", Mobile());
      line.Set("RAPPR_DATA_NASC", rep.identity.birth.Ddmmyyyy());
      line.Set("RAPPR_SESSO", combo::kSexes[rep.identity.female ? 1 : 0]);
      line.Set("RAPPR_COM_COD", rep.identity.place_code);
      line.Set("RAPPR_COMUNE", rep.birth_place);
      line.Set("RAPPR_PROV", rep.birth_province);
      line.Set("FLAG_E", "X");
      // The representative lives in a town drawn apart from the company's town.
      SetAddress(line, kAnaBlockE, NewAddress(rng_.Pick(Municipalities())));
      line.Set("RAPPR_EMAIL", PersonMail(rep.identity));
    } else {
      Person p = NewItalianPerson();
      const Profession& profession = rng_.Pick(Professions());
      key = p.fiscal_code;
      line.Set("EMAIL", PersonMail(p.identity));
      line.Set("COD_ATTIVITA", profession.ateco);
      // A person agent also gets a VAT number from the domicile town's office; CF stays the fiscal
      // code.
      line.Set("PIVA_PF", NewVat(town));
      line.Set("COGNOME", p.identity.surname);
      line.Set("NOME", p.identity.first_name);
      line.Set("SESSO", combo::kSexes[p.identity.female ? 1 : 0]);
      line.Set("DATA_NASC", p.identity.birth.Ddmmyyyy());
      line.Set("COM_NASC_COD", p.identity.place_code);
      line.Set("COMUNE_NASC", p.birth_place);
      line.Set("PROV_NASC", p.birth_province);
      // Block B: the residence, at the domicile.
      line.Set("FLAG_B", "X");
      // The year, from 2000 to kYear - 1, is drawn before the day inside it.
      line.Set("DATA_B", RandomDate(rng_, static_cast<int>(rng_.Between(2000, kYear - 1))));
      SetAddress(line, kAnaBlockB, domicile);
    }
    line.Set("CF", key);

    line.Set("COD_1393", rng_.Pick(combo::kOperationCodes));
    line.Set("COD_1395", Mostly0(rng_, combo::kSendingCodes));
    line.Set("SEDE_INPS", town.inps_office);
    line.Set("SEDE_INAIL", town.inail_office);
    if (rng_.Percent(20)) line.Set("NAZIONE", rng_.Pick(ForeignStates()).nation);
    if (rng_.Percent(25)) line.Set("FLAG_1568", "X");
    // Appended in file order, so agents_[k] is the agent on line k.
    agents_.push_back(key);
    return line;
  }

  RecordLine PayeeLine(int64_t index) {
    RecordLine line(PercLayout());
    // For example, index 17 gives kind 7 (a company), and index 19 gives kind 9 (a payee resident
    // abroad).
    int kind = static_cast<int>(index % 10);  // 0-6 professionals, 7-8 companies, 9 resident abroad
    PayeeRef ref;
    line.Set("TIPO_CF_2", "1");
    if (kind < 7) {
      Person p = NewItalianPerson();
      // The residence town is drawn apart from the birth town.
      const Municipality& town = rng_.Pick(Municipalities());
      ref.fiscal_code = p.fiscal_code;
      line.Set("TIPO_PERS", combo::kPersonKinds[0]);
      if (rng_.Percent(20)) line.Set("FLAG_124", "X");
      SetPersonFields(line, p);
      // Seven professionals in ten also get a VAT number.
      if (rng_.Percent(70)) line.Set("PIVA", NewVat(town));
      line.Set("FLAG_BLOCCO_A", "X");
      SetAddress(line, kPercBlockA, NewAddress(town));
      if (rng_.Percent(20)) {
        line.Set("FLAG_BLOCCO_C", "X");
        line.Set("COD_479", rng_.Pick(combo::kBlockCFirstCodes));
        line.Set("COD_481", rng_.Pick(combo::kBlockCSecondCodes));
        line.Set("NUM_483", std::to_string(rng_.Between(1, 365)));
        line.Set("NUM_485", std::to_string(rng_.Between(1, 12)));
        // RandomCents finishes its draws before AmountText draws the style, since an argument is
        // evaluated before the call.
        line.Set("IMP_487", AmountText(rng_, RandomCents(rng_, 100, 5000)));
      }
      if (rng_.Percent(25)) {
        line.Set("FLAG_BLOCCO_D", "X");
        line.Set("NUM_519", town.region);
        line.Set("TXT_524", town.province);
        line.Set("TXT_526", town.belfiore);
      }
      line.Set("EMAIL", PersonMail(p.identity));
    } else if (kind < 9) {
      const Municipality& town = rng_.Pick(Municipalities());
      Company c = NewCompany(town);
      // A company payee is named in income lines by its VAT number.
      ref.fiscal_code = NewVat(town);
      line.Set("TIPO_PERS", combo::kPersonKinds[1]);
      line.Set("COGNOME_DENOM", c.name);
      line.Set("PIVA", ref.fiscal_code);
      line.Set("FLAG_BLOCCO_A", "X");
      SetAddress(line, kPercBlockA, NewAddress(town));
      line.Set("EMAIL", CompanyMail("info", c));
    } else {
      const ForeignState& state = rng_.Pick(ForeignStates());
      Person p = NewForeignPerson(state);
      ref.fiscal_code = p.fiscal_code;
      // The foreign id goes through used_ too, so it cannot repeat within the run.
      ref.foreign_id = NewForeignId(state);
      line.Set("TIPO_PERS", combo::kPersonKinds[0]);
      SetPersonFields(line, p);
      // Block B: resident abroad, known there by a tax number.
      std::string street = std::string(state.street) + " " + std::to_string(rng_.Between(1, 120));
      line.Set("FLAG_BLOCCO_B", "X");
      line.Set("FLAG_B", "X");
      line.Set("TXT_330", state.city);
      line.Set("STATO_ESTERO", state.nation);
      line.Set("ID_ESTERO", ref.foreign_id);
      line.Set("TIPO_ID_ESTERO", "1");
      line.Set("TXT_385", state.iso);
      line.Set("TXT_387", street);
      line.Set("EMAIL", PersonMail(p.identity));
    }
    line.Set("CF", ref.fiscal_code);
    // Appended in file order, from which income and commission lines draw at random.
    payees_.push_back(std::move(ref));
    return line;
  }

  void SetPersonFields(RecordLine& line, const Person& p) {
    line.Set("COGNOME_DENOM", p.identity.surname);
    line.Set("NOME", p.identity.first_name);
    line.Set("DATA_NASC", p.identity.birth.Ddmmyyyy());
    line.Set("SESSO", combo::kSexes[p.identity.female ? 1 : 0]);
    line.Set("COM_NASC_COD", p.identity.place_code);
    line.Set("COMUNE_NASC", p.birth_place);
    line.Set("PROV_NASC", p.birth_province);
  }

  // Static and makes no draws; the foreign id fields are set only for a payee resident abroad.
  static void SetParties(RecordLine& line, const std::string& agent, const PayeeRef& payee) {
    line.Set("CF_SOST", agent);
    line.Set("TIPO_CF_SOST", "1");
    line.Set("CF_PERC", payee.fiscal_code);
    line.Set("TIPO_CF_PERC", "1");
    if (!payee.foreign_id.empty()) {
      line.Set("ID_ESTERO_PERC", payee.foreign_id);
      line.Set("TIPO_ID_PERC", "1");
    }
  }

  RecordLine IncomeLine(const std::string& agent, const PayeeRef& payee) {
    RecordLine line(AutLayout());
    SetParties(line, agent, payee);
    line.Set("NUM_069", "1");
    if (rng_.Percent(5)) line.Set("FLAG_159", "X");
    line.Set("NUM_540", Mostly0(rng_, combo::kCodes012));
    line.Set("TXT_160", std::to_string(kYear));
    line.Set("DATA_106", RandomDate(rng_, kYear));
    line.Set("NUM_210", "1");

    // Weighted pick: the weights are subtracted until the draw falls below one. For example, draw
    // 72 gives 72 - 70 = 2 < 5, which is "B"; draw 99 gives 29, then 24, then 9, then 4 < 5, which
    // is "V".
    uint64_t draw = rng_.Below(100);
    const IncomeReason* reason = &kIncomeReasons[0];
    for (const IncomeReason& r : kIncomeReasons) {
      reason = &r;
      if (draw < static_cast<uint64_t>(r.weight)) break;
      draw -= static_cast<uint64_t>(r.weight);
    }
    line.Set("TXT_114", reason->code);
    // Reasons with no service text take one from a randomly drawn profession.
    line.Set("TXT_170", reason->service.empty() ? rng_.Pick(Professions()).service : reason->service);

    // Gross amount; sums not subject to withholding (all of it for a flat-rate
    // payee, a part now and then); 20% withheld on the rest.
    int64_t gross = RandomCents(rng_, 150, 25000);
    // One line in seven or so (15%) is wholly exempt. Otherwise one in ten has 5-30% exempt; for
    // example, 100000 cents at 20% gives exempt 20000, taxable 80000 and withheld 16000.
    int64_t exempt = 0;
    if (rng_.Percent(15)) {
      exempt = gross;
    } else if (rng_.Percent(10)) {
      exempt = gross * rng_.Between(5, 30) / 100;
    }
    int64_t taxable = gross - exempt;
    // Rounds half up to the cent. For example, taxable 12347 gives (246940 + 50) / 100 = 2469, and
    // 12348 gives 247010 / 100 = 2470.
    int64_t withheld = (taxable * 20 + 50) / 100;
    line.Set("IMP_212", AmountText(rng_, gross));
    // A zero amount makes no draw, as AmountText returns early.
    line.Set("IMP_220", AmountText(rng_, 0));
    line.Set("IMP_228", AmountText(rng_, taxable));
    // The same withheld amount fills two fields, each formatted with its own style draw.
    line.Set("IMP_519", AmountText(rng_, withheld));
    line.Set("IMP_236", AmountText(rng_, withheld));
    line.Set("IMP_244", AmountText(rng_, exempt));
    // An exempt-sums code is present only when some part is exempt.
    if (exempt > 0) line.Set("COD_498", rng_.Pick(combo::kOtherSumsCodes));
    line.Set("COD_276", Mostly0(rng_, combo::kCodes012));
    line.Set("COD_294", Mostly0(rng_, combo::kCodes012));
    line.Set("IMP_837", AmountText(rng_, rng_.Percent(10) ? RandomCents(rng_, 10, 500) : 0));
    line.Set("COD_094", Mostly0(rng_, combo::kCodes02));
    line.Set("COD_096", Mostly0(rng_, combo::kCodes0123));
    line.Set("COD_375", Mostly0(rng_, combo::kCodes01));
    line.Set("COD_657", Mostly0(rng_, combo::kCodes01));
    return line;
  }

  RecordLine CommissionLine(const std::string& agent, const PayeeRef& payee) {
    RecordLine line(ProLayout());
    SetParties(line, agent, payee);
    line.Set("NUM_069", "1");
    line.Set("TXT_160", std::to_string(kYear));
    line.Set("DATA_106", RandomDate(rng_, kYear));
    const CommissionReason& reason = rng_.Pick(kCommissionReasons);
    // Now and then right-justified (" R"): the import trims the field.
    if (rng_.Percent(20)) {
      // SetRight writes the code at the field's right end; plain Set is used otherwise.
      line.SetRight("TXT_114", reason.code);
    } else {
      line.Set("TXT_114", reason.code);
    }
    line.Set("TXT_170", reason.service);

    // Withholding of 23% on half the commissions, or on a fifth of them for
    // an agent who works with employees.
    int64_t gross = RandomCents(rng_, 500, 30000);
    // For example, gross 100000 cents with half exempt withholds (50000 * 23 + 50) / 100 = 11500;
    // with 80% exempt it withholds (460000 + 50) / 100 = 4600.
    int64_t exempt = rng_.Percent(20) ? gross * 80 / 100 : gross / 2;
    int64_t withheld = ((gross - exempt) * 23 + 50) / 100;
    line.Set("IMP_244", AmountText(rng_, gross));
    line.Set("IMP_474", AmountText(rng_, exempt));
    line.Set("IMP_861", AmountText(rng_, withheld));
    line.Set("COD_498", rng_.Pick(combo::kCommissionCodes));
    line.Set("IMP_490", AmountText(rng_, 0));
    line.Set("IMP_268", AmountText(rng_, 0));
    line.Set("COD_276", Mostly0(rng_, combo::kCodes012));
    line.Set("COD_294", Mostly0(rng_, combo::kCodes012));
    line.Set("COD_094", Mostly0(rng_, combo::kCodes02));
    line.Set("COD_096", Mostly0(rng_, combo::kCodes0123));
    line.Set("COD_375", Mostly0(rng_, combo::kCodes01));
    line.Set("COD_657", Mostly0(rng_, combo::kCodes01));
    return line;
  }

  Env* env_;
  GeneratorOptions options_;
  std::string out_dir_;
  // The only source of randomness; every draw passes through it in program order.
  Rng rng_;
  // Filled by WriteFile per slot and copied out by Run.
  GenerationReport report_;
  std::unordered_set<std::string> used_;  // fiscal codes, VAT numbers and foreign ids given
  std::vector<std::string> agents_;       // fiscal codes of the agents, in file order
  // Fiscal codes and foreign ids of the payees, in file order, filled by PayeeLine.
  std::vector<PayeeRef> payees_;
};

}  // namespace

// Returns an empty string when the options are acceptable, or else a message for the user.
std::string CheckOptions(const GeneratorOptions& options) {
  if (options.agents < 0 || options.agents > kMaxAgents) {
    return "--agents must be from 0 to " + std::to_string(kMaxAgents) + " (the archive numbers agents with four digits)";
  }
  if (options.payees < 0 || options.payees > kMaxPayees) {
    return "--payees must be from 0 to " + std::to_string(kMaxPayees) + " (the archive numbers payees with five digits)";
  }
  if (options.income < 0 || options.commissions < 0) return "--income and --commissions cannot be negative";
  // WriteIncome draws indexes below agents_.size() and payees_.size(), so lines need both lists to
  // be non-empty.
  if ((options.income > 0 || options.commissions > 0) && (options.agents == 0 || options.payees == 0)) {
    return "income and commission lines need at least one agent and one payee to name";
  }
  return "";
}

Status GenerateInputFiles(Env* env, const GeneratorOptions& options, const std::string& out_dir,
                          GenerationReport* report) {
  std::string fault = CheckOptions(options);
  if (!fault.empty()) return Status::Invalid(fault);
  // The directory must exist before any OutputFile appends to it.
  Status s = CreateDirs(env, out_dir);
  if (!s.ok()) return s;
  // A fresh Generator for each call, so the set of used codes starts empty and uniqueness holds
  // only within one run.
  Generator generator(env, options, out_dir);
  return generator.Run(report);
}

}  // namespace zefora::gen
