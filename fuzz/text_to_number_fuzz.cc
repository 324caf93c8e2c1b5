// Fuzz target: reading numbers out of texts and the numeric write forms of
// the importers. The input is the text of an input area of 64 columns; every
// write form of the layout tables copies its columns into a record of 64
// bytes, which lies between guard bytes that must stay as they were.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/cls_rs.h"
#include "archive/combo_check.h"
#include "archive/double_field.h"
#include "archive/text_to_number.h"
#include "import/field_mapping.h"
#include "import/field_transforms.h"

using namespace zefora;
using namespace zefora::layout;

namespace {

constexpr int16_t kLength = 64;
constexpr size_t kGuard = 32;

// Allows "A" and the integer form of 1; anything else becomes the first.
class TwoValueCombo : public ComboValueCheck {
 public:
  std::string_view CheckComboValue(int16_t, int16_t, int16_t length, std::string_view value) override {
    if (length == 2) return value == std::string_view("\x01\x00", 2) ? value : std::string_view("\x02\x00", 2);
    return value == "A" ? value : std::string_view("B");
  }
};

// Every write form and shaping over the 64 input columns.
constexpr FieldMapping kRows[] = {
    Text(1, 10, 1, 10),
    TextBz(11, 20, 11, 10),
    Integer(21, 30, 21),
    Amount(31, 45, 23),
    Date(46, 53, 31),
    Flag(54, 39),
    ZeroPadded(55, 60, 40, 5),
    LeftJustifiedText(1, 20, 45, 8),
    TrimmedText(21, 40, 53, 6),
    ComboInteger(5, 9, 59, 1),
    ComboText(1, 1, 61, 1, 2),
    ComboTextBz(2, 4, 62, 3, 3),
    Row(1, 64, 1, 64, WriteForm::kText, 0, Shaping::kNumberRightJustified),
    Row(30, 64, 20, 12, WriteForm::kText, 0, Shaping::kBlankThenText),
    Integer(1, 64, 63).OnlyIf({0, 1, 2}),
    Amount(1, 64, 57).OnlyIfNotZero(),
    Date(1, 64, 57),
};

void CheckGuards(const std::string& block, size_t from) {
  for (size_t i = from; i < block.size(); ++i) {
    if (block[i] != 'G') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // The one rule of reading a number: never NaN, never infinite.
  double value = TextToNumber(text);
  if (!std::isfinite(value)) std::abort();
  double rounded = RoundHalfEven(value);
  if (!std::isfinite(rounded) || std::fabs(rounded - value) > 0.5) std::abort();
  if (!std::isfinite(LimitToEightDecimals(value))) std::abort();
  int decimals = size > 0 ? static_cast<int>(data[0] % 12) - 1 : 3;
  (void)RoundToFieldDecimals(value, decimals);
  (void)IntegerOfText(text);

  // The transformations of a field.
  int n = size > 1 ? data[1] % 80 : 5;
  if (ZeroPad(text, n).size() > static_cast<size_t>(n)) std::abort();
  if (LeftJustified(text, n).size() != static_cast<size_t>(n)) std::abort();
  if (TrimmedTo(text, n).size() != static_cast<size_t>(n)) std::abort();
  std::string flag = XFlag(text);
  if (!flag.empty() && flag != "X") std::abort();

  // Every write form, from an input area holding the text (cut or blank
  // padded to its columns) into a record of one buffer with guard bytes
  // after it.
  TwoValueCombo combo;
  std::string input_block(2 * kLength, '\0'), target_block(kLength + kGuard, '\0');
  std::memcpy(input_block.data(), text.data(), std::min<size_t>(text.size(), kLength));
  std::memset(target_block.data() + kLength, 'G', kGuard);
  ClsRs input, target;
  input.Init(input_block.data(), kLength, 803, 30, 0);
  target.Init(target_block.data(), kLength, 26, 30, 0, 1, &combo);
  input.UcaseString(size > 2 && (data[2] & 1) != 0);
  target.NoWriteZero(size > 2 && (data[2] & 2) != 0);
  CopyFields(&input, &target, kRows);
  CheckGuards(target_block, kLength);
  return 0;
}
