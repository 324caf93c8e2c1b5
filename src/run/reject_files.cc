#include "run/reject_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/cp1252.h"

namespace zefora {
namespace {

// A field of the log: control characters (tabs and line ends among them)
// read as "?", so that every line keeps its five fields.
std::string LogField(const std::string& cp1252) {
  std::string text = cp1252;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return Cp1252ToUtf8(text);
}

}  // namespace

void RejectFiles::SetFolder(const std::string& host_folder, const std::string& windows_folder) {
  host_folder_ = host_folder;
  windows_folder_ = windows_folder;
}

Status RejectFiles::MakeFolder() {
  if (host_folder_.empty()) return Status::Invalid("no folder for the reject files");
  Status s = CreateDirs(env_, host_folder_);
  if (s.ok()) s = env_->AppendFile(host_folder_ + "/" + kLogName, kLogHeader);
  return s;
}

void RejectFiles::Add(const std::string& file_name, uint64_t line_number, const std::string& raw,
                      const std::string& key, SkipReason reason) {
  if (!status_.ok()) return;
  if (!folder_made_) {
    status_ = MakeFolder();
    folder_made_ = true;
    if (!status_.ok()) return;
  }
  const SkipReasonInfo& info = InfoOf(reason);
  status_ = env_->AppendFile(host_folder_ + "/" + file_name + ".rej", raw);
  if (status_.ok()) {
    status_ = env_->AppendFile(host_folder_ + "/" + kLogName,
                               fmt::format("{}\t{}\t{}\t{}\t{}\n", file_name, line_number, LogField(key), info.text,
                                           SkipClassName(info.skip_class)));
  }
  if (std::find(written_.begin(), written_.end(), file_name) == written_.end()) written_.push_back(file_name);
}

}  // namespace zefora
