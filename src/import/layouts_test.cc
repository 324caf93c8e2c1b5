// The layout tables against the demo procedure's list of written fields
// (demo/writes.tsv, which the procedure's coherence test checks against the
// catalogue and the vector tables), and their coverage of the input lines.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "import/agent_import.h"
#include "import/field_mapping.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"

namespace zefora {
namespace {

// table, position, length, type, ip, routine, input ("801:4-19")
using Write = std::tuple<int, int, int, std::string, std::string, std::string, std::string>;

// Joins the agent, payee and income layout tables into one list, so that FromLayouts sees every
// row of every importer; their order does not matter because the rows end up in a set.
std::vector<NamedLayout> AllLayouts() {
  std::vector<NamedLayout> all;
  for (auto layouts : {AgentLayouts(), PayeeLayouts(), IncomeLayouts()}) {
    all.insert(all.end(), layouts.begin(), layouts.end());
  }
  return all;
}

// Maps a row's write form onto the type column of writes.tsv: both integer forms give "int16",
// amounts "double", dates "date", and every other form, flags and combo text included, gives
// "text".
std::string TypeOf(WriteForm form) {
  switch (form) {
    case WriteForm::kInteger:
    case WriteForm::kComboInteger:
      return "int16";
    case WriteForm::kAmount:
      return "double";
    case WriteForm::kDate:
      return "date";
    default:
      return "text";
  }
}

// Only these three forms carry an ip in writes.tsv; FromLayouts compares every other row with "-"
// in that column.
bool IsCombo(WriteForm form) {
  return form == WriteForm::kComboText || form == WriteForm::kComboTextBlankIfZero || form == WriteForm::kComboInteger;
}

// The input cell as writes.tsv spells it: for example LeftJustifiedText(4, 19, ...) of table 802
// gives "802:4-19", and a one-column row such as Flag(22, 124) gives "802:22", without a range.
std::string InputOf(int16_t table, const FieldMapping& row) {
  std::string input = std::to_string(table) + ":" + std::to_string(row.first_column);
  if (row.last_column != row.first_column) input += "-" + std::to_string(row.last_column);
  return input;
}

// One Write per layout row, with the seven fields of writes.tsv; because the result is a set, two
// identical rows count as one.
std::set<Write> FromLayouts() {
  std::set<Write> writes;
  for (const NamedLayout& layout : AllLayouts()) {
    for (const FieldMapping& row : layout.rows) {
      writes.insert({layout.target_table, row.position, row.length, TypeOf(row.form),
                     IsCombo(row.form) ? std::to_string(row.ip) : "-", layout.routine,
                     InputOf(layout.input_table, row)});
    }
  }
  return writes;
}

// The importers' written rows of demo/writes.tsv.
std::set<Write> FromWritesList() {
  // Only writes of these routines are kept; lines of writes.tsv that belong to any other routine
  // are ignored.
  static const std::set<std::string> kRoutines = {
      "ImportNewAgent",  "CopyAgentBlockA", "CopyAgentBlockB", "CopyAgentBlockC",      "CopyAgentBlockD",
      "CopyAgentBlockE", "StampImport",     "ImportNewPayee",  "CopyPayeeBlockA",      "CopyPayeeBlockB",
      "CopyPayeeBlockC", "CopyPayeeBlockD", "ImportCommission", "ImportSelfEmployment"};
  // ZEFORA_SOURCE_DIR must come from the build. An unreadable file gives an empty set rather than
  // stopping here, and the size assertion of the first test then fails.
  std::ifstream in(std::string(ZEFORA_SOURCE_DIR) + "/demo/writes.tsv");
  EXPECT_TRUE(in.good());
  std::set<Write> writes;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    // Blank lines and '#' lines are skipped, and the first line left is the header.
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    // Only lines with at least 8 cells and "w" in cell 5 count as writes. Cell 5 itself is then
    // dropped from the tuple. std::stoi throws on a non-numeric table, position or length, and
    // that fails the test.
    if (f.size() < 8 || f[5] != "w" || kRoutines.count(f[6]) == 0) continue;
    writes.insert({std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), f[3], f[4], f[6], f[7]});
  }
  return writes;
}

// What the importers write by hand, outside the layout tables.
const std::set<std::tuple<std::string, int, int>> kHandWritten = {
    {"ImportNewAgent", 1, 1401},        {"ImportNewAgent", 1, 1450},   {"ImportNewAgent", 1, 1495},
    {"StampImport", 88, 20},            {"StampImport", 88, 28},       {"StampImport", 88, 34},
    {"ImportNewPayee", 4, 18},          {"ImportNewPayee", 4, 58},     {"ImportSelfEmployment", 26, 29},
    {"ImportSelfEmployment", 26, 71},   {"ImportSelfEmployment", 26, 157}, {"ImportSelfEmployment", 26, 647},
    {"ImportSelfEmployment", 26, 835},  {"ImportSelfEmployment", 88, 284}, {"ImportSelfEmployment", 88, 348},
    {"ImportSelfEmployment", 88, 361},  {"ImportCommission", 23, 29},  {"ImportCommission", 23, 71},
    {"ImportCommission", 23, 157},      {"ImportCommission", 23, 647}, {"ImportCommission", 88, 287},
    {"ImportCommission", 88, 350},      {"ImportCommission", 88, 361},
};

