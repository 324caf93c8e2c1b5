#include "run/input_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/viru32.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "run/program_settings.h"

namespace zefora {
namespace {

// Unicode code point of a CP1252 character.
uint32_t CodePoint(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b < 0x80 || b >= 0xA0) return b;
  std::string utf8 = Cp1252ToUtf8(std::string_view(&c, 1));
  uint32_t cp = 0;
  if (utf8.size() == 3) {
    cp = (static_cast<uint32_t>(utf8[0] & 0x0F) << 12) | (static_cast<uint32_t>(utf8[1] & 0x3F) << 6) |
         static_cast<uint32_t>(utf8[2] & 0x3F);
  } else if (utf8.size() == 2) {
    cp = (static_cast<uint32_t>(utf8[0] & 0x1F) << 6) | static_cast<uint32_t>(utf8[1] & 0x3F);
  } else {
    cp = b;
  }
  return cp;
}

bool MatchesNameStar(const std::string& entry, const std::string& name) {
  std::string upper_entry = UpperCp1252(entry);
  std::string upper_name = UpperCp1252(name);
  if (upper_entry == upper_name) return true;
  return upper_entry.size() > upper_name.size() && upper_entry.compare(0, upper_name.size(), upper_name) == 0 &&
         upper_entry[upper_name.size()] == '.';
}

}  // namespace

