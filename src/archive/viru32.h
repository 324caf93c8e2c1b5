// The conversion and array routines that the suite keeps in VIRU32.DLL.
//
// Numbers in records are stored as little-endian binary texts: 16-bit and
// 32-bit two's-complement integers, IEEE 754 single and double. MK* makes the
// text of a number, CV* reads it back; CV*(MK*(v)) is v bit for bit. A CV*
// given a shorter text reads only the bytes that are there and takes the
// missing high-order bytes as zero; bytes beyond the size are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zefora {

std::string MKI(int16_t value);  // 2 bytes
int16_t CVI(std::string_view bytes);
std::string MKL(int32_t value);  // 4 bytes
int32_t CVL(std::string_view bytes);
std::string MKS(float value);  // 4 bytes
float CVS(std::string_view bytes);
std::string MKD(double value);  // 8 bytes
double CVD(std::string_view bytes);

// Replaces every `from` character of *text by `to`, in place; the length
// stays the same.
void ReplaceChar(std::string* text, char from, char to);

// -1 (True) when the text is empty or holds only spaces and NUL characters,
// otherwise 0.
int16_t CSNull(std::string_view text);

// One key of KeySort: `length` bytes at `offset` of each record.
struct SortKey {
  enum Kind { kText = 0 };  // bytes compared as stored (unsigned)
  size_t offset = 0;
  size_t length = 0;
  int kind = kText;
};

// Sorts `count` records of `record_size` bytes, lying one after the other
// from `records`, in place and ascending by the keys in the order given
// (the second key decides between records equal on the first, and so on).
// Records equal on every key keep their order. Answers false, and leaves
// the records untouched, when a key lies outside the record or has an
// unknown kind.
bool KeySort(char* records, size_t record_size, size_t count, std::span<const SortKey> keys);

// The same on a byte block: sorts the first `count` records of *block.
// False, untouched, when the block is shorter than count * record_size.
bool KeySort(std::string* block, size_t record_size, size_t count, std::span<const SortKey> keys);

}  // namespace zefora
