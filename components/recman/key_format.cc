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
      for (size_t i = 0; i < static_cast<size_t>(seg.length) && offset + i < bytes->size(); ++i) {
        (*bytes)[offset + i] = UpperCp1252((*bytes)[offset + i]);
      }
    }
    offset += seg.length;
  }
}

}  // namespace

std::string RecordKey(const KeyDef& key, std::string_view record) {
  std::string out;
  out.reserve(key.length);
  for (const SegmentDef& seg : key.segments) {
    size_t start = static_cast<size_t>(seg.position - 1);
    for (size_t i = 0; i < static_cast<size_t>(seg.length); ++i) {
      size_t at = start + i;
      out.push_back(at < record.size() ? record[at] : '\0');
    }
  }
  return out;
}

size_t KeyBytesInRecord(const KeyDef& key) {
  size_t end = 0;
  for (const SegmentDef& seg : key.segments) {
    end = std::max(end, static_cast<size_t>(seg.position - 1) + static_cast<size_t>(seg.length));
  }
  return end;
}

std::string StoredKey(const KeyDef& key, std::string_view record) {
  std::string out = RecordKey(key, record);
  FoldCaseInsensitiveSegments(key, &out);
  return out;
}

std::string SearchKey(const KeyDef& key, std::string_view key_buffer) {
  std::string out(key_buffer.substr(0, static_cast<size_t>(key.length)));
  out.resize(static_cast<size_t>(key.length), '\0');
  FoldCaseInsensitiveSegments(key, &out);
  return out;
}

}  // namespace zefora::recman
