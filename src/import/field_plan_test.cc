// A plan stores what CopyFields of its rows stores: every layout table of
// the importers, applied to lines of awkward texts (blanks, NULs, lower
// case, decimal commas, letters, exponents, signs, numbers on the edges of
// the amount and integer rules) on fresh and on filled
// records, with upper-casing, NoWriteZero and a replacing combo check on and
// off, and on records too short for some rows.
#include "import/field_plan.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/viru32.h"
#include "import/agent_import.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"

namespace zefora {
namespace {

// Replaces every coded integer above 1 by 0, and any coded text "Z" by "A".
class ReplacingCombo : public ComboValueCheck {
 public:
  std::string_view CheckComboValue(int16_t, int16_t, int16_t length, std::string_view value) override {
    if (length == 2 && value.size() == 2 && CVI(value) > 1) return zero_;
    if (!value.empty() && value[0] == 'Z') return "A";
    return value;
  }

 private:
  std::string zero_ = MKI(0);
};

// One area: a block of one buffer.
struct Area {
  std::vector<char> block;
  ClsRs rs;
  Area(int length, int16_t table, ComboValueCheck* combo) : block(static_cast<size_t>(length), '\0') {
    rs.Init(block.data(), static_cast<int16_t>(length), table, 0, 0, 1, combo);
  }
};

// Texts a field may hold, longest first cut to the field.
const char* const kPieces[] = {
    "000002610.00", "000002610,50", "1.500,00", "00000261O.00", "  1E3", "-000012.5", "12.345",  "x",
    "X",            "abc",          "31022023", "01012023",     "7 ",    "  42",      "1 2 3",   "Zeta",
    "9E9",          "-",            ".",        "0",            "2",     "1",         "àèì ok", "ZZZZ",
    // Numbers on the edges of the amount rules and of the integer range:
    // halves, more decimals than cents, the 8-decimal limit, more than 15
    // significant digits, beyond a double, beyond 16 bits, signs and blanks.
    "2.5",          "-3.5",         "2.675",    "-0.125",       "0.000000005", "99999999999.99", "1e400",
    "123456789012345678", "32768", "-32769", "+ 7", "- 1 . 5", "00000.50", "15", "16", "3.0",
};

std::string RandomLine(std::mt19937* rng, size_t length) {
  std::string line(length, ' ');
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  for (size_t at = 0; at < length;) {
    const int p = percent(*rng);
    if (p < 5) {
      line[at++] = '\0';
    } else if (p < 25) {
      ++at;  // a blank
    } else {
      const std::string text = kPieces[piece(*rng)];
      for (char c : text) {
        if (at < length) line[at++] = c;
      }
    }
  }
  return line;
}

int LastColumn(std::span<const FieldMapping> rows) {
  int last = 0;
  for (const FieldMapping& row : rows) last = std::max<int>(last, row.last_column);
  return last;
}

int LastPosition(std::span<const FieldMapping> rows) {
  int last = 0;
  for (const FieldMapping& row : rows) last = std::max<int>(last, row.position + std::max<int>(row.length, 8));
  return last;
}

TEST(FieldPlanTest, StoresWhatCopyFieldsStores) {
  std::vector<NamedLayout> layouts;
  for (auto family : {AgentLayouts(), PayeeLayouts(), IncomeLayouts()}) {
    layouts.insert(layouts.end(), family.begin(), family.end());
  }
  ReplacingCombo combo;
  std::mt19937 rng(7);
  for (const NamedLayout& layout : layouts) {
    // Records long enough for every row, and records that cut the last rows.
    const int full_input = LastColumn(layout.rows), full_target = LastPosition(layout.rows);
    for (int cut : {0, 9}) {
      const int input_length = full_input - cut, target_length = full_target - cut * 4;
      for (int round = 0; round < 24; ++round) {
        const bool upper = round % 2 == 0, no_write_zero = round % 3 != 0, with_combo = round % 4 != 3;
        const bool filled = round % 6 >= 3;  // a record that already holds values
        Area input(input_length, layout.input_table, nullptr);
        Area by_rows(target_length, layout.target_table, with_combo ? &combo : nullptr);
        Area by_plan(target_length, layout.target_table, with_combo ? &combo : nullptr);
        input.rs.Value(RandomLine(&rng, static_cast<size_t>(input_length)));
        input.rs.UcaseString(upper);
        if (filled) {
          const std::string before = RandomLine(&rng, static_cast<size_t>(target_length));
          by_rows.rs.Value(before);
          by_plan.rs.Value(before);
        }
        for (Area* target : {&by_rows, &by_plan}) target->rs.NoWriteZero(no_write_zero);
        std::vector<std::string> follow_ups_by_rows, follow_ups_by_plan;
        CopyFields(&input.rs, &by_rows.rs, layout.rows,
                   [&](const FieldMapping&, std::string_view text) { follow_ups_by_rows.emplace_back(text); });
        FieldPlan plan(layout.rows, input_length, target_length);
        plan.Apply(&input.rs, &by_plan.rs,
                   [&](const FieldMapping&, std::string_view text) { follow_ups_by_plan.emplace_back(text); });
        const std::string what = std::string(layout.routine) + " round " + std::to_string(round) + " cut " +
                                 std::to_string(cut);
        ASSERT_EQ(by_plan.rs.Buffer(), by_rows.rs.Buffer()) << what;
        EXPECT_EQ(by_plan.rs.AreaUpd(), by_rows.rs.AreaUpd()) << what;
        EXPECT_EQ(follow_ups_by_plan, follow_ups_by_rows) << what;
        // The same line again: the same "changed or not" (an amount with
        // more decimals than its field is written again), the same bytes.
        by_rows.rs.AreaUpd(false);
        by_plan.rs.AreaUpd(false);
        CopyFields(&input.rs, &by_rows.rs, layout.rows);
        plan.Apply(&input.rs, &by_plan.rs, nullptr);
        EXPECT_EQ(by_plan.rs.AreaUpd(), by_rows.rs.AreaUpd()) << what;
        EXPECT_EQ(by_plan.rs.Buffer(), by_rows.rs.Buffer()) << what;
        EXPECT_EQ(input.rs.UcaseString(), upper) << what;
      }
    }
  }
}

// A run keeps one plan a layout and record lengths, and applies the right one.
TEST(FieldPlanTest, PlansAreKeptByLayoutAndLengths) {
  FieldPlans plans;
  const std::span<const FieldMapping> income = SelfEmploymentLayout();
  const int length = LastPosition(income);
  Area input(970, kSelfEmploymentInputTable, nullptr);
  std::mt19937 rng(3);
  for (int line = 0; line < 3; ++line) {
    input.rs.Value(RandomLine(&rng, 970));
    Area by_rows(length, kSelfEmploymentTable, nullptr), by_plan(length, kSelfEmploymentTable, nullptr);
    CopyFields(&input.rs, &by_rows.rs, income);
    plans.Copy(&input.rs, &by_plan.rs, income);
    EXPECT_EQ(by_plan.rs.Buffer(), by_rows.rs.Buffer()) << line;
    // A shorter target record has a plan of its own.
    Area short_rows(400, kSelfEmploymentTable, nullptr), short_plan(400, kSelfEmploymentTable, nullptr);
    CopyFields(&input.rs, &short_rows.rs, income);
    plans.Copy(&input.rs, &short_plan.rs, income);
    EXPECT_EQ(short_plan.rs.Buffer(), short_rows.rs.Buffer()) << line;
  }
}

}  // namespace
}  // namespace zefora
