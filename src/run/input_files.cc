#include "run/input_files.h"

#include <algorithm>
#include <vector>

#include "archive/viru32.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"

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

void CheckInputFile(const Host& host, MessageService* messages, const std::string& drive, const std::string& folder,
                    const std::string& name, int16_t record_size, int16_t* error_flag) {
  std::optional<std::string> found = FirstMatchingFile(host, drive + ":" + folder, name);
  if (!found) return;
  if (found->find('.') != std::string::npos) {
    *error_flag = 1;
    messages->ShowMessage(kMsgInputFileHasExtension, name);
    return;
  }

  std::string host_path;
  FileInfo info;
  bool passes = false;
  if (host.drives->ToHostPath(drive + ":" + folder + name, &host_path).ok() &&
      host.env->GetFileInfo(host_path, &info).ok() && !info.is_directory && record_size > 0) {
    uint64_t size = static_cast<uint64_t>(record_size);
    uint64_t remainder = info.size % size;
    if (remainder == 0) {
      passes = true;
    } else if (remainder == 1) {
      std::unique_ptr<SequentialFile> file;
      std::string last;
      if (OpenSequentialFile(host_path, &file).ok() && file->Skip(info.size - 1).ok() && file->Read(1, &last).ok()) {
        passes = last.size() == 1 && last[0] == kEndOfFileMark;
      }
    }
  }
  if (!passes) {
    *error_flag = 1;
    messages->ShowMessage(kMsgInputFileBadLength, name);
  }
}

Status InputRecordReader::Open(Env* env, const std::string& path, int record_size) {
  record_size_ = record_size;
  bytes_read_ = 0;
  file_size_ = 0;
  FileInfo info;
  if (env->GetFileInfo(path, &info).ok()) file_size_ = info.size;
  status_ = env->NewSequentialFile(path, &file_);
  return status_;
}

bool InputRecordReader::Next(std::string* record) {
  if (!file_ || record_size_ < 2) return false;
  status_ = file_->Read(static_cast<size_t>(record_size_), &buffer_);
  if (!status_.ok() || buffer_.size() < static_cast<size_t>(record_size_)) {
    file_.reset();
    return false;
  }
  bytes_read_ += buffer_.size();
  record->assign(buffer_, 0, static_cast<size_t>(record_size_ - 2));
  ReplaceChar(record, '\0', ' ');
  return true;
}

}  // namespace zefora
