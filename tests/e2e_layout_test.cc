// End to end, field by field: crafted lines of the four input files, each
// changing a few columns of a plain line, imported by the real program into
// a demo installation; every record is read back with zefora-archive and
// its bytes compared at the positions the line's columns go to.
//
// Every case is one line (one agent, one payee, one income or commission
// record), so one run checks many cases; a case with an update has a second
// line for the same agent or payee in a second run.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace zefora::e2e {
namespace {

// ---- expected bytes ----

std::string Nul(size_t n) { return std::string(n, '\0'); }
std::string Blanks(size_t n) { return std::string(n, ' '); }
// A 2-byte integer as stored (little-endian two's complement).
std::string I16(int v) {
  uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
// An 8-byte IEEE double as stored (little-endian).
std::string F64(double v) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &v, 8);
  return bytes;
}

// Bytes made readable for a failure message: printable ASCII as it is,
// anything else as \xHH.
std::string Show(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// `bytes` expected at 1-based `position` of a record.
struct Expect {
  int position;
  std::string bytes;
};

// One line of a file: the columns it changes on the file's plain line, and
// the bytes expected in its record. With `update`, a second line (the first
// with `update_edits` made on top) is imported in a second run, and the
// expectations hold after it.
struct LayoutCase {
  const char* what;
  std::vector<Edit> edits;
  std::vector<Expect> expected;
  bool update = false;
  std::vector<Edit> update_edits = {};
};

void ExpectBytes(const std::string& record, const LayoutCase& c) {
  for (const Expect& e : c.expected) {
    EXPECT_EQ(Show(Bytes(record, e.position, static_cast<int>(e.bytes.size()))), Show(e.bytes))
        << c.what << ": position " << e.position;
  }
}

std::string Number(int n, int width) {
  std::string text = std::to_string(n);
  return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

// The records of `table` by the text at `position` (`length`): the number
// or the key of each.
std::map<std::string, std::string> ByField(const std::vector<std::string>& records, int position, int length) {
  std::map<std::string, std::string> out;
  for (const std::string& r : records) out[Bytes(r, position, length)] = r;
  return out;
}

std::string Lines(const std::vector<std::string>& lines) { return FileOf(lines); }

class E2eLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.installed()) << "zefora-demo-install failed"; }

  // Runs the program on `files` and expects it to finish with `status`
  // (5: lines left out for a reason that needs action; 6: values to check).
  std::string Import(const std::map<std::string, std::string>& files, int status = 0) {
    demo_.SetInputs(files);
    ProgramRun run = demo_.Run({DemoParameters()});
    EXPECT_EQ(run.status, status) << run.err;
    return run.err;
  }

  DemoInstallation demo_{false};
};

// ---- CU-ANA: withholding agents (table 1) ----

// Fiscal codes of 11 characters, so that other persons keep them whole.
std::string AgentCode(int n) { return "AG" + Number(n, 9); }
std::string AgentKey(int n) { return Pad(AgentCode(n), 16) + "1"; }

// A natural person CASO PROVA with the fiscal code of agent `n`.
std::string AgentLine(int n) { return AgentInputLine(AgentKey(n)); }

const std::string kS40 = "Societa Cooperativa Edilizia Lavori Rapid";   // 41 characters
const std::string kS40Upper = "SOCIETA COOPERATIVA EDILIZIA LAVORI RAPID";

