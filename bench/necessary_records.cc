/*
 * Builds the fixed-length byte records and search keys of agents, payees, status records and
 * income records from input lines. Each layout row names 1-based columns of the line, a condition,
 * a shaping and a write form. ApplyRow copies each allowed field into a blank record: text is
 * upper-cased unless its case is kept, and numbers are parsed by NumberOf and stored as
 * little-endian 16-bit integers or as raw doubles. After the layouts run, the record's search
 * fields are filled from bytes already written. Records are numbered later by SetAgentNumber or
 * SetPayeeNumber, which must run before the keys are read back with AgentKeysOf or PayeeKeysOf.
 */
#include "necessary_records.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "import/agent_import.h"
#include "import/field_mapping.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"

namespace zefora::bench {

namespace {

// CP1252 upper case: ASCII letters, the accented letters, š œ ž ÿ.
std::array<unsigned char, 256> MakeUpperTable() {
  // Starts from the identity map, so any byte not changed below upper-cases to itself.
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c - 32);
  // Each byte from 0xE0 to 0xFE moves down by 32, except 0xF7, which stays as it is.
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c - 32);
  }
  t[0x9A] = 0x8A;
  t[0x9C] = 0x8C;
  t[0x9E] = 0x8E;
  t[0xFF] = 0x9F;
  return t;
}
// Built once at static initialisation and shared by every call of Upper.
const std::array<unsigned char, 256> kUpper = MakeUpperTable();

char Upper(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }

// The columns are 1-based and inclusive, and substr clips at the line's end: a 10-character line
// with columns 8..12 gives 3 characters. A line that ends before `first` gives an empty view.
std::string_view Columns(std::string_view line, int first, int last) {
  const size_t from = static_cast<size_t>(first - 1);
  if (from >= line.size()) return {};
  return line.substr(from, static_cast<size_t>(last - first + 1));
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The numeric value of a text of digits, blanks, a sign and a period;
// `plain` false when anything else is in it.
double NumberOf(std::string_view text, bool* plain = nullptr) {
  text = TrimRight(TrimLeft(text));
  bool negative = false;
  size_t i = 0;
  // Only one leading sign is taken; a second sign is a non-digit and ends the parse.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t whole = 0;
  int64_t fraction = 0;
  int64_t scale = 1;
  bool period = false;
  bool ok = true;
  // For "  -12.50 ", trimming leaves "-12.50": whole 12, fraction 50, scale 100, giving -12.5. The
  // first other character stops the loop and keeps the value so far, so "12a3" gives 12 with plain
  // false. Empty text gives 0 with plain true.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (period) {
        fraction = fraction * 10 + (c - '0');
        scale *= 10;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else if (c == '.' && !period) {
      period = true;
    } else {
      ok = false;
      break;
    }
  }
  if (plain != nullptr) *plain = ok;
  const double v = static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(scale);
  return negative ? -v : v;
}

