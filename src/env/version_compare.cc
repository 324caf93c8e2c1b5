/*
 * Compares dotted version texts as signed whole numbers of any length, part by part, and reads a
 * component's version and build from LASTVER.INI, falling back to fixed defaults. CompareParts
 * splits off the first part of each text and checks both heads with PartValue. It then compares
 * the remaining tails recursively, and only after that do the heads decide, so a bad part anywhere
 * makes the whole answer -2.
 */
#include "env/version_compare.h"

#include <string_view>

#include "env/settings.h"

namespace zefora {

namespace {

// A part is a number: blanks around, an optional sign, at least one digit.
bool PartValue(std::string_view part, bool* negative, std::string_view* digits) {
  // Blanks are trimmed first, so " 1 " reads as 1; an empty or all-blank part is not a number.
  size_t first = part.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  size_t last = part.find_last_not_of(' ');
  part = part.substr(first, last - first + 1);
  *negative = false;
  if (part[0] == '+' || part[0] == '-') {
    *negative = part[0] == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  // Leading zeros are dropped so that digit counts compare magnitudes: "02" and "2" both give "2",
  // "000" gives "0", and "-0" loses its sign.
  size_t nonzero = part.find_first_not_of('0');
  *digits = nonzero == std::string_view::npos ? std::string_view("0") : part.substr(nonzero);
  if (*digits == "0") *negative = false;
  return true;
}

// -1, 0 or 1 as a is below, equal to or above b.
int CompareNumbers(bool neg_a, std::string_view a, bool neg_b, std::string_view b) {
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  // Without leading zeros a longer digit string is the larger number; equal lengths compare
  // character by character, so "10" beats "9" on length.
  int magnitude = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : (a < b ? -1 : (a > b ? 1 : 0));
  return neg_a ? -magnitude : magnitude;
}

int16_t CompareParts(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 0;
  bool dot_a = a.find('.') != std::string_view::npos;
  bool dot_b = b.find('.') != std::string_view::npos;
  if (dot_a != dot_b) return -2;
  size_t ia = a.find('.');
  size_t ib = b.find('.');
  std::string_view head_a = a.substr(0, ia);
  std::string_view head_b = b.substr(0, ib);
  std::string_view tail_a = ia == std::string_view::npos ? std::string_view() : a.substr(ia + 1);
  std::string_view tail_b = ib == std::string_view::npos ? std::string_view() : b.substr(ib + 1);
  bool neg_a, neg_b;
  std::string_view digits_a, digits_b;
  if (!PartValue(head_a, &neg_a, &digits_a) || !PartValue(head_b, &neg_b, &digits_b)) return -2;
  int16_t tails = CompareParts(tail_a, tail_b);
  if (tails == -2) return -2;
  int heads = CompareNumbers(neg_a, digits_a, neg_b, digits_b);
  if (heads == 0) return tails;
  return heads < 0 ? 1 : -1;
}

}  // namespace

int16_t VersionCompare(const std::string& a, const std::string& b) { return CompareParts(a, b); }

void ReadAppVersion(const Host& host, const std::string& path, std::string* version, std::string* build) {
  *version = ReadIni(host, "APPLICATION", "VERSION", path, 100);
  if (IsBlank(*version)) *version = "0.0.0.0";
  *build = ReadIni(host, "APPLICATION", "Build", path, 100);
  if (IsBlank(*build)) *build = "0";
}

}  // namespace zefora