std::vector<LayoutCase> AgentCases() {
  return {
      {"natural person: texts upper-cased and padded, the search fields derived",
       {{304, "rossi"}, {324, "mario"}, {244, "via Po 1"}, {183, "ditta Rossi"}, {177, "abc123"}},
       {{1, "I"}, {2, "0001"}, {444, Pad("ROSSI", 20)}, {464, Pad("MARIO", 20)}, {384, Pad("VIA PO 1", 60)},
        {279, Pad("DITTA ROSSI", 50)}, {273, "ABC123"}, {17, Pad("ROSSI MARIO", 40)}, {57, AgentKey(1)},
        {357, Pad(AgentCode(1), 16)}, {74, "1"}, {77, I16(0)}, {605, Nul(12)}, {628, Nul(60)}}},
      {"case-kept fields",
       {{51, "Posta@Studio.it"}, {881, "c/o Studio Bianchi"}, {353, "f205"}},
       {{2, "0002"}, {1569, Pad("Posta@Studio.it", 50)}, {1073, Pad("c/o Studio Bianchi", 50)}, {493, "F205"}}},
      {"text, blank if zero: zeros and words are not written, numbers are",
       {{23, "00000000000000"}, {37, "ABC"}, {233, "12345678901"}, {345, "00000000"}, {754, "0012"}},
       {{329, Nul(14)}, {343, Nul(14)}, {373, "12345678901"}, {485, Nul(8)}, {988, Pad("0012", 14)}}},
      {"combo texts: a value the list does not hold becomes the list's first",
       {{344, "x"}, {776, "f"}},
       {{484, "M"}, {929, "F"}}},
      // A person kind outside the list would be stored as the list's first
      // value under a key that finds nothing: such a line is refused
      // (e2e_records_test.cc).
      {"other person: columns 536-539 written",
       {{21, "1"}, {536, "5"}, {537, " 7"}, {539, "3"}, {476, kS40 + "tail"}},
       {{77, I16(1)}, {840, "5"}, {841, " 7"}, {843, " 3"}, {628, Pad(kS40Upper + "TAIL", 60)},
        {17, kS40Upper.substr(0, 40)}, {57, AgentKey(5)}}},
      {"other person: zeros in columns 536 and 539 write nothing",
       {{21, "1"}, {536, "0"}, {537, "12"}, {539, "0"}},
       {{840, Nul(1)}, {841, "12"}, {843, Nul(2)}}},
      {"other person: a nature code outside the list becomes the first, a letter reads as zero",
       {{21, "1"}, {537, "60"}, {536, "A"}},
       {{841, "10"}, {840, Nul(1)}}},
      {"other person: 07 is 7, right-justified",
       {{21, "1"}, {537, "07"}},
       {{841, " 7"}}},
      {"integers rounded half to even",
       {{1015, "2.5"}, {1018, "3.5"}},
       {{1556, I16(2)}, {1558, I16(4)}}},
      {"integers: a sign, and a value beyond 16 bits held at the end of the range",
       {{1015, "-7"}, {1018, "9e9"}},
       {{1556, I16(-7)}, {1558, I16(32767)}}},
      {"combo integers outside their lists become the first value",
       {{708, "16"}, {931, "5"}, {932, "2"}},
       {{1002, I16(0)}, {1393, I16(0)}, {1395, I16(2)}}},
      {"combo integers inside their lists",
       {{708, "12"}, {931, "3"}},
       {{1002, I16(12)}, {1393, I16(3)}}},
      {"zero-padding; the two numbers of block A trade places",
       {{943, "5"}, {102, "7"}, {104, "0123"}},
       {{1391, "05"}, {202, "07"}, {198, "0123"}}},
      {"zero-padded zeros and blanks write nothing",
       {{943, "00"}, {102, "  "}},
       {{1391, Nul(2)}, {202, Nul(2)}}},
      {"look-ups: INPS office, nation, INAIL office",
       {{976, "1300"}, {986, "29"}, {989, "91100"}},
       {{1397, "1300"}, {1401, Pad("MILANO", 40)}, {1447, "029"}, {1450, Pad("FRANCIA", 40)},
        {1490, "91100"}, {1495, Pad("ROMA", 40)}}},
      {"look-ups: a zero INPS code, an accented nation, a short INAIL code",
       {{976, "0000"}, {986, "93"}, {989, "5"}},
       {{1397, Nul(4)}, {1401, Nul(40)}, {1447, "093"}, {1450, Pad("CITT\xC0 DEL VATICANO", 40)},
        {1490, "5    "}, {1495, Pad("SEDE DI PROVA", 40)}}},
      {"look-ups: a code the reference tables do not hold leaves the description empty",
       {{986, "5"}, {976, "9999"}},
       {{1447, "005"}, {1450, Nul(40)}, {1397, "9999"}, {1401, Nul(40)}}},
      {"X flags: x is X",
       {{22, "x"}, {1021, "x"}, {101, "x"}},
       {{177, "X"}, {1568, "X"}, {197, "X"}}},
      {"X flags: any other character writes nothing",
       {{22, "Y"}, {1021, "1"}, {101, "N"}},
       {{177, Nul(1)}, {1568, Nul(1)}, {197, Nul(1)}}},
      {"new natural person: blocks A, B and E whatever their flags, not C and D",
       {{112, "via roma"}, {400, "milano"}, {811, " "}, {812, "f205"}, {816, "napoli"}, {540, "X"},
        {551, "torino"}, {616, "X"}, {627, "genova"}},
       {{208, Pad("VIA ROMA", 28)}, {540, Pad("MILANO", 28)}, {1004, "F205"}, {1008, Pad("NAPOLI", 28)},
        {688, Nul(1)}, {699, Nul(28)}, {764, Nul(1)}, {775, Nul(28)}}},
      {"existing agent: only the flagged blocks; names, tail and case-kept fields never change",
       {{112, "via roma"}, {104, "1234"}, {400, "milano"}, {816, "napoli"}, {304, "rossi"}, {51, "Prima@mail.it"},
        {23, "777"}},
       {{197, "X"}, {208, Pad("VIA NUOVA", 28)}, {198, Blanks(4)}, {540, Pad("MILANO", 28)},
        {1008, Pad("BARI", 28)}, {444, Pad("ROSSI", 20)}, {17, Pad("ROSSI PROVA", 40)}, {1568, Nul(1)},
        {1569, Pad("Prima@mail.it", 50)}, {329, Pad("777", 14)}},
       true,
       {{101, "x"}, {112, "via nuova"}, {104, "0000"}, {387, " "}, {400, "como"}, {811, "X"}, {816, Pad("bari", 28)},
        {304, "bianchi"}, {1021, "X"}, {51, "Dopo@mail.it"}, {23, "999"}}},
      {"existing natural person: flagged blocks C and D are written too",
       {},
       {{688, "X"}, {699, Pad("TORINO", 28)}, {764, "X"}, {775, Pad("GENOVA", 28)}, {527, "X"},
        {540, Pad("COMO", 28)}},
       true,
       {{540, "X"}, {551, "torino"}, {616, "x"}, {627, "genova"}, {387, "X"}, {400, "como"}}},
      {"the same line twice: created once, then found and left as it was",
       {{304, "verdi"}, {101, "X"}, {112, "via roma"}},
       {{2, "0023"}, {444, Pad("VERDI", 20)}, {208, Pad("VIA ROMA", 28)}},
       true},
  };
}

