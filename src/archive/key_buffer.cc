/*
 * Builds the key buffer of a record operation from the catalogue. PadKey fits a key value to its
 * length. KeyLength and UpperKeySegments find the key's entry and its first segment by code: the
 * file in three digits, the key in two, then "00" or "01". From there they walk the consecutive
 * segments while the code prefix matches. TextKeySegments scans every segment of a file. KeyShapes
 * keeps these answers per file and key. It drops them all when the catalogue data is another
 * object or its key or segment count changes, and falls back to the free functions for numbers it
 * cannot index.
 */
#include "archive/key_buffer.h"

#include "archive/record_areas.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {
// The bit of a segment's ATTR that marks a case-insensitive segment.
constexpr int16_t kCaseInsensitiveSegment = 32;
}  // namespace

std::string CatalogueCode3(int value) { return FormatWithZeros(value, 3); }
std::string CatalogueCode2(int value) { return FormatWithZeros(value, 2); }

std::string PadKey(std::string_view key, int key_length) {
  // A key length of zero or below gives an empty buffer.
  size_t wanted = key_length > 0 ? static_cast<size_t>(key_length) : 0;
  std::string padded(key.substr(0, wanted));
  // "AB" with a key length of 5 becomes 'A','B' and three NULs.
  padded.resize(wanted, '\0');
  return padded;
}

int KeyLength(const Catalogue& catalogue, int16_t file_index, int16_t key_number) {
  // File 1, key 2 is looked up as "001" + "02" + "00"; a found index of 0 is taken as no entry,
  // giving length 0.
  int index = catalogue.FindDesKey(CatalogueCode3(file_index) + CatalogueCode2(key_number) + "00");
  return index == 0 ? 0 : catalogue.data().g_aDesKey[static_cast<size_t>(index)].LenKey;
}

void UpperKeySegments(const Catalogue& catalogue, int16_t file_index, int16_t key_number, std::string* key) {
  const std::string prefix = CatalogueCode3(file_index) + CatalogueCode2(key_number);
  int first = catalogue.FindDesSeg(prefix + "01");
  // Without segment 01 the key is left as it is.
  if (first == 0) return;
  const std::vector<DesSeg>& segments = catalogue.data().g_aDesSeg;
  size_t start = 0;
  for (size_t i = static_cast<size_t>(first); i < segments.size(); ++i) {
    const DesSeg& seg = segments[i];
    if (seg.Code.compare(0, prefix.size(), prefix) != 0) break;
    // A segment with LEN of zero or below is counted as 0 characters, so it neither moves the
    // following parts nor upper-cases anything.
    size_t length = seg.LEN > 0 ? static_cast<size_t>(seg.LEN) : 0;
    if ((seg.ATTR & kCaseInsensitiveSegment) != 0) {
      for (size_t j = start; j < start + length && j < key->size(); ++j) (*key)[j] = UpperCp1252((*key)[j]);
    }
    start += length;
  }
}

std::vector<SegmentPlace> TextKeySegments(const Catalogue& catalogue, int16_t file_index) {
  constexpr int16_t kTextSegment = 0;
  const std::string file = CatalogueCode3(file_index);
  std::vector<SegmentPlace> places;
  for (const DesSeg& seg : catalogue.data().g_aDesSeg) {
    // The prefix is only the three-digit file code, so segments of every key of the file are
    // gathered.
    if (seg.TYPE != kTextSegment || seg.LEN <= 0 || seg.Code.compare(0, file.size(), file) != 0) continue;
    places.push_back(SegmentPlace{seg.POS, seg.LEN});
  }
  return places;
}

KeyShapes::File* KeyShapes::FileOf(const Catalogue& catalogue, int16_t file_index) {
  if (file_index < 0 || file_index >= kFiles) return nullptr;
  const CatalogueData& data = catalogue.data();
  // Any change of catalogue object or entry count clears every file's cached answers, because
  // those answers may now differ.
  if (&data != data_ || data.g_aDesKey.size() != key_entries_ || data.g_aDesSeg.size() != segment_entries_) {
    files_.clear();
    data_ = &data;
    key_entries_ = data.g_aDesKey.size();
    segment_entries_ = data.g_aDesSeg.size();
  }
  const size_t slot = static_cast<size_t>(file_index);
  // The table grows on demand up to the highest file asked for.
  if (slot >= files_.size()) files_.resize(slot + 1);
  return &files_[slot];
}

const KeyShapes::Key* KeyShapes::KeyOf(const Catalogue& catalogue, int16_t file_index, int16_t key_number) {
  if (key_number < 0 || key_number >= kKeys) return nullptr;
  File* file = FileOf(catalogue, file_index);
  if (file == nullptr) return nullptr;
  const size_t slot = static_cast<size_t>(key_number);
  if (slot >= file->keys.size()) file->keys.resize(slot + 1);
  Key& key = file->keys[slot];
  if (key.known) return &key;
  key.length = zefora::KeyLength(catalogue, file_index, key_number);
  const std::string prefix = CatalogueCode3(file_index) + CatalogueCode2(key_number);
  const std::vector<DesSeg>& segments = catalogue.data().g_aDesSeg;
  size_t start = 0;
  // The i != 0 test stops at once when segment 01 is not found.
  for (size_t i = static_cast<size_t>(catalogue.FindDesSeg(prefix + "01")); i != 0 && i < segments.size(); ++i) {
    const DesSeg& seg = segments[i];
    if (seg.Code.compare(0, prefix.size(), prefix) != 0) break;
    const size_t length = seg.LEN > 0 ? static_cast<size_t>(seg.LEN) : 0;
    // Only parts with a nonzero length are stored, so the walk at upper-casing time skips empty
    // segments.
    if ((seg.ATTR & kCaseInsensitiveSegment) != 0 && length > 0) key.upper.emplace_back(start, length);
    start += length;
  }
  key.known = true;
  return &key;
}

int KeyShapes::KeyLength(const Catalogue& catalogue, int16_t file_index, int16_t key_number) {
  const Key* key = KeyOf(catalogue, file_index, key_number);
  // Key numbers outside 0-99 and file indexes outside 0-999 are answered by the free function on
  // every call.
  return key == nullptr ? zefora::KeyLength(catalogue, file_index, key_number) : key->length;
}

void KeyShapes::UpperKeySegments(const Catalogue& catalogue, int16_t file_index, int16_t key_number,
                                 std::string* key) {
  const Key* shape = KeyOf(catalogue, file_index, key_number);
  if (shape == nullptr) {
    zefora::UpperKeySegments(catalogue, file_index, key_number, key);
    return;
  }
  for (const auto& [start, length] : shape->upper) {
    // The stored parts are cut at the end of *key, as in the free function.
    for (size_t j = start; j < start + length && j < key->size(); ++j) (*key)[j] = UpperCp1252((*key)[j]);
  }
}

const std::vector<SegmentPlace>& KeyShapes::TextKeySegments(const Catalogue& catalogue, int16_t file_index) {
  File* file = FileOf(catalogue, file_index);
  if (file == nullptr) {
    // A number the codes cannot write: worked out on every call.
    uncached_ = zefora::TextKeySegments(catalogue, file_index);
    // The reference reads uncached_, which the next call with such a number overwrites.
    return uncached_;
  }
  if (!file->segments_known) {
    // Worked out once per file, until the cache is cleared by a catalogue change.
    file->text_segments = zefora::TextKeySegments(catalogue, file_index);
    file->segments_known = true;
  }
  return file->text_segments;
}

}  // namespace zefora