bool WindowsNameLess(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint32_t ca = CodePoint(UpperCp1252(a[i]));
    uint32_t cb = CodePoint(UpperCp1252(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

std::optional<std::string> FirstMatchingFile(const Host& host, const std::string& windows_folder,
                                             const std::string& name) {
  std::string host_folder;
  if (!host.drives->ToHostPath(windows_folder, &host_folder).ok()) return std::nullopt;
  std::vector<std::string> entries;
  if (!host.env->ListDir(host_folder, &entries).ok()) return std::nullopt;
  std::optional<std::string> first;
  for (const std::string& utf8 : entries) {
    std::string entry;
    if (!Utf8ToCp1252(utf8, &entry)) continue;  // a name the suite could not hold
    if (!MatchesNameStar(entry, name)) continue;
    FileInfo info;
    if (host.env->GetFileInfo(host_folder + "/" + utf8, &info).ok() && info.is_directory) continue;
    if (!first || WindowsNameLess(entry, *first)) first = entry;
  }
  return first;
}

namespace {

constexpr size_t kScanChunk = 64 * 1024;

// What one pass over an input file found.
struct FileScan {
  uint64_t size = 0;
  bool all_nul = true;
  bool utf8_valid = true;
  bool utf8_multibyte = false;
  uint64_t first_multibyte = 0;  // byte offset of the first multi-byte character
  bool misframed = false;        // a whole record does not end with CR LF
  uint64_t bad_record = 0;       // the first such record, from 0
  char last = 0;                 // the last byte
  InputHash hash;                // of every byte read
};

// Follows UTF-8 one byte at a time: *need is the count of continuation
// bytes still owed by the character in hand.
void TrackUtf8(unsigned char b, uint64_t offset, int* need, FileScan* scan) {
  if (!scan->utf8_valid) return;
  if (*need > 0) {
    if ((b & 0xC0) != 0x80) scan->utf8_valid = false;
    --*need;
    return;
  }
  if (b < 0x80) return;
  if (b >= 0xC2 && b <= 0xDF) {
    *need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    *need = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    *need = 3;
  } else {
    scan->utf8_valid = false;
    return;
  }
  if (!scan->utf8_multibyte) scan->first_multibyte = offset;
  scan->utf8_multibyte = true;
}

// True when no byte of `bytes` is above 127.
bool IsAscii(std::string_view bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t eight;
    std::memcpy(&eight, bytes.data() + i, 8);
    if ((eight & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

// Marks the scan misframed at the first record end, among the bytes of
// `chunk` (which begin at file offset `offset`) that lie within the first
// `whole_bytes`, that is not CR LF.
void CheckRecordEnds(std::string_view chunk, uint64_t offset, uint64_t record_size, uint64_t whole_bytes,
                     FileScan* scan) {
  const uint64_t length = record_size - 2;
  const uint64_t end = std::min<uint64_t>(offset + chunk.size(), whole_bytes);
  uint64_t record = offset > length + 1 ? (offset - length - 1) / record_size : 0;
  for (; record * record_size + length < end; ++record) {
    const uint64_t cr = record * record_size + length;
    for (uint64_t at : {cr, cr + 1}) {
      if (at < offset || at >= end) continue;
      if (chunk[static_cast<size_t>(at - offset)] != (at == cr ? '\r' : '\n')) {
        scan->misframed = true;
        scan->bad_record = at / record_size;
        return;
      }
    }
  }
}

// Reads the file at `path` once: NUL bytes, UTF-8, whether each of the
// records within its first `whole_bytes` bytes ends with CR LF, and the
// file's identity (its size and hash), so that no other pass over the file
// is needed before its first line is imported.
// Cut short (Busy) when `stopping` answers true between two pieces.
Status ScanInputFile(Env* env, const std::string& path, uint64_t record_size, uint64_t whole_bytes,
                     const std::function<bool()>& stopping, FileScan* scan) {
  std::unique_ptr<SequentialFile> file;
  Status s = env->NewSequentialFile(path, &file);
  if (!s.ok()) return s;
  uint64_t offset = 0;
  int utf8_need = 0;
  std::string chunk;
  for (;;) {
    if (stopping && stopping()) return Status::Busy("the check of " + path + " was stopped");
    s = file->Read(kScanChunk, &chunk);
    if (!s.ok()) return s;
    if (chunk.empty()) break;
    scan->last = chunk.back();
    scan->hash.Add(chunk);
    if (scan->all_nul && chunk.find_first_not_of('\0') != std::string::npos) scan->all_nul = false;
    if (scan->utf8_valid && (utf8_need != 0 || !IsAscii(chunk))) {
      for (size_t i = 0; i < chunk.size() && scan->utf8_valid; ++i) {
        TrackUtf8(static_cast<unsigned char>(chunk[i]), offset + i, &utf8_need, scan);
      }
    }
    if (!scan->misframed) CheckRecordEnds(chunk, offset, record_size, whole_bytes, scan);
    offset += chunk.size();
  }
  if (utf8_need != 0) scan->utf8_valid = false;
  scan->size = offset;
  return Status::Ok();
}

// Up to `n` bytes of the file from `offset` (fewer at its end).
std::string BytesAt(Env* env, const std::string& path, uint64_t offset, size_t n) {
  std::unique_ptr<SequentialFile> file;
  std::string bytes;
  if (!env->NewSequentialFile(path, &file).ok() || !file->Skip(offset).ok() || !file->Read(n, &bytes).ok()) {
    bytes.clear();
  }
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// Characters of `bytes` when they are valid UTF-8 holding a multi-byte
// character; 0 otherwise.
size_t Utf8Characters(const std::string& bytes) {
  FileScan scan;
  int need = 0;
  size_t characters = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    TrackUtf8(b, i, &need, &scan);
    if ((b & 0xC0) != 0x80) ++characters;
  }
  return scan.utf8_valid && need == 0 && scan.utf8_multibyte ? characters : 0;
}

std::string Convert(const std::string& name) {
  return "convert it with `iconv -f UTF-8 -t CP1252 " + name + " > " + name + ".new` and put " + name +
         ".new in its place";
}

// Why a line whose end is not where a record of `length` bytes puts it is
// most likely so; `line` holds the bytes from the line's start.
std::string LikelyCause(const std::string& line, uint64_t length, const std::string& name) {
  const size_t lf = line.find('\n');
  const std::string len = std::to_string(length);
  if (lf == std::string::npos) {
    if (line.size() <= length + 1) {
      return "the file ends inside the line (a cut last record of " + std::to_string(line.size()) + " bytes)";
    }
    return "no line end within the line's first " + std::to_string(line.size()) +
           " bytes (a line longer than " + len + " bytes, or no line ends at all)";
  }
  const bool cr = lf > 0 && line[lf - 1] == '\r';
  const size_t content = cr ? lf - 1 : lf;
  const std::string bytes = std::to_string(content);
  if (!cr) {
    return "LF-only line ends (the line ends with LF alone after " + bytes + " bytes; each record must end with "
           "CR LF: convert the file with unix2dos)";
  }
  const size_t characters = Utf8Characters(line.substr(0, content));
  if (characters != 0) {
    return "UTF-8 characters (the line has " + bytes + " bytes for " + std::to_string(characters) +
           " characters: the files are CP1252, one byte a character; " + Convert(name) + ")";
  }
  if (content < length) {
    return "trimmed trailing blanks (the line has " + bytes + " bytes before its CR LF instead of " + len + ")";
  }
  return "a line of " + bytes + " bytes before its CR LF instead of " + len;
}

// Where the first record whose end is wrong lies, what its end should be
// and what it is, and the likely cause.
std::string FirstWrongLine(Env* env, const std::string& path, uint64_t record_size, uint64_t record,
                           const std::string& name) {
  const uint64_t length = record_size - 2;
  const uint64_t start = record * record_size;
  const std::string line = BytesAt(env, path, start, static_cast<size_t>(2 * record_size));
  const std::string found = line.size() > length ? line.substr(static_cast<size_t>(length), 2) : std::string();
  return "line " + std::to_string(record + 1) + ", byte offset " + std::to_string(start + length) +
         ": expected CR LF (0D 0A) after the record of " + std::to_string(length) + " bytes, found " +
         (found.empty() ? std::string("the end of the file") : Hex(found)) +
         "; likely cause: " + LikelyCause(line, length, name);
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular: return "a regular file";
    case FileKind::kDirectory: return "a folder";
    case FileKind::kFifo: return "a FIFO (named pipe)";
    case FileKind::kCharDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
    case FileKind::kOther: break;
  }
  return "no regular file";
}

// The refusal of one file: the flag, message 95147 when `box`, the detail.
void Refuse(MessageService* messages, const std::string& name, bool box, const std::string& text,
            int16_t* error_flag, std::string* detail) {
  *error_flag = 1;
  if (box) messages->ShowMessage(kMsgInputFileBadLength, name);
  if (detail != nullptr) *detail = text;
}

}  // namespace

void CheckInputFile(const Host& host, MessageService* messages, const std::string& drive, const std::string& folder,
                    const std::string& name, int16_t record_size, int16_t* error_flag,
                    const InputCheckOptions& options, std::string* detail, InputIdentity* identity) {
  std::optional<std::string> found = FirstMatchingFile(host, drive + ":" + folder, name);
  if (!found) return;
  if (found->find('.') != std::string::npos) {
    *error_flag = 1;
    messages->ShowMessage(kMsgInputFileHasExtension, name);
    return;
  }

  const std::string windows_path = drive + ":" + folder + name;
  const std::string the_file = "the input file " + Cp1252ToUtf8(name) + " (" + Cp1252ToUtf8(windows_path) + ")";
  std::string host_path;
  FileInfo info;
  Status s = host.drives->ToHostPath(windows_path, &host_path);
  if (s.ok()) s = host.env->GetFileInfo(host_path, &info);
  if (s.IsNotFound()) {
    // Listed in its folder, yet nothing there: a link to a missing file.
    Refuse(messages, name, false,
           the_file + " is a symbolic link to something that does not exist: mend the link or remove it",
           error_flag, detail);
    return;
  }
  if (!s.ok() || record_size <= 2) {
    Refuse(messages, name, true, the_file + " cannot be examined: " + s.ToString(), error_flag, detail);
    return;
  }
  if (info.kind != FileKind::kRegular) {
    // Reading a FIFO or a device would wait or never end.
    std::string target;
    std::string via;
    if (host.env->RealPath(host_path, &target).ok() && target != host_path) via = ", reached through a link to " + target;
    Refuse(messages, name, false,
           the_file + " is not a regular file but " + KindName(info.kind) + via + ": only regular files are imported",
           error_flag, detail);
    return;
  }

  const uint64_t size = static_cast<uint64_t>(record_size);
  const uint64_t whole_bytes = info.size - info.size % size;
  FileScan scan;
  Status scanned = ScanInputFile(host.env, host_path, size, whole_bytes, options.stopping, &scan);
  if (scanned.IsBusy()) return;  // the run stops: nothing is refused
  if (!scanned.ok()) {
    // Unreadable now: a length that is not whole (the last byte cannot be
    // told a mark) is refused as ever; the import says why the file cannot
    // be read.
    if (info.size % size != 0) {
      Refuse(messages, name, true, the_file + " is not a whole number of records", error_flag, detail);
    }
    return;
  }
  if (identity != nullptr) {
    identity->present = true;
    identity->size = scan.size;
    identity->hash = scan.hash.value();
  }
  const uint64_t remainder = scan.size % size;
  const bool whole = remainder == 0 || (remainder == 1 && scan.last == kEndOfFileMark);

  const std::string length = std::to_string(size - 2);
  if (scan.size > 0 && scan.all_nul) {
    Refuse(messages, name, !whole,
           the_file + " holds nothing but NUL bytes (" + std::to_string(scan.size) + "): it is not an input file",
           error_flag, detail);
    return;
  }
  if (!whole) {
    const uint64_t record = scan.misframed ? scan.bad_record : scan.size / size;
    Refuse(messages, name, true,
           the_file + " is not a whole number of records of " + length + " bytes and CR LF (" +
               std::to_string(size) + " bytes each, and at most one last byte 26): it has " +
               std::to_string(scan.size) + " bytes; the first line whose end is wrong is " +
               FirstWrongLine(host.env, host_path, size, record, Cp1252ToUtf8(name)),
           error_flag, detail);
    return;
  }
  if (scan.misframed) {
    Refuse(messages, name, true,
           the_file + " has a record that does not end with CR LF, so the lines after it would be read shifted: " +
               FirstWrongLine(host.env, host_path, size, scan.bad_record, Cp1252ToUtf8(name)),
           error_flag, detail);
    return;
  }
  if (scan.utf8_valid && scan.utf8_multibyte && !options.cp1252_known) {
    Refuse(messages, name, false,
           the_file + " holds UTF-8 text (its first multi-byte character is on line " +
               std::to_string(scan.first_multibyte / size + 1) + ", byte offset " +
               std::to_string(scan.first_multibyte) + "), but the input files are CP1252, one byte a character: " +
               Convert(Cp1252ToUtf8(name)) + "; when the procedure's files are known to be CP1252, set the program "
               "attribute " + kInputCp1252Attribute + " (zefora-users attr set CER2023 " + kInputCp1252Attribute +
               " 1)",
           error_flag, detail);
  }
}

Status InputRecordReader::Open(Env* env, const std::string& path, int record_size) {
  env_ = env;
  path_ = path;
  record_size_ = record_size;
  bytes_read_ = 0;
  file_size_ = 0;
  ahead_.clear();
  ahead_ended_ = false;
  FileInfo info;
  if (env->GetFileInfo(path, &info).ok()) file_size_ = info.size;
  status_ = env->NewSequentialFile(path, &file_);
  return status_;
}

Status InputRecordReader::GoBackTo(uint64_t line) {
  const uint64_t offset = (line - 1) * static_cast<uint64_t>(record_size_);
  ahead_.clear();
  ahead_ended_ = false;
  file_.reset();
  status_ = env_->NewSequentialFile(path_, &file_);
  if (status_.ok()) status_ = file_->Skip(offset);
  if (!status_.ok()) {
    file_.reset();
    return status_;
  }
  bytes_read_ = offset;
  return status_;
}

bool InputRecordReader::ReadRecord(std::string* record, Status* why) {
  *why = file_->Read(static_cast<size_t>(record_size_), record);
  return why->ok() && record->size() >= static_cast<size_t>(record_size_);
}

size_t InputRecordReader::LookAhead(size_t count) {
  if (!file_ || record_size_ < 2) return 0;
  while (ahead_.size() < count && !ahead_ended_) {
    std::string record;
    if (!ReadRecord(&record, &ahead_status_)) {
      ahead_ended_ = true;
      break;
    }
    ahead_.push_back(std::move(record));
  }
  return std::min(ahead_.size(), count);
}

bool InputRecordReader::Next(std::string* record) {
  if (!file_ || record_size_ < 2) return false;
  if (!ahead_.empty()) {
    buffer_ = std::move(ahead_.front());
    ahead_.pop_front();
    status_ = Status::Ok();
  } else if (ahead_ended_ || !ReadRecord(&buffer_, &status_)) {
    if (ahead_ended_) status_ = ahead_status_;
    ahead_ended_ = false;
    file_.reset();
    return false;
  }
  bytes_read_ += buffer_.size();
  record->assign(buffer_, 0, static_cast<size_t>(record_size_ - 2));
  ReplaceChar(record, '\0', ' ');
  return true;
}

}  // namespace zefora
