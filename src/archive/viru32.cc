/*
 * Implements the number conversions, character replacement, blank test and record sort declared in
 * viru32.h. MK* takes the bit pattern of the value with bit_cast and writes it low byte first; CV*
 * gathers up to the type's size of bytes back into that pattern and bit_casts it to the value.
 * KeySort checks every key before touching the records, orders record indexes with a stable sort,
 * and then copies the records into place.
 */
#include "archive/viru32.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

namespace zefora {

namespace {

// Byte i is bits shifted right by 8 * i, so 0x1234 gives the bytes 34 12.
template <typename U>
std::string LittleEndianBytes(U bits) {
  std::string out(sizeof(U), '\0');
  for (size_t i = 0; i < sizeof(U); ++i) {
    out[i] = static_cast<char>(static_cast<unsigned char>(bits >> (8 * i)));
  }
  return out;
}

template <typename U>
U FromLittleEndian(std::string_view bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    // The whole number's bytes are there: they are its representation.
    if (bytes.size() >= sizeof(U)) {
      U whole;
      std::memcpy(&whole, bytes.data(), sizeof(U));
      return whole;
    }
  }
  // Reached on a big-endian host or when fewer bytes than the size are given: those bytes fill the
  // low end and the rest stay zero, so 05 01 02 read as 32 bits give 0x020105.
  U bits = 0;
  size_t n = std::min(bytes.size(), sizeof(U));
  for (size_t i = 0; i < n; ++i) {
    bits |= static_cast<U>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return bits;
}

}  // namespace

// bit_cast keeps the two's-complement bits, so -1 is written as FF FF.
std::string MKI(int16_t value) { return LittleEndianBytes(std::bit_cast<uint16_t>(value)); }
int16_t CVI(std::string_view bytes) { return std::bit_cast<int16_t>(FromLittleEndian<uint16_t>(bytes)); }
std::string MKL(int32_t value) { return LittleEndianBytes(std::bit_cast<uint32_t>(value)); }
int32_t CVL(std::string_view bytes) { return std::bit_cast<int32_t>(FromLittleEndian<uint32_t>(bytes)); }
std::string MKS(float value) { return LittleEndianBytes(std::bit_cast<uint32_t>(value)); }
float CVS(std::string_view bytes) { return std::bit_cast<float>(FromLittleEndian<uint32_t>(bytes)); }
std::string MKD(double value) { return LittleEndianBytes(std::bit_cast<uint64_t>(value)); }
double CVD(std::string_view bytes) { return std::bit_cast<double>(FromLittleEndian<uint64_t>(bytes)); }

void ReplaceChar(std::string* text, char from, char to) {
  // memchr skips the long runs without `from` (an input line rarely holds
  // one at all) many bytes at a time.
  char* at = text->data();
  char* const end = at + text->size();
  while (at < end) {
    char* found = static_cast<char*>(std::memchr(at, from, static_cast<size_t>(end - at)));
    if (found == nullptr) break;
    *found = to;
    // Resuming after the replaced byte keeps the loop finite even when `from` equals `to`.
    at = found + 1;
  }
}

int16_t CSNull(std::string_view text) {
  // The view is given length 2 so that the NUL is part of the set; a plain literal would stop
  // before it.
  return text.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos ? -1 : 0;
}

bool KeySort(char* records, size_t record_size, size_t count, std::span<const SortKey> keys) {
  for (const SortKey& key : keys) {
    if (key.kind != SortKey::kText) return false;
    // Checking offset first lets the length be tested against the room left, with no offset +
    // length sum that could overflow.
    if (key.offset > record_size || key.length > record_size - key.offset) return false;
  }
  // Returns true after validation even with no keys, in which case the comparator says every pair
  // is equal and stable order changes nothing.
  if (count < 2 || record_size == 0) return true;

  auto record = [&](size_t i) { return reinterpret_cast<const unsigned char*>(records + i * record_size); };
  // Indexes are sorted instead of records, so the comparator reads each record where it lies.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (const SortKey& key : keys) {
      // memcmp compares bytes as unsigned char, so 0xE0 sorts after the letters.
      int c = std::memcmp(record(a) + key.offset, record(b) + key.offset, key.length);
      if (c != 0) return c < 0;
    }
    return false;
  });

  // The records are gathered into a separate buffer because moving them in place would overwrite
  // records not yet copied.
  std::string sorted(count * record_size, '\0');
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(sorted.data() + i * record_size, records + order[i] * record_size, record_size);
  }
  std::memcpy(records, sorted.data(), sorted.size());
  return true;
}

bool KeySort(std::string* block, size_t record_size, size_t count, std::span<const SortKey> keys) {
  // A zero record size skips the check, which would divide by zero; otherwise with 4 bytes and
  // 2-byte records, count 3 is refused since 3 > 2.
  if (record_size != 0 && count > block->size() / record_size) return false;
  return KeySort(block->data(), record_size, count, keys);
}

}  // namespace zefora
