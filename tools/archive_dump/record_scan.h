// RecordScan: the records of one archive file, one at a time, in the order
// of one of its keys, read through the record-manager component. The file is
// opened read-only and nothing is locked; only the current record is held,
// so a scan of any size takes the same memory.
//
//   RecordScan scan(component);
//   Status s = scan.Open(file);
//   for (bool more = scan.Seek(0, from); more; more = scan.Next()) {
//     ... scan.table(), scan.record(), scan.key() ...
//   }
//   if (!scan.status().ok()) ...   // a failure, not the end of the file
//
// Several tables may share one file: table() says which table the current
// record belongs to, and the caller skips the others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/recman_component.h"
#include "platform/status.h"

namespace zefora {

class RecordScan {
 public:
  explicit RecordScan(RecmanComponent* component) : component_(component) {}
  ~RecordScan();
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // Opens archive file `file` read-only. A file never created is an empty
  // file: Open answers Ok and every Seek finds nothing.
  Status Open(int16_t file);

  // Moves to the first record whose key `key_number` (0-based: 0 is key 1)
  // is at least `from` (all records when `from` is empty; a shorter text
  // stands for itself followed by NULs). False when there is none or the
  // read failed (see status()).
  bool Seek(int16_t key_number, std::string_view from);
  // The next record in the same key's order; false past the end or on a
  // failure.
  bool Next();
  // The record whose key `key_number` equals `key` (cut or NUL-completed to
  // the key's length); false when there is none or the read failed.
  bool Find(int16_t key_number, std::string_view key);

  // The current record: its bytes, the value of the key it was read by, its
  // table and its record position. Valid after a read that answered true.
  const std::string& record() const { return record_; }
  const std::string& key() const { return key_; }
  int16_t table() const { return table_; }
  uint32_t position() const { return position_; }

  // Ok, or why the last read failed (a status other than "not found" or
  // "end of file").
  const Status& status() const { return status_; }

 private:
  using Method = int16_t (RecmanComponent::*)(int16_t, std::string&, std::string&, int32_t&, std::string&, int16_t,
                                              int16_t);
  // Calls `method` with `code`; true with the record taken when it answers
  // 0, false for `quiet` (not found or end of file) and for a failure.
  bool Read(Method method, int16_t code, int16_t key_number, std::string_view key);
  void Close();

  RecmanComponent* component_;
  std::string block_;
  bool open_ = false;
  bool missing_ = false;  // the file was never created
  int16_t file_ = 0;
  int16_t key_number_ = 0;
  std::string data_;
  std::string key_buffer_;
  std::string record_;
  std::string key_;
  int16_t table_ = 0;
  uint32_t position_ = 0;
  Status status_;
};

// Which records of a table to read, by their key 1 (texts of key bytes,
// compared byte by byte): those that begin with `prefix`, are at least
// `from` and, cut to the length of `to`, at most `to` (so "0002" takes every
// key that begins with "0002"). An empty text sets no bound.
struct KeyRange {
  std::string prefix;
  std::string from;
  std::string to;
};

// Reads the records of `table` in archive file `file` that lie in `range`,
// in the order of key 1, and hands each to `visit`, which answers false to
// stop (the scan then answers Ok). The reason when the file cannot be read.
Status ScanTable(RecmanComponent* component, int16_t file, int16_t table, const KeyRange& range,
                 const std::function<bool(const RecordScan&)>& visit);

}  // namespace zefora