TEST_F(E2eLayoutTest, AgentLines) {
  const std::vector<LayoutCase> cases = AgentCases();
  std::vector<std::string> first, second;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string line = Edited(AgentLine(static_cast<int>(i + 1)), cases[i].edits);
    first.push_back(line);
    if (cases[i].update) second.push_back(Edited(line, cases[i].update_edits));
  }
  // Some fields hold texts the rule of text to number reads otherwise than
  // written (stored as read, and listed as values to check: status 6).
  std::string err = Import({{"CU-ANA", Lines(first)}}, 6);
  EXPECT_TRUE(Contains(err, "CU-ANA   " + std::to_string(cases.size()) + " lines read: " +
                                std::to_string(cases.size()) + " agents created, 0 updated\n"))
      << err;
  EXPECT_TRUE(Contains(err, "3 values to check")) << err;
  std::map<std::string, std::string> before = ByField(demo_.Records(1), 2, 4);

  err = Import({{"CU-ANA", Lines(second)}});
  EXPECT_TRUE(Contains(err, "CU-ANA   3 lines read: 0 agents created, 3 updated (1 unchanged)\n")) << err;

  // Agents are numbered in the order of their lines, from 0001.
  std::map<std::string, std::string> agents = ByField(demo_.Records(1), 2, 4);
  ASSERT_EQ(agents.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string number = Number(static_cast<int>(i + 1), 4);
    ASSERT_TRUE(agents.count(number)) << cases[i].what;
    ExpectBytes(agents[number], cases[i]);
  }
  // The line read twice left its agent byte for byte as the first run made it.
  EXPECT_EQ(Show(agents["0024"]), Show(before["0024"]));

  // Every new agent has its status record with the import stamp.
  std::vector<std::string> stamps = demo_.Records(88);
  ASSERT_EQ(stamps.size(), cases.size());
  for (const std::string& s : stamps) {
    EXPECT_EQ(Bytes(s, 6, 6), "088000");
    EXPECT_EQ(Bytes(s, 20, 8), Today());
    EXPECT_EQ(Bytes(s, 28, 6).find_first_not_of("0123456789"), std::string::npos) << Show(Bytes(s, 28, 6));
    EXPECT_EQ(Bytes(s, 34, 10), "MROSSI    ");
    EXPECT_EQ(Bytes(s, 284, 5), Blanks(5));  // no income marks yet
  }
}

