// End to end with generated input: a set written by the input-file
// generator is imported whole by the real `zefora` on a demo installation,
// line by line into the records one expects; and the demo's extended sample
// set (the samples followed by a generated set) imports whole twice.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/text_to_number.h"
#include "e2e_support.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"
#include "generated_inputs.h"

namespace zefora::e2e {
namespace {

const std::string kSourceDir = ZEFORA_SOURCE_DIR;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits a file of fixed-length lines into those lines, each taken as `length` bytes and followed
// by two bytes of line end. For example, with length 3, "abc\r\ndef\r\n" (10 bytes) yields "abc"
// at 0 and "def" at 5, then stops at 10.
std::vector<std::string> LinesOf(const std::string& bytes, int length) {
  std::vector<std::string> lines;
  // The condition needs only a whole line's bytes to fit, so a last line without its two end bytes
  // is still taken, while a shorter trailing fragment is dropped.
  for (size_t at = 0; at + static_cast<size_t>(length) <= bytes.size(); at += static_cast<size_t>(length) + 2) {
    lines.push_back(bytes.substr(at, static_cast<size_t>(length)));
  }
  return lines;
}

// An input field by its generator layout name.
std::string In(const gen::InputLayout& layout, const std::string& line, std::string_view name) {
  const gen::LayoutField* f = layout.Find(name);
  EXPECT_NE(f, nullptr) << name;
  // Layout columns count from 1, hence the minus one; for an unknown name the failed EXPECT is
  // recorded and an empty string is returned so the caller can go on.
  return f == nullptr ? "" : line.substr(static_cast<size_t>(f->column - 1), static_cast<size_t>(f->length));
}

double DoubleAt(const std::string& record, int position) {
  double value = 0;
  std::string bytes = Bytes(record, position, 8);
  // The record keeps the double as raw native bytes; when fewer than 8 bytes come back the value
  // stays 0.
  if (bytes.size() == 8) std::memcpy(&value, bytes.data(), 8);
  return value;
}

int16_t IntegerAt(const std::string& record, int position) {
  std::string bytes = Bytes(record, position, 2);
  // Low byte first: bytes 0x2C 0x01 give 300. Anything other than two bytes gives -1, which no
  // parsed TIPO_PERS matches.
  return bytes.size() == 2 ? static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8)
                           : int16_t{-1};
}

std::string Blank(size_t n) { return std::string(n, ' '); }

std::string ZeroPadded(size_t number, size_t digits) {
  std::string text = std::to_string(number);
  // ZeroPadded(7, 4) gives "0007"; a number with more digits than asked is kept whole, so
  // ZeroPadded(12345, 4) gives "12345".
  return std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
}

// DDMMYYYY as the archive keeps a date: YYYYMMDD.
std::string StoredDate(const std::string& ddmmyyyy) {
  // For example "31122023" becomes "20231231".
  return ddmmyyyy.substr(4, 4) + ddmmyyyy.substr(2, 2) + ddmmyyyy.substr(0, 2);
}

TEST(E2eGeneratedTest, AGeneratedSetIsImportedLineByLine) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  std::map<std::string, std::string> files = GeneratedFiles({7, 25, 60, 20, 5});
  demo.SetInputs(files);
  ProgramRun run = demo.Run({DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  // WithoutRunId leaves a summary text that does not change between runs. Its counts must match
  // the first four values passed to GeneratedFiles, in the order CU-ANA, PERC-ANA, CU-AUT, CU-PRO.
  EXPECT_EQ(WithoutRunId(run.err),
            "zefora: import summary for C:\\IMPORT\\ into archive 001\n"
            "  CU-ANA   7 lines read: 7 agents created, 0 updated\n"
            "  PERC-ANA 25 lines read: 25 payees created, 0 updated\n"
            "  CU-AUT   60 lines read: 60 income records added\n"
            "  CU-PRO   20 lines read: 20 commission records added\n");

  const gen::InputLayout& ana = gen::AnaLayout();
  const gen::InputLayout& perc = gen::PercLayout();
  // Lines are kept in file order so that each one can be matched with the record at the same
  // index.
  std::vector<std::string> agent_lines = LinesOf(files["CU-ANA"], kAnaLength);
  std::vector<std::string> payee_lines = LinesOf(files["PERC-ANA"], kPercLength);

  // Agents numbered in file order, their combo values kept, the
  // descriptions of their offices and nation found in the reference data.
  std::vector<std::string> agents = demo.Records(1);
  // Asserting equal sizes keeps the paired indexing below in range.
  ASSERT_EQ(agents.size(), agent_lines.size());
  for (size_t i = 0; i < agents.size(); ++i) {
    const std::string& a = agents[i];
    const std::string& line = agent_lines[i];
    // The 17 characters from offset 3 of a line are its key, compared with the record's bytes at
    // position 57.
    SCOPED_TRACE(line.substr(3, 17));
    // Agents are numbered from 1 in file order, so the third line must become agent "0003".
    EXPECT_EQ(At(a, 2, 4), ZeroPadded(i + 1, 4));
    EXPECT_EQ(At(a, 57, 17), line.substr(3, 17));
    EXPECT_EQ(IntegerAt(a, 77), std::stoi(In(ana, line, "TIPO_PERS")));
    EXPECT_NE(At(a, 1401, 40), Blank(40)) << "INPS office " << In(ana, line, "SEDE_INPS");
    EXPECT_NE(At(a, 1495, 40), Blank(40)) << "INAIL office " << In(ana, line, "SEDE_INAIL");
    // A nation description is expected only where the input names a nation, that is where the
    // field is not three blanks.
    if (In(ana, line, "NAZIONE") != Blank(3)) {
      EXPECT_NE(At(a, 1450, 40), Blank(40)) << "nation " << In(ana, line, "NAZIONE");
    }
  }

  // Payees numbered in file order; those abroad carry their foreign key.
  std::vector<std::string> payees = demo.Records(4);
  ASSERT_EQ(payees.size(), payee_lines.size());
  // Maps each payee key to the 5-character number stored at position 13. Income and commission
  // lines name their payee by the key at offset 20 and are checked against this number.
  std::map<std::string, std::string> payee_number;
  for (size_t i = 0; i < payees.size(); ++i) {
    const std::string& line = payee_lines[i];
    EXPECT_EQ(At(payees[i], 58, 17), line.substr(3, 17));
    EXPECT_EQ(At(payees[i], 75, 23), In(perc, line, "ID_ESTERO") + In(perc, line, "TIPO_ID_ESTERO"));
    payee_number[line.substr(3, 17)] = At(payees[i], 13, 5);
  }

  // Income and commission records in line order (grouped by agent, the
  // agents in their numbering order), each with its payee, amounts and date.
  struct Kind {
    const char* file;
    int16_t table;
    int length;
    const gen::InputLayout& layout;
    // Each pair gives the input field's name and the record position of the 8-byte double it
    // becomes.
    std::vector<std::pair<const char*, int>> amounts;  // input field -> record position
  };
  const Kind kinds[] = {
      {"CU-AUT", 26, kAutLength, gen::AutLayout(), {{"IMP_212", 212}, {"IMP_228", 228}, {"IMP_519", 519}}},
      {"CU-PRO", 23, kProLength, gen::ProLayout(), {{"IMP_244", 244}, {"IMP_474", 474}, {"IMP_861", 861}}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file);
    std::vector<std::string> lines = LinesOf(files[kind.file], kind.length);
    std::vector<std::string> records = demo.Records(kind.table);
    ASSERT_EQ(records.size(), lines.size());
    // A counter per agent number, so that each agent's records are expected to be numbered 1, 2,
    // ... in line order.
    std::map<std::string, int> progressive;
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string& r = records[i];
      const std::string& line = lines[i];
      std::string agent = At(r, 2, 4);
      // The record's agent number indexes the agents checked above: "0003" gives index 2. This
      // relies on those agents being in numbering order.
      EXPECT_EQ(At(agents[static_cast<size_t>(std::stoi(agent) - 1)], 57, 17), line.substr(3, 17));
      // The counter is incremented before padding, so an agent's first record must read "00001".
      EXPECT_EQ(At(r, 12, 5), ZeroPadded(static_cast<size_t>(++progressive[agent]), 5));
      // operator[] yields an empty string for a key not among the payees, so a line with an
      // unknown payee fails here.
      EXPECT_EQ(At(r, 71, 5), payee_number[line.substr(20, 17)]);
      EXPECT_EQ(At(r, 106, 8), StoredDate(In(kind.layout, line, "DATA_106")));
      for (const auto& [field, position] : kind.amounts) {
        EXPECT_DOUBLE_EQ(DoubleAt(r, position), TextToNumber(In(kind.layout, line, field))) << field;
      }
    }
  }
}

// Counts are taken from the sample files themselves rather than fixed numbers, so the checks
// follow whatever lines the extended set holds.
TEST(E2eGeneratedTest, TheExtendedDemoSamplesImportWholeTwice) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  std::map<std::string, std::string> files;
  for (const char* name : {"CU-ANA", "PERC-ANA", "CU-AUT", "CU-PRO"}) {
    files[name] = ReadHostFile(kSourceDir + "/demo/samples-extended/" + name);
  }
  demo.SetInputs(files);
  size_t agents = LinesOf(files["CU-ANA"], kAnaLength).size();
  size_t payees = LinesOf(files["PERC-ANA"], kPercLength).size();
  size_t income = LinesOf(files["CU-AUT"], kAutLength).size();
  size_t commissions = LinesOf(files["CU-PRO"], kProLength).size();