// Writes `text` at the 1-based `position`, padded with blanks or cut to
// `length`; upper-cased unless `keep_case`.
void PutText(std::string* record, int position, int length, std::string_view text, bool keep_case) {
  // The caller must keep position+length-1 within the record. Text longer than `length` is cut,
  // and the remainder of the field is blank-filled.
  char* out = record->data() + (position - 1);
  const size_t n = std::min(text.size(), static_cast<size_t>(length));
  if (keep_case) {
    std::memcpy(out, text.data(), n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = Upper(text[i]);
  }
  std::memset(out + n, ' ', static_cast<size_t>(length) - n);
}

void PutInt16(std::string* record, int position, double value) {
  // In the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4; the result is then clamped to
  // the int16 range.
  double r = std::nearbyint(value);  // halves to even
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  // Low byte at `position`, high byte at `position`+1: 300 is written as 0x2C then 0x01.
  const auto v = static_cast<uint16_t>(static_cast<int16_t>(r));
  (*record)[static_cast<size_t>(position - 1)] = static_cast<char>(v & 0xFF);
  (*record)[static_cast<size_t>(position)] = static_cast<char>(v >> 8);
}

void PutDouble(std::string* record, int position, double value) {
  // Eight bytes in the machine's byte order; memcpy avoids any alignment requirement.
  std::memcpy(record->data() + (position - 1), &value, sizeof value);
}

bool Allowed(const FieldMapping& row, std::string_view text) {
  if (row.condition == Condition::kAlways) return true;
  const double v = NumberOf(text);
  if (row.condition == Condition::kOnlyIfNotZero) return v != 0;
  const int i = static_cast<int>(v);
  // The value must be a whole number from 0 to 15 whose bit is set in `allowed`: text "3" passes
  // only when bit 3 (value 8) is set.
  return v == i && i >= 0 && i < 16 && (row.allowed & (1u << i)) != 0;
}

// One row of a layout, from the line into the record.
void ApplyRow(const FieldMapping& row, std::string_view line, std::string* record) {
  std::string_view text = Columns(line, row.first_column, row.last_column);
  if (!Allowed(row, text)) return;
  const bool keep_case = row.case_kept;
  switch (row.form) {
    case WriteForm::kInteger:
    case WriteForm::kComboInteger:
      PutInt16(record, row.position, NumberOf(text));
      return;
    case WriteForm::kAmount:
      PutDouble(record, row.position, NumberOf(text));
      return;
    case WriteForm::kDate: {
      // Moves characters 5-8 first, then 3-4, then 1-2. Any text other than 8 characters, or 8
      // blanks, writes 8 blanks.
      if (text.size() == 8 && text != "        ") {
        char date[8];
        std::memcpy(date, text.data() + 4, 4);
        std::memcpy(date + 4, text.data() + 2, 2);
        std::memcpy(date + 6, text.data(), 2);
        PutText(record, row.position, 8, std::string_view(date, 8), true);
      } else {
        PutText(record, row.position, 8, "", true);
      }
      return;
    }
    default:
      break;
  }
  // `value` may point into this buffer, so it has to stay in scope until the closing PutText.
  char shaped[64];
  std::string_view value = text;
  switch (row.shaping) {
    case Shaping::kAsRead:
      break;
    case Shaping::kXFlag:
      // Only an exact "X" or "x" writes X; anything else, including " X", writes blanks.
      value = (text == "X" || text == "x") ? "X" : "";
      break;
    case Shaping::kZeroPad: {
      std::string_view digits = TrimRight(TrimLeft(text));
      const size_t n = static_cast<size_t>(row.length);
      if (digits.empty() || n > sizeof shaped) {
        value = "";
        break;
      }
      // Keeps the rightmost `length` digits and pads them with zeros on the left: " 42 " with
      // length 5 becomes "00042". Empty text, or a length over 64, gives blanks.
      if (digits.size() > n) digits = digits.substr(digits.size() - n);
      std::memset(shaped, '0', n - digits.size());
      std::memcpy(shaped + (n - digits.size()), digits.data(), digits.size());
      value = std::string_view(shaped, n);
      break;
    }
    case Shaping::kLeftJustified:
      value = TrimLeft(text);
      break;
    case Shaping::kTrimmed:
      value = TrimRight(TrimLeft(text));
      break;
    case Shaping::kNumberRightJustified: {
      // Rounds to a whole number, right-justified in `length` columns: "12.6" with length 5 gives
      // "   13".
      const int n = std::snprintf(shaped, sizeof shaped, "%*.0f", row.length, NumberOf(text));
      value = std::string_view(shaped, static_cast<size_t>(std::max(n, 0)));
      break;
    }
    case Shaping::kBlankThenText: {
      // Prepends one blank and cuts the text to 63 characters so the result fits the 64-byte
      // buffer.
      const size_t n = std::min(text.size(), sizeof shaped - 1);
      shaped[0] = ' ';
      std::memcpy(shaped + 1, text.data(), n);
      value = std::string_view(shaped, n + 1);
      break;
    }
  }
  // Clears the value only when it is plainly numeric and zero: "0.00" becomes blank, while "0A"
  // parses as 0 with plain false and is kept.
  if (row.form == WriteForm::kTextBlankIfZero || row.form == WriteForm::kComboTextBlankIfZero) {
    bool plain = false;
    if (NumberOf(value, &plain) == 0 && plain) value = "";
  }
  PutText(record, row.position, row.length, value, keep_case);
}

void Apply(std::span<const FieldMapping> rows, std::string_view line, std::string* record) {
  // Rows run in table order, so a later row writing the same position overwrites an earlier one.
  for (const FieldMapping& row : rows) ApplyRow(row, line, record);
}

std::span<const FieldMapping> Rows(std::span<const NamedLayout> layouts, size_t index) {
  // An index past the tables yields no rows, so that step writes nothing.
  return index < layouts.size() ? layouts[index].rows : std::span<const FieldMapping>();
}

std::string_view Field(std::string_view record, int position, int length) {
  // substr throws std::out_of_range when `position` lies beyond the record.
  return record.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
}

std::string UpperOf(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

// Surname without trailing blanks, a blank, the first name; 40 characters.
std::string DisplayName(std::string_view surname, std::string_view first_name) {
  // The first name is not trimmed, so its blanks count toward the 40: "AB  " and "CD  " give "AB
  // CD  ".
  std::string name(TrimRight(surname));
  name += ' ';
  name += first_name;
  if (name.size() > 40) name.resize(40);
  return name;
}

int16_t Int16At(std::string_view record, int position) {
  const auto lo = static_cast<unsigned char>(record[static_cast<size_t>(position - 1)]);
  const auto hi = static_cast<unsigned char>(record[static_cast<size_t>(position)]);
  // The reverse of PutInt16: bytes 0x2C, 0x01 read back as 300.
  return static_cast<int16_t>(lo | (hi << 8));
}

// A record before its fields: blank, with the record's mark of use.
std::string BlankRecord(size_t length) {
  std::string record(length, ' ');
  // Byte 1 is 'I'; every other byte is blank until the fields are written.
  record[0] = 'I';
  return record;
}

}  // namespace

bool ReadInputLines(const std::string& path, InputLines* out) {
  // Lines are views into out->text, so they stay valid only while that string is left unchanged.
  // Reading stops at the first fread that returns 0.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->text.clear();
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->text.append(buffer, n);
  std::fclose(f);
  out->lines.clear();
  std::string_view all = out->text;
  // Empty lines are dropped, so "a\r\n\r\nb" gives two lines; a last line without a newline is
  // kept.
  while (!all.empty()) {
    size_t end = all.find('\n');
    std::string_view line = all.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out->lines.push_back(line);
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return true;
}

std::string ZeroPadded(int number, int width) {
  char text[16];
  // A number wider than `width` is not cut: ZeroPadded(12345, 4) gives "12345".
  std::snprintf(text, sizeof text, "%0*d", width, number);
  return text;
}

std::string FiscalKey(std::string_view line, int first) {
  // 16 bytes of code, then the type character at byte 17.
  std::string key(17, ' ');
  std::string_view code = TrimLeft(Columns(line, first, first + 15));
  // Leading blanks are skipped so the code starts at byte 1; characters past the line's end stay
  // blank.
  for (size_t i = 0; i < code.size() && i < 16; ++i) key[i] = Upper(code[i]);
  std::string_view type = Columns(line, first + 16, first + 16);
  if (!type.empty()) key[16] = Upper(type[0]);
  return key;
}

std::string AlternativeKey(std::string_view line, int first) {
  // 22 bytes of code, then the single character after them at byte 23.
  std::string key(23, ' ');
  std::string_view code = TrimLeft(Columns(line, first, first + 21));
  for (size_t i = 0; i < code.size() && i < 22; ++i) key[i] = Upper(code[i]);
  std::string_view last = Columns(line, first + 22, first + 22);
  if (!last.empty()) key[22] = Upper(last[0]);
  return key;
}

// ---- agents ----

std::string NewAgentRecord(std::string_view line) {
  // The tables are fetched on the first call only; their order matches the enum below.
  static const std::span<const NamedLayout> layouts = AgentLayouts();
  // The layout tables in the order a new agent takes them.
  enum { kHead, kHeadAfterA, kNatural, kOther, kTail, kTailAfterE, kLast, kA, kB, kC, kD, kE };
  std::string record = BlankRecord(kAgentLength);
  Apply(Rows(layouts, kHead), line, &record);
  Apply(Rows(layouts, kA), line, &record);
  Apply(Rows(layouts, kHeadAfterA), line, &record);
  // A zero at column 21 selects the kNatural and kB tables; anything else selects kOther, kC and
  // kD.
  if (NumberOf(Columns(line, 21, 21)) == 0) {
    Apply(Rows(layouts, kNatural), line, &record);
    Apply(Rows(layouts, kB), line, &record);
  } else {
    Apply(Rows(layouts, kOther), line, &record);
    Apply(Rows(layouts, kC), line, &record);
    Apply(Rows(layouts, kD), line, &record);
  }
  Apply(Rows(layouts, kTail), line, &record);
  Apply(Rows(layouts, kE), line, &record);
  Apply(Rows(layouts, kTailAfterE), line, &record);
  Apply(Rows(layouts, kLast), line, &record);
  // The search fields: display name (17/40) and key 3 (57/17).
  std::string_view r = record;
  // The 16-bit value at 77-78, written by the layouts, selects the source: zero takes the name
  // from 444/20 and 464/20 and key 3 from 357/16 plus 74. Otherwise the name comes from 628/40,
  // and key 3 from 605/11, five blanks and 616.
  if (Int16At(r, 77) == 0) {
    PutText(&record, 17, 40, DisplayName(UpperOf(Field(r, 444, 20)), UpperOf(Field(r, 464, 20))), true);
    PutText(&record, 57, 17,
            UpperOf(std::string(Field(r, 357, 16)) + std::string(Field(r, 74, 1))), true);
  } else {
    PutText(&record, 17, 40, UpperOf(Field(r, 628, 40)), true);
    PutText(&record, 57, 17,
            UpperOf(std::string(Field(r, 605, 11)) + "     " + std::string(Field(r, 616, 1))), true);
  }
  return record;
}

// The number is written over four bytes from position 2, so 12345 is cut to "1234".
void SetAgentNumber(std::string* record, int number) { PutText(record, 2, 4, ZeroPadded(number, 4), true); }

AgentKeys AgentKeysOf(const std::string& record) {
  std::string_view r = record;
  // k1 the number, k2 the display name, k3 the fiscal code and its type.
  return {std::string(Field(r, 2, 4)), UpperOf(Field(r, 17, 40)), UpperOf(Field(r, 57, 17))};
}

// ---- payees ----

std::string NewPayeeRecord(std::string_view line) {
  static const std::span<const NamedLayout> layouts = PayeeLayouts();
  enum { kMain, kLast, kA, kB, kC, kD };
  std::string record = BlankRecord(kPayeeLength);
  Apply(Rows(layouts, kMain), line, &record);
  Apply(Rows(layouts, kA), line, &record);
  Apply(Rows(layouts, kB), line, &record);
  Apply(Rows(layouts, kC), line, &record);
  Apply(Rows(layouts, kD), line, &record);
  Apply(Rows(layouts, kLast), line, &record);
  // The search fields: display name (18/40), key 3 (58/17), key 2 (75/23).
  std::string_view r = record;
  // The 16-bit value at 125-126 selects the display name's form, as position 77 does for agents.
  if (Int16At(r, 125) == 0) {
    PutText(&record, 18, 40, DisplayName(UpperOf(Field(r, 127, 41)), UpperOf(Field(r, 168, 18))), true);
  } else {
    PutText(&record, 18, 40, UpperOf(Field(r, 127, 40)), true);
  }
  // Key 3 comes straight from the line's own column, not from the record's bytes.
  PutText(&record, 58, 17, FiscalKey(line, kOwnKeyColumn), true);
  PutText(&record, 75, 23, UpperOf(std::string(Field(r, 360, 22)) + std::string(Field(r, 382, 1))), true);
  return record;
}

// Five digits at position 13; wider numbers are cut to five.
void SetPayeeNumber(std::string* record, int number) { PutText(record, 13, 5, ZeroPadded(number, 5), true); }

PayeeKeys PayeeKeysOf(const std::string& record) {
  std::string_view r = record;
  // k2 is read from 75/23 and k3 from 58/17, in the reverse of their positions in the record.
  return {std::string(Field(r, 13, 5)), UpperOf(Field(r, 75, 23)), UpperOf(Field(r, 58, 17))};
}

// ---- status records ----

std::string StatusKey(const std::string& agent_number) { return agent_number + "088000"; }

std::string StampOf(const std::string& user) {
  // Local time as 14 digits, then the user, padded or cut to 24 characters.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d%m%Y%H%M%S", &local);
  std::string stamp(text);
  stamp += user;
  stamp.resize(24, ' ');
  return stamp;
}

std::string NewStatusRecord(const std::string& agent_number, const std::string& stamp) {
  std::string record = BlankRecord(kStatusLength);
  // The 4-character agent number plus the six fixed characters of StatusKey fill the 10 bytes from
  // position 2.
  PutText(&record, 2, 10, StatusKey(agent_number), true);
  PutText(&record, 20, 24, stamp, true);
  return record;
}

void MarkStatusRecord(std::string* record, const std::string& stamp) {
  // Puts 'X' at 1-based positions 284, 361 and 348, then overwrites the stamp.
  for (int position : {284, 361, 348}) (*record)[static_cast<size_t>(position - 1)] = 'X';
  PutText(record, 20, 24, stamp, true);
}

bool StatusMarkedForSelfEmployment(std::string_view record) {
  return record.size() >= 285 && record[284] == 'X';
}

// ---- income records ----

std::string IncomeRecord(std::string_view line, std::string_view payee) {
  static const std::span<const FieldMapping> rows = SelfEmploymentLayout();
  std::string record = BlankRecord(kIncomeLength);
  // A payee shorter than a full record, such as an empty one, leaves 29/40 and 71/5 blank.
  if (payee.size() >= kPayeeLength) {
    PutText(&record, 71, 5, Field(payee, 13, 5), true);
    const bool natural = Int16At(payee, 125) == 0;
    PutText(&record, 29, 40,
            natural ? DisplayName(Field(payee, 127, 41), Field(payee, 168, 18)) : std::string(Field(payee, 127, 40)),
            true);
  }
  for (const FieldMapping& row : rows) {
    ApplyRow(row, line, &record);
    // After the marked row is written, reads the double at 0-based byte 836. If it is non-zero, 1
    // is stored as a 16-bit value at 1-based 835-836, just before the double.
    if (row.follow_up == FollowUp::kMarkNonZeroAmount) {
      double amount = 0;
      std::memcpy(&amount, record.data() + 836, sizeof amount);
      if (amount != 0) PutInt16(&record, 835, 1);
    }
  }
  PutInt16(&record, 157, 1);  // imported
  PutInt16(&record, 647, 1);  // complete
  return record;
}

std::string IncomeKey1(const std::string& agent_number, int number) {
  // 4-character agent number, six fixed characters and five digits: 15 characters in all.
  return agent_number + "026000" + ZeroPadded(number, 5);
}

// 99999 is the highest five-digit number, so every key IncomeKey1 forms for this agent sorts at or
// below this one.
std::string IncomeKey1Limit(const std::string& agent_number) { return agent_number + "02600099999"; }

int IncomeNumberOf(std::string_view key1, const std::string& agent_number) {
  // Any other length, agent prefix or fixed code gives 0; otherwise the last five characters are
  // parsed.
  if (key1.size() != 15 || key1.substr(0, 4) != agent_number || key1.substr(4, 6) != "026000") return 0;
  return static_cast<int>(NumberOf(key1.substr(10)));
}

void SetIncomeKey(std::string* record, const std::string& key1) { PutText(record, 2, 15, key1, true); }

std::string IncomeKey2(const std::string& record) {
  std::string_view r = record;
  // The 4-character agent number at position 2 and the 5-character payee number at 71.
  return std::string(Field(r, 2, 4)) + std::string(Field(r, 71, 5));
}

}  // namespace zefora::bench
