#include "archive/blank_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace zefora {
namespace {

using namespace std::string_literals;

// The record with NUL made a blank in [start, start + length), byte by byte.
std::string Reference(std::string record, size_t start, size_t length) {
  for (size_t i = start; i < start + length && i < record.size(); ++i) {
    if (record[i] == '\0') record[i] = ' ';
  }
  return record;
}

// Bytes next to a NUL that a word-wide search could take for one, or spoil
// with a carry: 0x01, 0x7F, 0x80, 0xFF, a blank; runs that start and end
// inside a word and that reach beyond the record.
TEST(BlankFieldsTest, ATextRunBlanksItsNulsAndNothingElse) {
  const std::string mixed = "\x01\0\x7F\0\x80\0\xFF\0 \0\0\0A\0\0\x01\0\0\0\0\0\0\0\0\xFE"s;
  struct Case {
    std::string record;
    size_t start, length;
  };
  const Case cases[] = {
      {mixed, 0, mixed.size()},       {mixed, 1, 7},  {mixed, 3, 17}, {mixed, 9, 1},
      {mixed, 5, 100},                {std::string(64, '\0'), 0, 64},  {std::string(64, '\0'), 7, 50},
      {std::string(20, 'x'), 0, 20},  {mixed + mixed + mixed, 2, 70},
  };
  for (const Case& c : cases) {
    TextFieldLayout layout;
    layout.runs.push_back(TextFieldLayout::Run{c.start, c.length});
    std::string record = c.record;
    BlankTextFields(layout, nullptr, &record);
    EXPECT_EQ(record, Reference(c.record, c.start, c.length)) << "run " << c.start << "+" << c.length;
  }
}

}  // namespace
}  // namespace zefora
