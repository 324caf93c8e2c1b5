/*
 * Builds key bytes from records and from callers' key buffers. RecordKeyInto copies each segment
 * from its 1-based position and pads with NULs wherever the record ends early. StoredKeyInto and
 * SearchKey then upper-case the case-insensitive segments, so stored and searched forms compare
 * byte for byte.
 */
#include "key_format.h"

#include <algorithm>

#include "platform/cp1252.h"

namespace zefora::recman {
namespace {

// Upper-cases the case-insensitive segments of a key laid out as `key`.
void FoldCaseInsensitiveSegments(const KeyDef& key, std::string* bytes) {
  size_t offset = 0;
  for (const SegmentDef& seg : key.segments) {
    if ((seg.attributes & kAttrCaseInsensitive) != 0) {
      // The size check stops folding where the buffer ends, so a segment lying past a shorter
      // buffer is left alone.
      for (size_t i = 0; i < static_cast<size_t>(seg.length) && offset + i < bytes->size(); ++i) {
        (*bytes)[offset + i] = UpperCp1252((*bytes)[offset + i]);
      }
    }
    offset += seg.length;
  }
}

}  // namespace

namespace {

// The key's bytes as they stand in the record, into *out.
void RecordKeyInto(const KeyDef& key, std::string_view record, std::string* out) {
  out->clear();
  out->reserve(static_cast<size_t>(key.length));
  for (const SegmentDef& seg : key.segments) {
    const size_t start = static_cast<size_t>(seg.position - 1);
    const size_t length = static_cast<size_t>(seg.length);
    // Example: for position 5, length 4 and a 6-byte record, start is 4 and present is 2, then 2
    // NULs follow; a start past the end gives 4 NULs.
    const size_t present = start < record.size() ? std::min(length, record.size() - start) : 0;
    out->append(record.data() + (present != 0 ? start : 0), present);
    out->append(length - present, '\0');
  }
}

}  // namespace

std::string RecordKey(const KeyDef& key, std::string_view record) {
  std::string out;
  RecordKeyInto(key, record, &out);
  return out;
}

size_t KeyBytesInRecord(const KeyDef& key) {
  size_t end = 0;
  for (const SegmentDef& seg : key.segments) {
    // This is the furthest segment end, not the sum: segments at 1 with length 3 and at 10 with
    // length 2 give 11.
    end = std::max(end, static_cast<size_t>(seg.position - 1) + static_cast<size_t>(seg.length));
  }
  return end;
}

std::string StoredKey(const KeyDef& key, std::string_view record) {
  std::string out;
  StoredKeyInto(key, record, &out);
  return out;
}

void StoredKeyInto(const KeyDef& key, std::string_view record, std::string* out) {
  RecordKeyInto(key, record, out);
  FoldCaseInsensitiveSegments(key, out);
}

std::string SearchKey(const KeyDef& key, std::string_view key_buffer) {
  std::string out(key_buffer.substr(0, static_cast<size_t>(key.length)));
  out.resize(static_cast<size_t>(key.length), '\0');
  FoldCaseInsensitiveSegments(key, &out);
  return out;
}

}  // namespace zefora::recman