// ---- PERC-ANA: payees (table 4) ----

std::string PayeeCode(int n) { return "PY" + Number(n, 14); }
std::string PayeeKey(int n) { return PayeeCode(n) + "1"; }

// A natural person BIANCHI ANNA with the fiscal code of payee `n`.
std::string PayeeLine(int n) { return PayeeInputLine(PayeeKey(n)); }

std::vector<LayoutCase> PayeeCases() {
  return {
      {"natural person: names, key field and display name; first payee 00001",
       {{23, Pad("verdi", 41)}, {64, Pad("giulia", 18)}},
       {{1, "I"}, {13, "00001"}, {18, Pad("VERDI GIULIA", 40)}, {127, Pad("VERDI", 41)}, {168, Pad("GIULIA", 18)},
        {58, PayeeKey(1)}, {186, PayeeCode(1)}, {202, "1"}, {125, I16(0)}}},
      {"company: the 41-character name cut to 40",
       {{21, "1"}, {23, kS40}},
       {{13, "00002"}, {18, kS40Upper.substr(0, 40)}, {127, kS40Upper}, {125, I16(1)}, {168, Pad("ANNA", 18)}}},
      {"a surname of 40 characters leaves no room for the first name",
       {{23, kS40.substr(0, 40)}},
       {{18, kS40Upper.substr(0, 40)}}},
      {"combo values outside their lists become the first; the saved kind 0 names the payee as a person",
       {{21, "3"}, {101, "q"}},
       {{125, I16(0)}, {222, "M"}, {18, Pad("BIANCHI ANNA", 40)}}},
      {"trimmed, zero-padded and blank-if-zero fields",
       {{264, " A"}, {266, "B "}, {238, "7"}, {406, "5"}, {408, "12"}, {312, "00"}, {201, "00000"},
        {82, "12345678901"}, {93, "0"}},
       {{383, "A "}, {385, "B "}, {327, "007"}, {519, "05"}, {521, "012"}, {431, Blanks(2)}, {321, Blanks(5)},
        {203, "12345678901"}, {214, Blanks(8)}}},
      {"a zero three-digit code writes nothing",
       {{238, "000"}},
       {{327, Blanks(3)}}},
      {"amounts: unscaled, period for decimals, a comma ends the number, blanks ignored",
       {{315, "12.5"}, {357, "000000012345"}, {369, "1,50"}, {381, " 1 2.5"}, {393, "-3.25"}, {321, "abc"},
        {343, "1e3"}},
       {{435, F64(12.5)}, {487, F64(12345)}, {495, F64(1)}, {503, F64(12.5)}, {511, F64(-3.25)}, {444, Nul(8)},
        {471, F64(1000)}}},
      {"integers rounded half to even; combo integers outside their lists",
       {{351, "2.5"}, {354, "3.5"}, {314, "7"}, {326, "31"}, {349, "3"}, {350, "3"}},
       {{483, I16(2)}, {485, I16(4)}, {433, I16(7)}, {452, I16(0)}, {479, I16(0)}, {481, I16(3)}}},
      {"combo integers inside their lists",
       {{326, "30"}, {349, "2"}},
       {{452, I16(30)}, {479, I16(2)}}},
      {"X flags",
       {{22, "x"}, {207, "X"}, {320, "y"}, {342, "x"}},
       {{124, "X"}, {326, "X"}, {443, Blanks(1)}, {470, "X"}}},
      {"case-kept field and upper-cased texts",
       {{417, "Email@Dom.it"}, {106, "via po"}, {268, "Some Text"}},
       {{530, Pad("Email@Dom.it", 50)}, {227, Pad("VIA PO", 28)}, {387, Pad("SOME TEXT", 40)}}},
      {"alternative identification code and its key field",
       {{241, "alt-1"}, {263, "z"}},
       {{360, Pad("ALT-1", 22)}, {382, "Z"}, {75, Pad("ALT-1", 22) + "Z"}}},
      {"new payee: every block whatever its flag",
       {{136, " "}, {137, "l219"}, {206, " "}, {208, "testo b"}, {348, " "}, {357, "5"}, {405, " "}, {413, "abcd"}},
       {{257, "L219"}, {330, Pad("TESTO B", 30)}, {487, F64(5)}, {526, "ABCD"}}},
      {"existing payee: only the flagged blocks; main and case-kept fields never change",
       {{137, "l219"}, {208, "testo b"}, {357, "1000"}, {406, "5"}, {417, "Prima@mail"}, {22, "X"}},
       {{257, "F205"}, {330, Pad("TESTO B", 30)}, {487, F64(2000)}, {519, "05"}, {530, Pad("Prima@mail", 50)},
        {127, Pad("BIANCHI", 41)}, {18, Pad("BIANCHI ANNA", 40)}, {125, I16(0)}, {124, "X"}},
       true,
       {{23, "rossi"}, {21, "1"}, {22, " "}, {136, "x"}, {137, "f205"}, {206, " "}, {208, "cambiato"},
        {348, "X"}, {357, "2000"}, {405, "n"}, {406, "9"}, {417, "Dopo@mail"}}},
      {"existing payee: blocks B and D flagged",
       {{208, "uno"}, {406, "5"}, {315, "1"}},
       {{326, "X"}, {330, Pad("DUE", 30)}, {435, F64(0)}, {519, "07"}},
       true,
       {{206, "x"}, {207, "x"}, {208, "due"}, {315, "0"}, {405, "X"}, {406, "7"}}},
      {"the same line twice: created once, then found and left as it was",
       {{23, Pad("neri", 41)}},
       {{13, "00016"}, {127, Pad("NERI", 41)}},
       true},
  };
}

