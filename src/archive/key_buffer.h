// The key buffer of a record operation: the key value fitted to the key's
// length, and the case of the key found.
//
// A key of file F is described in the catalogue by its key entry (code F in
// three digits, the key number in two, "00"), whose LenKey is the key length
// K, and by its segments (codes F, key number, segment number), consecutive
// in g_aDesSeg and in segment order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/catalogue.h"

namespace zefora {

// The key value cut to `key_length` characters or completed with NULs to it
// (never with blanks: a NUL sorts before every character).
std::string PadKey(std::string_view key, int key_length);

// K: the length of key `key_number` of file `file_index`; 0 when the
// catalogue does not describe it.
int KeyLength(const Catalogue& catalogue, int16_t file_index, int16_t key_number);

// Upper-cases, in *key, the part of every segment of key `key_number` of file
// `file_index` whose ATTR has flag 32 (a segment compared without regard to
// case). The parts follow one another from the first character of the key,
// each as long as its segment; a part beyond the end of *key is cut.
void UpperKeySegments(const Catalogue& catalogue, int16_t file_index, int16_t key_number, std::string* key);

// "001", "045": a file index or table number as the catalogue codes write it.
std::string CatalogueCode3(int value);
// "01": a key or segment number as the catalogue codes write it.
std::string CatalogueCode2(int value);

// Where a key segment lies in a record: its POS (from 1) and LEN.
struct SegmentPlace {
  int pos = 0;
  int len = 0;
};

// The text key segments of file `file_index` (TYPE 0, LEN above 0, all
// keys), in catalogue order: what BlankKeySegments blanks.
std::vector<SegmentPlace> TextKeySegments(const Catalogue& catalogue, int16_t file_index);

// What a record operation looks up in the catalogue by code on every call,
// worked out once for each file and key and then read from a table: the key
// length (KeyLength), the parts upper-cased (UpperKeySegments) and the text
// key segments (TextKeySegments). Each answer is the same as the free
// function's. A catalogue load only appends entries (and copies the rest as
// they were), so the answers are kept until the catalogue holds more keys
// or segments, or is another catalogue.
class KeyShapes {
 public:
  int KeyLength(const Catalogue& catalogue, int16_t file_index, int16_t key_number);
  void UpperKeySegments(const Catalogue& catalogue, int16_t file_index, int16_t key_number, std::string* key);
  const std::vector<SegmentPlace>& TextKeySegments(const Catalogue& catalogue, int16_t file_index);

 private:
  // File and key numbers that the codes write in three and two digits.
  static constexpr int kFiles = 1000;
  static constexpr int kKeys = 100;
  struct Key {
    bool known = false;
    int length = 0;
    // The parts upper-cased: [start, start + length) of the key.
    std::vector<std::pair<size_t, size_t>> upper;
  };
  struct File {
    bool segments_known = false;
    std::vector<SegmentPlace> text_segments;
    std::vector<Key> keys;
  };
  // The entry of a file and key, worked out when first asked; null for a
  // number the codes cannot write.
  const Key* KeyOf(const Catalogue& catalogue, int16_t file_index, int16_t key_number);
  File* FileOf(const Catalogue& catalogue, int16_t file_index);

  const CatalogueData* data_ = nullptr;
  size_t key_entries_ = 0;
  size_t segment_entries_ = 0;
  std::vector<File> files_;
  std::vector<SegmentPlace> uncached_;
};

}  // namespace zefora
