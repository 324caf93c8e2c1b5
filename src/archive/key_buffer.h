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

}  // namespace zefora