TEST_F(E2eLayoutTest, PayeeLines) {
  const std::vector<LayoutCase> cases = PayeeCases();
  std::vector<std::string> first, second;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string line = Edited(PayeeLine(static_cast<int>(i + 1)), cases[i].edits);
    first.push_back(line);
    if (cases[i].update) second.push_back(Edited(line, cases[i].update_edits));
  }
  // Some fields hold texts the rule of text to number reads otherwise than
  // written (stored as read, and listed as values to check: status 6).
  std::string err = Import({{"PERC-ANA", Lines(first)}}, 6);
  EXPECT_TRUE(Contains(err, "PERC-ANA " + std::to_string(cases.size()) + " lines read: " +
                                std::to_string(cases.size()) + " payees created, 0 updated\n"))
      << err;
  EXPECT_TRUE(Contains(err, "4 values to check")) << err;
  std::map<std::string, std::string> before = ByField(demo_.Records(4), 13, 5);

  err = Import({{"PERC-ANA", Lines(second)}});
  EXPECT_TRUE(Contains(err, "PERC-ANA 3 lines read: 0 payees created, 3 updated (1 unchanged)\n")) << err;

  // Payees are numbered in the order of their lines, from 00001; no
  // workstation took a lock of theirs along.
  std::map<std::string, std::string> payees = ByField(demo_.Records(4), 13, 5);
  ASSERT_EQ(payees.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string number = Number(static_cast<int>(i + 1), 5);
    ASSERT_TRUE(payees.count(number)) << cases[i].what;
    ExpectBytes(payees[number], cases[i]);
  }
  EXPECT_EQ(Show(payees["00016"]), Show(before["00016"]));
  std::vector<std::string> locks;
  Env::Default()->ListDir(demo_.LockFolder(), &locks);
  EXPECT_TRUE(locks.empty()) << locks.front();
}

