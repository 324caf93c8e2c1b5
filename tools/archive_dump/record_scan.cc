/*
 * Reads the records of one archive file through a RecmanComponent, one call per record. Open gets
 * a read-only position block, Seek or Find reads a first record by a key, and Next reads on from
 * the key of the record last read. Read is the single path that fills the buffers and takes the
 * record, key, table and position. status_ keeps only real failures, so the end of the file reads
 * as false with an Ok status, and ScanTable drives one scan over a key range of one table.
 */
#include "archive_dump/record_scan.h"

#include <algorithm>
#include <string>

namespace zefora {
namespace {

// Operation codes handed to the record manager with each call.
constexpr int16_t kReadOnly = -2;
constexpr int16_t kGetEqual = 5;
constexpr int16_t kGetNext = 6;
constexpr int16_t kGetGreaterOrEqual = 9;
constexpr int16_t kGetFirst = 12;
constexpr int16_t kClose = 1;
// The largest record and key the record manager hands back.
constexpr size_t kDataBufferSize = 4096;
constexpr size_t kKeyBufferSize = 255;


}  // namespace

RecordScan::~RecordScan() { Close(); }

void RecordScan::Close() {
  if (!open_) return;
  std::string no_data, no_key;
  int32_t zero = 0;
  // Empty buffers are enough for a close. Dropping open_ makes a second Close, such as the
  // destructor's, do nothing.
  component_->MyBtrCall_Close(kClose, block_, no_data, zero, no_key, 0, 0);
  open_ = false;
}

Status RecordScan::Open(int16_t file) {
  // A scan reopened on another file first closes the one it holds.
  Close();
  file_ = file;
  missing_ = false;
  status_ = Status::Ok();
  if (component_ == nullptr) return status_ = Status::Invalid("no record manager");
  int16_t status = component_->MyBtrCall_OpenExt(file, kReadOnly, block_);
  // open_ stays false here, so every later Read answers false while the status stays Ok.
  if (status == recman_status::kFileNotFound) {
    missing_ = true;
    return status_;
  }
  if (status != recman_status::kOk) {
    return status_ = Status::IoError("open of archive file " + std::to_string(file) + ": status " +
                                     std::to_string(status) + " " + component_->TextERRORSQL());
  }
  open_ = true;
  return status_;
}

bool RecordScan::Read(Method method, int16_t code, int16_t key_number, std::string_view key) {
  if (!open_) return false;
  data_.assign(kDataBufferSize, '\0');
  int32_t length = static_cast<int32_t>(data_.size());
  key_buffer_.assign(kKeyBufferSize, '\0');
  // The key is cut to 255 bytes and the rest is left NUL, so "0002" goes in as "0002" followed by
  // 251 NULs.
  key_buffer_.replace(0, std::min(key.size(), kKeyBufferSize), key.substr(0, kKeyBufferSize));
  // length goes in as the buffer's size and comes back as the record's length.
  int16_t status = (component_->*method)(code, block_, data_, length, key_buffer_,
                                         static_cast<int16_t>(key_buffer_.size()), key_number);
  if (status == recman_status::kOk) {
    // A negative length is taken as no bytes.
    record_.assign(data_, 0, static_cast<size_t>(std::max<int32_t>(0, length)));
    // The whole NUL-filled key buffer is kept, because Next hands it back to position itself after
    // this record.
    key_ = key_buffer_;
    table_ = component_->LastRecordIlin();
    position_ = RecordPositionOf(block_);
    return true;
  }
  // Not found and end of file end a read without touching status_.
  if (status != recman_status::kKeyNotFound && status != recman_status::kEndOfFile) {
    status_ = Status::IoError("reading archive file " + std::to_string(file_) + ": status " + std::to_string(status) +
                              " " + component_->TextERRORSQL());
  }
  return false;
}

bool RecordScan::Seek(int16_t key_number, std::string_view from) {
  // Kept so that Next goes on in the same key's order.
  key_number_ = key_number;
  if (from.empty()) return Read(&RecmanComponent::MyBtrCall_GetFirst, kGetFirst, key_number, "");
  return Read(&RecmanComponent::MyBtrCall_GetGreaterOrEqual, kGetGreaterOrEqual, key_number, from);
}

bool RecordScan::Next() { return Read(&RecmanComponent::MyBtrCall_GetNext, kGetNext, key_number_, key_); }

bool RecordScan::Find(int16_t key_number, std::string_view key) {
  key_number_ = key_number;
  return Read(&RecmanComponent::MyBtrCall_GetEqual, kGetEqual, key_number, key);
}

Status ScanTable(RecmanComponent* component, int16_t file, int16_t table, const KeyRange& range,
                 const std::function<bool(const RecordScan&)>& visit) {
  RecordScan scan(component);
  Status s = scan.Open(file);
  if (!s.ok()) return s;
  // The start is the later of from and prefix. With prefix "0002", a from of "0001" starts at
  // "0002", while a from of "00025" starts at "00025".
  const std::string& start = range.from.compare(range.prefix) > 0 ? range.from : range.prefix;
  for (bool more = scan.Seek(0, start); more; more = scan.Next()) {
    const std::string& key = scan.key();
    // Keys in order keep every key with the prefix together, so the first key that lacks it ends
    // the scan.
    if (key.compare(0, range.prefix.size(), range.prefix) != 0) break;
    // Only the first to.size() bytes are compared: with to "0002", "00029" still passes and "0003"
    // stops the scan.
    if (!range.to.empty() && key.compare(0, range.to.size(), range.to) > 0) break;
    // Records of other tables in the same file are skipped, and they do not stop the scan.
    if (scan.table() == table && !visit(scan)) return Status::Ok();
  }
  // Ok at the end of the range or the file; otherwise the failure of the last read.
  return scan.status();
}

}  // namespace zefora