  ProgramRun run = demo.Run({DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Any line the import skips fails the test; this holds for both runs.
  EXPECT_FALSE(Contains(run.err, "skipped")) << run.err;
  EXPECT_TRUE(Contains(run.err, std::to_string(agents) + " agents created, 0 updated")) << run.err;
  EXPECT_TRUE(Contains(run.err, std::to_string(payees) + " payees created, 0 updated")) << run.err;
  EXPECT_TRUE(Contains(run.err, std::to_string(income) + " income records added")) << run.err;
  EXPECT_TRUE(Contains(run.err, std::to_string(commissions) + " commission records added")) << run.err;

  // Twice, as ./demo.sh run again does: with --again.
  run = demo.Run({"--again", DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Contains(run.err, "skipped")) << run.err;
  EXPECT_TRUE(Contains(run.err, "0 agents created, " + std::to_string(agents) + " updated")) << run.err;
  EXPECT_TRUE(Contains(run.err, "0 payees created, " + std::to_string(payees) + " updated")) << run.err;
  // Updating adds no agent or payee records, while the two record tables below hold each line
  // twice.
  EXPECT_EQ(demo.Records(1).size(), agents);
  EXPECT_EQ(demo.Records(4).size(), payees);
  EXPECT_EQ(demo.Records(26).size(), 2 * income);
  EXPECT_EQ(demo.Records(23).size(), 2 * commissions);
}

}  // namespace
}  // namespace zefora::e2e