// ---- CU-AUT and CU-PRO: income records (tables 26 and 23) ----

// The agents and payees the income lines name: agents 1 and 2 (3 has no
// income), payee 1 a person with an alternative code, payee 2 a company.
std::map<std::string, std::string> IncomeParties() {
  std::vector<std::string> agents = {AgentLine(1), AgentLine(2), AgentLine(3)};
  std::vector<std::string> payees = {
      Edited(PayeeLine(1), {{23, Pad("verdi", 41)}, {64, Pad("giulia", 18)}, {241, "alt-1"}, {263, "z"}}),
      Edited(PayeeLine(2), {{21, "1"}, {23, "Alfa srl"}, {64, "        "}}),
  };
  return {{"CU-ANA", Lines(agents)}, {"PERC-ANA", Lines(payees)}};
}

// An income line of agent `agent` for payee 1, nothing else filled.
std::string IncomeLine(int length, int agent) { return IncomeInputLine(length, AgentKey(agent), PayeeKey(1)); }

// An income case: the case and the agent whose line it is; a line that
// writes nothing saves no record.
struct IncomeCase {
  int agent;
  LayoutCase c;
  bool saved = true;
};

const std::string kUnknownPayee = "ZZZZZZZZZZZZZZZZ1";
const std::string kNoPayee(40, ' ');

std::vector<IncomeCase> SelfEmploymentCases() {
  return {
      {1,
       {"payee found by fiscal code; first record of the agent 00001; the saved marks",
        {{61, "7"}},
        {{1, "I"}, {2, "0001026000" "00001"}, {71, "00001"}, {29, Pad("VERDI GIULIA", 40)}, {69, I16(7)},
         {157, I16(1)}, {647, I16(1)}}}},
      {1,
       {"payee that is a company",
        {{21, PayeeKey(2)}},
        {{2, "0001026000" "00002"}, {71, "00002"}, {29, Pad("ALFA SRL", 40)}}}},
      {1,
       {"payee found by the alternative code when the fiscal code and type are blank",
        {{21, Blanks(17)}, {38, "alt-1"}, {60, "z"}},
        {{71, "00001"}, {29, Pad("VERDI GIULIA", 40)}}}},
      {1,
       {"payee not found: the rest of the line is imported",
        {{21, kUnknownPayee}, {64, "abc"}},
        {{71, Blanks(5)}, {29, Blanks(40)}, {160, Pad("ABC", 10)}, {157, I16(1)}}}},
      {1,
       {"dates DDMMYYYY stored as YYYYMMDD; a blank date writes nothing",
        {{74, "31122023"}, {300, "01012023"}},
        {{106, "20231231"}, {135, "20230101"}, {143, Blanks(8)}}}},
      {1,
       {"only-if sets: values outside them write nothing",
        {{63, "3"}, {470, "1"}, {474, "4"}, {823, "2"}, {908, "5"}, {262, "3"}},
        {{540, Nul(2)}, {94, Nul(2)}, {96, Nul(2)}, {375, Nul(2)}, {657, Nul(2)}, {276, Nul(2)}}}},
      {1,
       {"only-if sets: values inside them are written",
        {{63, "2"}, {470, "2"}, {474, "3"}, {823, "1"}, {908, "1"}, {262, "2"}, {263, "1"}},
        {{540, I16(2)}, {94, I16(2)}, {96, I16(3)}, {375, I16(1)}, {657, I16(1)}, {276, I16(2)}, {294, I16(1)}}}},
      {1,
       {"amounts: unscaled, period for decimals, a comma ends the number",
        {{135, "1234.56"}, {147, "1,99"}, {159, "000000250000"}, {257, "12.5"}, {922, "0.5"}, {939, "-10"}},
        {{212, F64(1234.56)}, {220, F64(1)}, {228, F64(250000)}, {76, F64(12.5)}, {116, F64(0.5)},
         {676, F64(-10)}}}},
      {1,
       {"an amount at 837 marks 835",
        {{326, "100.50"}},
        {{837, F64(100.5)}, {835, I16(1)}}}},
      {1,
       {"an amount that is 0 at two decimals is stored but does not mark 835",
        {{326, "0.004"}},
        {{837, F64(0.004)}, {835, Nul(2)}}}},
      {1,
       {"integers rounded half to even; a combo integer outside its list",
        {{632, "2.5"}, {635, "3.5"}, {650, "-12"}, {207, "45"}, {61, "0.5"}},
        {{724, I16(2)}, {726, I16(4)}, {736, I16(-12)}, {498, I16(0)}, {69, I16(0)}}}},
      {1,
       {"a combo integer inside its list",
        {{207, "12"}},
        {{498, I16(12)}}}},
      {1,
       {"zero-padded, trimmed and blank-if-zero fields; X flags",
        {{82, "5"}, {88, " A"}, {968, "7"}, {131, "0000"}, {951, "00000000"}, {959, "12345678"}, {62, "x"},
         {469, "X"}, {542, "y"}, {483, "00"}, {485, "3"}, {320, "4"}},
        {{210, "05"}, {114, "A "}, {701, "007"}, {543, Blanks(4)}, {684, Blanks(8)}, {692, "12345678"}, {159, "X"},
         {510, "X"}, {830, Blanks(1)}, {98, Blanks(2)}, {100, "03"}, {151, "04"}}}},
      {1,
       {"texts upper-cased",
        {{90, "descrizione"}, {824, "note libere"}, {487, "q"}},
        {{170, Pad("DESCRIZIONE", 40)}, {385, Pad("NOTE LIBERE", 72)}, {374, "Q"}}}},
      {1,
       {"a line that writes nothing and names no payee saves no record", {{21, kNoPayee}}, {}},
       false},
      {2,
       {"numbering is per agent: the second agent's first record is 00001",
        {{61, "1"}},
        {{2, "0002026000" "00001"}, {71, "00001"}}}},
      {1,
       {"the same line as the first again: a record of its own, numbered next",
        {{61, "7"}},
        {{2, "0001026000" "00015"}, {71, "00001"}, {69, I16(7)}}}},
  };
}