// Each row must match a listed write in all seven fields. The size check keeps an empty or
// truncated list from letting the loop pass without checking anything.
TEST(LayoutsTest, EveryRowIsAWriteOfTheProcedure) {
  std::set<Write> listed = FromWritesList();
  ASSERT_GT(listed.size(), 300u);
  for (const Write& w : FromLayouts()) {
    EXPECT_EQ(listed.count(w), 1u) << "not in writes.tsv: table " << std::get<0>(w) << " position "
                                   << std::get<1>(w) << " (" << std::get<2>(w) << ") " << std::get<3>(w)
                                   << " ip " << std::get<4>(w) << " " << std::get<5>(w) << " "
                                   << std::get<6>(w);
  }
}

// This is the reverse direction. A listed write that no row matches must be in kHandWritten, which
// is matched on routine, table and position only, so its length, type and input are not compared.
TEST(LayoutsTest, EveryWriteOfTheProcedureHasItsRow) {
  std::set<Write> rows = FromLayouts();
  for (const Write& w : FromWritesList()) {
    if (rows.count(w) != 0) continue;
    EXPECT_EQ(kHandWritten.count({std::get<5>(w), std::get<0>(w), std::get<1>(w)}), 1u)
        << "no row writes table " << std::get<0>(w) << " position " << std::get<1>(w) << " ("
        << std::get<5>(w) << ", " << std::get<6>(w) << ")";
  }
}

// Input columns that each layout reads, counted per column.
std::map<int, int> ColumnUse(std::initializer_list<std::span<const FieldMapping>> tables) {
  // Counts the rows that read each column, across all the given tables; a column read by two rows
  // gets 2.
  std::map<int, int> use;
  for (auto rows : tables) {
    for (const FieldMapping& row : rows) {
      for (int c = row.first_column; c <= row.last_column; ++c) ++use[c];
    }
  }
  return use;
}

// The loop's use[column] inserts a zero for any unread column. After it, the map holds at least
// every column from 61 to last, so an exact size of last - 60 (910 for CU-AUT) also rules out any
// column read outside that range.
TEST(LayoutsTest, IncomeLinesAreReadWholeOnceInColumnOrder) {
  struct Case {
    std::span<const FieldMapping> rows;
    int last_column;
  };
  for (const Case& c : {Case{SelfEmploymentLayout(), 970}, Case{CommissionLayout(), 623}}) {
    std::map<int, int> use = ColumnUse({c.rows});
    for (int column = 61; column <= c.last_column; ++column) EXPECT_EQ(use[column], 1) << "column " << column;
    EXPECT_EQ(use.size(), static_cast<size_t>(c.last_column - 60));
  }
  // Column order, but for CU-AUT 326-337 written between 308-319 and 320-325.
  std::vector<int> aut;
  for (const FieldMapping& row : SelfEmploymentLayout()) aut.push_back(row.first_column);
  // The 326 row must exist and sit between the 308 and 320 rows. Once it is removed, the remaining
  // first columns must be in ascending order.
  auto moved = std::find(aut.begin(), aut.end(), 326);
  ASSERT_NE(moved, aut.end());
  EXPECT_EQ(*(moved - 1), 308);
  EXPECT_EQ(*(moved + 1), 320);
  aut.erase(moved);
  EXPECT_TRUE(std::is_sorted(aut.begin(), aut.end()));
  // The commission rows must be strictly ascending, so no two rows start at the same column.
  for (size_t i = 1; i < CommissionLayout().size(); ++i) {
    EXPECT_LT(CommissionLayout()[i - 1].first_column, CommissionLayout()[i].first_column);
  }
}

TEST(LayoutsTest, AgentAndPayeeLinesAreReadWhole) {
  // CU-ANA: every column from 4 is read, save the flag of block E (811);
  // 4-20 by both person kinds.
  std::map<int, int> agent;
  for (const NamedLayout& l : AgentLayouts()) {
    for (const auto& [column, count] : ColumnUse({l.rows})) agent[column] += count;
  }
  for (int column = 4; column <= 1021; ++column) {
    // Column 811, the block E flag, is read by no row. Columns 4-20 are read twice, once for each
    // person kind's layout. Every other column up to 1021 is read once.
    int expected = column == 811 ? 0 : column <= 20 ? 2 : 1;
    EXPECT_EQ(agent[column], expected) << "CU-ANA column " << column;
  }
  // PERC-ANA: every column from 4 but the block flags; 23-81 and 4-20 also
  // feed the display name and the key field, written by hand.
  std::map<int, int> payee;
  for (const NamedLayout& l : PayeeLayouts()) {
    for (const auto& [column, count] : ColumnUse({l.rows})) payee[column] += count;
  }
  for (int column = 4; column <= 466; ++column) {
    // These are the four block flags of payee_import.cc. The display name and key field are
    // written by hand, outside the layouts, so they add nothing to these counts.
    bool flag = column == 136 || column == 206 || column == 348 || column == 405;
    EXPECT_EQ(payee[column], flag ? 0 : 1) << "PERC-ANA column " << column;
  }
}

}  // namespace
}  // namespace zefora
