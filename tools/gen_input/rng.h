// Rng: the generator's source of random choices. SplitMix64, written out
// here so that one seed gives the same files on every machine and library
// (the standard distributions are not specified bit for bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zefora::gen {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A number from 0 to n-1 (n > 0). The modulo bias is below 2^-40 for the
  // ranges the generator uses, which is of no account for test data.
  uint64_t Below(uint64_t n) { return Next() % n; }

  // A number from `low` to `high`, both included.
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low) + 1));
  }

  // True with the given chance in percent.
  bool Percent(int chance) { return Below(100) < static_cast<uint64_t>(chance); }

  template <typename T>
  const T& Pick(std::span<const T> items) {
    return items[static_cast<size_t>(Below(items.size()))];
  }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[static_cast<size_t>(Below(N))];
  }

 private:
  uint64_t state_;
};

}  // namespace zefora::gen
