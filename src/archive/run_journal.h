// The run journal: what a run changed in the archive files, so that the run
// can be taken back (zefora-archive undo).
//
// The record manager writes it (RecmanComponent::SetJournalRun): for every
// record of a permanent archive file of the working archive number that a
// unit of work inserted, updated or deleted, one entry with the record's
// file (catalogue index), position, its bytes and table number before the
// run touched it (none for a record the run inserted) and after the run's
// last write (none for a record the run deleted). The entries of one unit
// are stored, in the unit's own transaction, as one chunk: they are
// committed with the writes they describe or not at all.
//
// A record the run inserted is kept by the length and a 64-bit hash of its
// bytes (FNV-1a) only: nothing of it needs putting back, and whether it is
// still as the run left it is told by those. That keeps the journal of an
// import, which mostly adds records, small.
//
// Header-only: the component (components/recman) and the program's tools
// share it. A chunk is a sequence of entries; chunks of one run concatenate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefora {

struct JournalEntry {
  int16_t file_index = 0;
  uint32_t position = 0;
  bool had_before = false;   // false: the run inserted the record
  int16_t before_ilin = 0;
  std::string before;
  bool has_after = false;    // false: the run deleted the record
  int16_t after_ilin = 0;
  std::string after;         // empty when only its hash is kept
  // The length and hash of `after` (JournalHash), kept in its place for a
  // record the run inserted.
  bool after_hashed = false;
  uint32_t after_length = 0;
  uint64_t after_hash = 0;

  // Whether `bytes` are the record as the run left it.
  bool LeftAs(const std::string& bytes) const;
};

// FNV-1a, 64 bits.
inline uint64_t JournalHash(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

inline bool JournalEntry::LeftAs(const std::string& bytes) const {
  if (!after_hashed) return bytes == after;
  return bytes.size() == after_length && JournalHash(bytes) == after_hash;
}

namespace journal_detail {

inline void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline bool GetU32(const std::string& in, size_t* at, uint32_t* v) {
  if (*at > in.size() || in.size() - *at < 4) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(in[*at + i])) << (8 * i);
  *at += 4;
  return true;
}

// An image: a flag (0 none, 1 bytes, 2 length and hash), then the table
// number and the bytes (or the length and the hash).
constexpr char kNoImage = 0, kBytes = 1, kHashed = 2;

inline void PutImage(std::string* out, bool present, int16_t ilin, const std::string& bytes, bool hashed) {
  out->push_back(!present ? kNoImage : hashed ? kHashed : kBytes);
  if (!present) return;
  PutU32(out, static_cast<uint16_t>(ilin));
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  if (!hashed) {
    out->append(bytes);
    return;
  }
  const uint64_t hash = JournalHash(bytes);
  PutU32(out, static_cast<uint32_t>(hash));
  PutU32(out, static_cast<uint32_t>(hash >> 32));
}

// An image kept by its length and hash only, taken before.
inline void PutHashedImage(std::string* out, int16_t ilin, uint32_t length, uint64_t hash) {
  out->push_back(kHashed);
  PutU32(out, static_cast<uint16_t>(ilin));
  PutU32(out, length);
  PutU32(out, static_cast<uint32_t>(hash));
  PutU32(out, static_cast<uint32_t>(hash >> 32));
}

inline bool GetImage(const std::string& in, size_t* at, bool* present, int16_t* ilin, std::string* bytes,
                     bool* hashed = nullptr, uint32_t* length = nullptr, uint64_t* hash = nullptr) {
  if (*at >= in.size()) return false;
  char flag = in[(*at)++];
  if (flag != kNoImage && flag != kBytes && !(flag == kHashed && hashed != nullptr)) return false;
  *present = flag != kNoImage;
  if (hashed != nullptr) *hashed = flag == kHashed;
  bytes->clear();
  *ilin = 0;
  if (!*present) return true;
  uint32_t table = 0, size = 0;
  if (!GetU32(in, at, &table) || !GetU32(in, at, &size)) return false;
  *ilin = static_cast<int16_t>(table);
  if (flag == kHashed) {
    uint32_t low = 0, high = 0;
    if (!GetU32(in, at, &low) || !GetU32(in, at, &high)) return false;
    *length = size;
    *hash = static_cast<uint64_t>(high) << 32 | low;
    return true;
  }
  if (in.size() - *at < size) return false;
  bytes->assign(in, *at, size);
  *at += size;
  return true;
}

}  // namespace journal_detail

// Appends the encoded `entry` to `out`. The state after a record the run
// inserted is kept by its length and hash: those of `after`, or the ones the
// entry holds already (after_hashed) in place of the bytes.
inline void EncodeJournalEntry(const JournalEntry& entry, std::string* out) {
  journal_detail::PutU32(out, static_cast<uint16_t>(entry.file_index));
  journal_detail::PutU32(out, entry.position);
  journal_detail::PutImage(out, entry.had_before, entry.before_ilin, entry.before, false);
  if (entry.has_after && entry.after_hashed) {
    journal_detail::PutHashedImage(out, entry.after_ilin, entry.after_length, entry.after_hash);
    return;
  }
  journal_detail::PutImage(out, entry.has_after, entry.after_ilin, entry.after, !entry.had_before);
}

// Keeps `bytes` in `entry` as the state after the write by their length and
// hash only (a record the run inserted: nothing of it needs putting back).
inline void KeepAfterHashed(JournalEntry* entry, std::string_view bytes) {
  entry->after.clear();
  entry->after_hashed = true;
  entry->after_length = static_cast<uint32_t>(bytes.size());
  entry->after_hash = JournalHash(bytes);
}

// Decodes every entry of `chunks` (chunks one after the other) in their
// order; false when the bytes are not a journal.
inline bool DecodeJournal(const std::string& chunks, std::vector<JournalEntry>* entries) {
  entries->clear();
  size_t at = 0;
  while (at < chunks.size()) {
    JournalEntry e;
    uint32_t file = 0;
    if (!journal_detail::GetU32(chunks, &at, &file) || !journal_detail::GetU32(chunks, &at, &e.position)) return false;
    e.file_index = static_cast<int16_t>(file);
    if (!journal_detail::GetImage(chunks, &at, &e.had_before, &e.before_ilin, &e.before)) return false;
    if (!journal_detail::GetImage(chunks, &at, &e.has_after, &e.after_ilin, &e.after, &e.after_hashed,
                                  &e.after_length, &e.after_hash)) {
      return false;
    }
    entries->push_back(std::move(e));
  }
  return true;
}

// Folds entries of the same record (file and position) into one, in the
// order of each record's first entry: the state before the first, the
// state after the last. A record inserted and deleted again leaves an
// entry with neither.
// Entries taken by value: a caller done with its entries moves them in, and
// nothing of them is copied.
inline std::vector<JournalEntry> CoalesceJournal(std::vector<JournalEntry> entries) {
  std::vector<JournalEntry> out;
  out.reserve(entries.size());
  std::map<std::pair<int16_t, uint32_t>, size_t> where;
  for (JournalEntry& e : entries) {
    auto [it, fresh] = where.emplace(std::make_pair(e.file_index, e.position), out.size());
    if (fresh) {
      out.push_back(std::move(e));
      continue;
    }
    JournalEntry& first = out[it->second];
    first.has_after = e.has_after;
    first.after_ilin = e.after_ilin;
    first.after = std::move(e.after);
    first.after_hashed = e.after_hashed;
    first.after_length = e.after_length;
    first.after_hash = e.after_hash;
  }
  return out;
}

}  // namespace zefora
