// The four input files: their names and input tables, the check made before
// any of them is imported (CheckInputFile), and the reading of their
// fixed-length records.
//
// An input file is a regular file holding a sequence of records of L bytes,
// each followed by CR LF; L is the record length the catalogue gives the
// file's input table. Its length is a whole multiple of L+2, or such a
// multiple plus one last byte 26 (the old end-of-file mark). Its text is
// CP1252, one byte a character.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "env/messages.h"
#include "platform/host.h"
#include "platform/sequential_file.h"
#include "run/run_progress.h"

namespace zefora {

struct InputFileKind {
  const char* name;     // the file's name, without extension
  int16_t input_table;  // the table whose area receives its records
};

// In import order.
inline constexpr std::array<InputFileKind, 4> kInputFiles = {{
    {"CU-ANA", 801},
    {"PERC-ANA", 802},
    {"CU-AUT", 803},
    {"CU-PRO", 804},
}};

// Message numbers of the check.
inline constexpr int32_t kMsgInputFileHasExtension = 113;
inline constexpr int32_t kMsgInputFileBadLength = 95147;

// The byte that may end an input file after its last record.
inline constexpr char kEndOfFileMark = 26;

// True when `a` comes before `b` in a Windows folder listing: names
// compared by their upper-cased characters' code points (CP1252 texts).
bool WindowsNameLess(const std::string& a, const std::string& b);

// The name (CP1252) of the first file of the folder `windows_folder` that
// matches `name` followed by ".*" (the name itself, or the name, a period
// and anything), in the order Windows lists a folder; nullopt when none
// does or the folder cannot be read. Folders are not files: a folder
// CU-PRO.OLD beside the inputs matches nothing.
std::optional<std::string> FirstMatchingFile(const Host& host, const std::string& windows_folder,
                                             const std::string& name);

// What CheckInputFile may take as known about the files.
struct InputCheckOptions {
  // The files are CP1252 even where their bytes also read as UTF-8.
  bool cp1252_known = false;
  // Asked between the pieces of a file read: true when the run is to stop
  // (a stop signal). The check then ends at once and refuses nothing.
  // Unset: never.
  std::function<bool()> stopping;
};

// CheckInputFile: with `drive` ("C"), `folder` ("\IMPORT\") and `name`
// ("CU-ANA"), the first file matching name.*:
//  - none: nothing changes;
//  - one with an extension: *error_flag = 1, message 113 with `name`;
//  - otherwise the file `name` is refused (*error_flag = 1) when it
//    - is a symbolic link to nothing, or not a regular file (a FIFO, a
//      device such as /dev/zero, a socket);
//    - is not a whole number of records of `record_size` (L+2) bytes, or
//      that plus a last byte 26: message 95147 with `name`;
//    - has a record that does not end with CR LF (a line a byte short and a
//      later one a byte long keep the length right but shift every line in
//      between): message 95147 with `name`;
//    - holds nothing but NUL bytes;
//    - holds valid UTF-8 with at least one multi-byte character, unless
//      options.cp1252_known.
//  Of a refused file *detail receives (when not null) the run's own account
//  in UTF-8, one line without line end: the file, what is wrong, where (line
//  and byte offset), what was expected and found, and the likely cause.
//  A file that cannot be read here is left to the import, which reports it;
//  so is a file whose reading options.stopping cut short.
//  When the check read the whole file, *identity (when not null) receives
//  the file's identity as IdentifyInputFile (run_progress.h) gives it, from
//  the same reading; otherwise it is left as it is.
void CheckInputFile(const Host& host, MessageService* messages, const std::string& drive, const std::string& folder,
                    const std::string& name, int16_t record_size, int16_t* error_flag,
                    const InputCheckOptions& options = {}, std::string* detail = nullptr,
                    InputIdentity* identity = nullptr);

// Reads the records of one input file: L+2 bytes at a time; a read that
// cannot fill them ends the file (the end-of-file mark, or a cut last
// record, is not processed). NUL bytes of a record read as blanks.
class InputRecordReader {
 public:
  // Opens the file at host path `path`; `record_size` is L+2.
  Status Open(Env* env, const std::string& path, int record_size);
  // The next record's first L bytes into *record; false at the end of the
  // file or when reading fails (status()).
  bool Next(std::string* record);
  // Opens the file again so that the next record read is number `line`
  // (from 1): the lines after it are read once more.
  Status GoBackTo(uint64_t line);
  // Reads ahead, without consuming them, until `count` records after the
  // last one Next gave are at hand or the file ends; how many are. Next
  // then gives them first. A read that fails here is answered by the Next
  // that reaches it. At most `count` records are kept.
  size_t LookAhead(size_t count);
  // Record `i` (from 0) of those at hand after the last one Next gave, as
  // read: L bytes and the line end, NULs kept.
  const std::string& AheadRaw(size_t i) const { return ahead_[i]; }

  // The last record's bytes as read: L bytes and the line end, NULs kept.
  const std::string& raw() const { return buffer_; }
  uint64_t bytes_read() const { return bytes_read_; }
  uint64_t file_size() const { return file_size_; }
  // True when the record last read is the last whole record of the file
  // as opened (at most an end-of-file mark follows it).
  bool AtLastRecord() const { return bytes_read_ + static_cast<uint64_t>(record_size_) > file_size_; }
  const Status& status() const { return status_; }

 private:
  std::unique_ptr<SequentialFile> file_;
  Env* env_ = nullptr;
  std::string path_;
  int record_size_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t file_size_ = 0;
  std::string buffer_;
  Status status_;
  // Records read ahead, and how the reading after them ended (when it did).
  std::deque<std::string> ahead_;
  bool ahead_ended_ = false;
  Status ahead_status_;
  // Reads one record into *record: false at the end or on a failure (*why).
  bool ReadRecord(std::string* record, Status* why);
};

}  // namespace zefora