std::vector<IncomeCase> CommissionCases() {
  return {
      {1,
       {"payee, texts, date and trimmed code; numbered on their own from 00001",
        {{62, "fattura 1"}, {72, "15032023"}, {80, " A"}, {82, "descrizione"}},
        {{1, "I"}, {2, "0001023000" "00001"}, {71, "00001"}, {29, Pad("VERDI GIULIA", 40)},
         {160, Pad("FATTURA 1", 10)}, {106, "20230315"}, {114, "A "}, {170, Pad("DESCRIZIONE", 40)},
         {157, I16(1)}, {647, I16(1)}}}},
      {1,
       {"amounts",
        {{122, "1500.25"}, {134, "2,5"}, {146, "000000000100"}, {184, "7.5"}, {416, "3"}},
        {{244, F64(1500.25)}, {474, F64(2)}, {861, F64(100)}, {76, F64(7.5)}, {527, F64(3)}}}},
      {1,
       {"only-if sets",
        {{278, "1"}, {282, "4"}, {189, "2"}, {561, "1"}, {488, "1"}, {190, "5"}},
        {{94, Nul(2)}, {96, Nul(2)}, {276, I16(2)}, {657, I16(1)}, {375, I16(1)}, {294, Nul(2)}}}},
      {1,
       {"integers, combo integer, X flags, zero-padded and blank-if-zero fields",
        {{61, "2.5"}, {158, "12"}, {277, "x"}, {620, "X"}, {621, "5"}, {247, "3"}, {604, "00000000"}, {350, "n"}},
        {{69, I16(2)}, {498, I16(12)}, {510, "X"}, {700, "X"}, {701, "005"}, {151, "03"}, {684, Blanks(8)},
         {830, Blanks(1)}}}},
      {2,
       {"the second agent, its payee by the alternative code",
        {{21, Blanks(17)}, {38, "alt-1"}, {60, "z"}},
        {{2, "0002023000" "00001"}, {71, "00001"}}}},
  };
}

