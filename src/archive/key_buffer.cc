#include "archive/key_buffer.h"

#include "archive/record_areas.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {
constexpr int16_t kCaseInsensitiveSegment = 32;
}  // namespace

std::string CatalogueCode3(int value) { return FormatWithZeros(value, 3); }
std::string CatalogueCode2(int value) { return FormatWithZeros(value, 2); }

std::string PadKey(std::string_view key, int key_length) {
  size_t wanted = key_length > 0 ? static_cast<size_t>(key_length) : 0;
  std::string padded(key.substr(0, wanted));
  padded.resize(wanted, '\0');
  return padded;
}

int KeyLength(const Catalogue& catalogue, int16_t file_index, int16_t key_number) {
  int index = catalogue.FindDesKey(CatalogueCode3(file_index) + CatalogueCode2(key_number) + "00");
  return index == 0 ? 0 : catalogue.data().g_aDesKey[static_cast<size_t>(index)].LenKey;
}

void UpperKeySegments(const Catalogue& catalogue, int16_t file_index, int16_t key_number, std::string* key) {
  const std::string prefix = CatalogueCode3(file_index) + CatalogueCode2(key_number);
  int first = catalogue.FindDesSeg(prefix + "01");
  if (first == 0) return;
  const std::vector<DesSeg>& segments = catalogue.data().g_aDesSeg;
  size_t start = 0;
  for (size_t i = static_cast<size_t>(first); i < segments.size(); ++i) {
    const DesSeg& seg = segments[i];
    if (seg.Code.compare(0, prefix.size(), prefix) != 0) break;
    size_t length = seg.LEN > 0 ? static_cast<size_t>(seg.LEN) : 0;
    if ((seg.ATTR & kCaseInsensitiveSegment) != 0) {
      for (size_t j = start; j < start + length && j < key->size(); ++j) (*key)[j] = UpperCp1252((*key)[j]);
    }
    start += length;
  }
}

}  // namespace zefora
