// Key formation of the record manager.
//
// A key is the concatenation of its segments' bytes, each taken from the
// record at its 1-based position and length (bytes beyond the record's end
// count as NUL). Keys are ordered by their bytes. A segment whose ATTR has
// flag 32 compares without regard to case: its bytes are upper-cased (CP1252)
// in the stored form by which records are found and ordered, while the key
// handed back to the caller keeps the record's own bytes.
#pragma once

#include <string>
#include <string_view>

#include "recman_catalogue.h"

namespace zefora::recman {

// The key's bytes as they stand in the record.
std::string RecordKey(const KeyDef& key, std::string_view record);

// How many of the record's first bytes hold every segment of the key.
size_t KeyBytesInRecord(const KeyDef& key);

// The form in which the key is stored, compared and ordered.
std::string StoredKey(const KeyDef& key, std::string_view record);
// The same into *out (its buffer reused).
void StoredKeyInto(const KeyDef& key, std::string_view record, std::string* out);

// The stored form of a caller's key buffer: cut or NUL-completed to the key's
// length, case-insensitive segments upper-cased.
std::string SearchKey(const KeyDef& key, std::string_view key_buffer);

}  // namespace zefora::recman