// The lines of `cases`, and the records they make by key (agent, table,
// progressive), numbered per agent in line order.
std::vector<std::string> IncomeLines(int length, const std::vector<IncomeCase>& cases) {
  std::vector<std::string> lines;
  for (const IncomeCase& c : cases) lines.push_back(Edited(IncomeLine(length, c.agent), c.c.edits));
  return lines;
}

void ExpectIncomeRecords(const std::vector<std::string>& records, const std::string& table,
                         const std::vector<IncomeCase>& cases) {
  std::map<std::string, std::string> by_key = ByField(records, 2, 15);
  std::map<int, int> progressive;
  size_t saved = 0;
  for (const IncomeCase& c : cases) {
    if (!c.saved) continue;
    ++saved;
    std::string key = Number(c.agent, 4) + table + "000" + Number(++progressive[c.agent], 5);
    ASSERT_TRUE(by_key.count(key)) << c.c.what << ": no record " << key;
    ExpectBytes(by_key[key], c.c);
  }
  EXPECT_EQ(records.size(), saved);
}

TEST_F(E2eLayoutTest, SelfEmploymentAndCommissionLines) {
  const std::vector<IncomeCase> aut = SelfEmploymentCases();
  const std::vector<IncomeCase> pro = CommissionCases();
  std::map<std::string, std::string> files = IncomeParties();
  files["CU-AUT"] = Lines(IncomeLines(kAutLength, aut));
  files["CU-PRO"] = Lines(IncomeLines(kProLength, pro));
  std::string err = Import(files, 5);
  // The line of the payee not found is stored without it, and counted.
  EXPECT_TRUE(Contains(err, "CU-AUT   17 lines read: 16 income records added (1 stored without payee)\n"
                            "           1 skipped: 1 nothing to write\n"))
      << err;
  EXPECT_TRUE(Contains(err, "CU-PRO   5 lines read: 5 commission records added\n")) << err;

  ExpectIncomeRecords(demo_.Records(26), "026", aut);
  ExpectIncomeRecords(demo_.Records(23), "023", pro);

  // The status records: stamped, with the marks of the files that added
  // records; agent 3 had no income.
  std::map<std::string, std::string> stamps = ByField(demo_.Records(88), 2, 4);
  ASSERT_EQ(stamps.size(), 3u);
  for (const std::string agent : {"0001", "0002"}) {
    const std::string& s = stamps[agent];
    EXPECT_EQ(Bytes(s, 20, 8), Today());
    EXPECT_EQ(Bytes(s, 34, 10), "MROSSI    ");
    for (int mark : {284, 361, 348, 287, 350}) EXPECT_EQ(Bytes(s, mark, 1), "X") << agent << " " << mark;
    EXPECT_EQ(Bytes(s, 285, 1), " ");  // the marks that keep lines out are only read
    EXPECT_EQ(Bytes(s, 288, 1), " ");
  }
  for (int mark : {284, 361, 348, 287, 350}) EXPECT_EQ(Bytes(stamps["0003"], mark, 1), " ") << mark;

  // A second run adds the lines again, numbered after the first run's.
  err = Import({{"CU-AUT", Lines({Edited(IncomeLine(kAutLength, 1), {{61, "9"}})})},
                {"CU-PRO", Lines({Edited(IncomeLine(kProLength, 2), {{61, "9"}})})}});
  EXPECT_TRUE(Contains(err, "CU-AUT   1 line read: 1 income record added\n")) << err;
  std::map<std::string, std::string> income = ByField(demo_.Records(26), 2, 15);
  ASSERT_TRUE(income.count("0001026000" "00016"));
  EXPECT_EQ(Bytes(income["0001026000" "00016"], 69, 2), I16(9));
  std::map<std::string, std::string> commissions = ByField(demo_.Records(23), 2, 15);
  ASSERT_TRUE(commissions.count("0002023000" "00002"));
}

}  // namespace
}  // namespace zefora::e2e
