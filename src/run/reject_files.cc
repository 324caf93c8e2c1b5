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

const std::array<const char*, RejectFiles::kFiles> RejectFiles::kRejectFileNames = {
    "CU-ANA.rej", "PERC-ANA.rej", "CU-AUT.rej", "CU-PRO.rej", RejectFiles::kLogName, RejectFiles::kValuesName};

void RejectFiles::SetFolder(const std::string& host_folder, const std::string& windows_folder) {
  host_folder_ = host_folder;
  windows_folder_ = windows_folder;
}

Status RejectFiles::MakeFolder() {
  if (host_folder_.empty()) return Status::Invalid("no folder for the reject files");
  // The files hold input lines (fiscal codes, amounts): the folders made
  // for them and the files are for the owner and the group only.
  Status s = CreateDirs(env_, host_folder_, kPrivateFolderMode);
  if (s.ok()) HoldWritingLock();
  return s;
}

void RejectFiles::HoldWritingLock() {
  if (writing_lock_ != nullptr && writing_lock_->path() == host_folder_ + "/" + kWritingLockName) return;
  writing_lock_.reset();
  std::unique_ptr<HeldLock> lock;
  if (env_->TryLockFile(host_folder_ + "/" + kWritingLockName, true, &lock).ok()) writing_lock_ = std::move(lock);
}

Status RejectFiles::Append(const std::string& name, const std::string& data) {
  Status s = env_->AppendFileWithMode(host_folder_ + "/" + name, data, kPrivateFileMode);
  if (!s.ok()) return s;
  lengths_[name] += data.size();
  if (std::find(unsynced_.begin(), unsynced_.end(), name) == unsynced_.end()) unsynced_.push_back(name);
  return s;
}

void RejectFiles::Sync() {
  for (const std::string& name : unsynced_) {
    if (!status_.ok()) break;
    status_ = env_->SyncFile(host_folder_ + "/" + name);
  }
  unsynced_.clear();
}

RejectFiles::Lengths RejectFiles::CurrentLengths() const {
  Lengths lengths{};
  for (size_t i = 0; i < kFiles; ++i) {
    auto it = lengths_.find(kRejectFileNames[i]);
    if (it != lengths_.end()) lengths[i] = it->second;
  }
  return lengths;
}

void RejectFiles::CutTo(const Lengths& lengths) {
  for (size_t i = 0; i < kFiles; ++i) {
    const std::string name = kRejectFileNames[i];
    auto it = lengths_.find(name);
    const uint64_t now = it == lengths_.end() ? 0 : it->second;
    if (now <= lengths[i]) continue;
    // A file cut to nothing goes, as if never written (a run that met the
    // lines only once, and wrote nothing there, has none).
    Status s = lengths[i] == 0 ? env_->RemoveFile(host_folder_ + "/" + name)
                               : env_->TruncateFile(host_folder_ + "/" + name, lengths[i]);
    if (s.IsNotFound()) s = Status::Ok();
    if (!s.ok() && status_.ok()) status_ = s;
    lengths_[name] = lengths[i];
  }
  // An input file whose reject file is now empty has none.
  written_.erase(std::remove_if(written_.begin(), written_.end(),
                                [this](const std::string& file) { return lengths_[file + ".rej"] == 0; }),
                 written_.end());
  unsynced_.clear();
  for (size_t i = 0; i < kFiles; ++i) {
    if (lengths[i] > 0) unsynced_.push_back(kRejectFileNames[i]);
  }
  // A log cut to nothing has lost its header: it is written again when the
  // next line comes (Add and AddValues write the header of an empty log).
  // Files all cut to nothing may lie in a folder never made (a resumed run
  // whose interrupted run wrote nothing there): it is made, as a new one, by
  // the next line.
  bool all_empty = true;
  for (uint64_t length : lengths) all_empty = all_empty && length == 0;
  if (all_empty) folder_made_ = false;
}

uint64_t RejectFiles::CountNeedsAction() const {
  std::string log;
  if (!env_->ReadFile(host_folder_ + "/" + kLogName, &log).ok()) return 0;
  const std::string needs_action = std::string("\t") + SkipClassName(SkipClass::kNeedsAction) + "\n";
  uint64_t count = 0;
  for (size_t at = log.find(needs_action); at != std::string::npos; at = log.find(needs_action, at + 1)) ++count;
  return count;
}

void RejectFiles::BackToCommitted() {
  if (in_memory_) {
    kept_.resize(kept_committed_);
    kept_values_.resize(kept_values_committed_);
  }
  if (!folder_made_ || host_folder_.empty()) return;
  CutTo(committed_);
  Sync();
}

void RejectFiles::ContinueIn(const std::string& host_folder, const std::string& windows_folder,
                             const Lengths& lengths) {
  host_folder_ = host_folder;
  windows_folder_ = windows_folder;
  written_.clear();
  lengths_.clear();
  unsynced_.clear();
  committed_ = lengths;
  // The interrupted run may have written more than its last commit named
  // (up to the whole file): every file is cut back to what the commit named.
  for (size_t i = 0; i < kFiles; ++i) lengths_[kRejectFileNames[i]] = UINT64_MAX;
  folder_made_ = true;
  HoldWritingLock();
  CutTo(lengths);
  earlier_needs_action_ = CountNeedsAction();
  for (size_t i = 0; i < kLogIndex; ++i) {
    const std::string name = kRejectFileNames[i];
    if (lengths[i] > 0) written_.push_back(name.substr(0, name.size() - 4));  // without ".rej"
  }
}

void RejectFiles::Add(const std::string& file_name, uint64_t line_number, const std::string& raw,
                      const std::string& key, SkipReason reason) {
  if (in_memory_) {
    kept_.push_back(KeptLine{file_name, line_number, key, reason});
    return;
  }
  if (not_reached_as_ranges_ && reason == SkipReason::kNotReached) {
    NotReachedRange(file_name, line_number, line_number);
    return;
  }
  if (!status_.ok()) return;
  if (!folder_made_) {
    status_ = MakeFolder();
    folder_made_ = true;
    if (!status_.ok()) return;
  }
  const SkipReasonInfo& info = InfoOf(reason);
  if (lengths_[kLogName] == 0) status_ = Append(kLogName, kLogHeader);
  if (status_.ok()) status_ = Append(file_name + ".rej", raw);
  if (status_.ok()) {
    status_ = Append(kLogName, fmt::format("{}\t{}\t{}\t{}\t{}\n", file_name, line_number, LogField(key), info.text,
                                           SkipClassName(info.skip_class)));
  }
  if (std::find(written_.begin(), written_.end(), file_name) == written_.end()) written_.push_back(file_name);
}

void RejectFiles::NotReachedRange(const std::string& file_name, uint64_t first, uint64_t last) {
  if (!not_reached_as_ranges_ || in_memory_ || first > last) return;
  if (!ranges_.empty() && ranges_.back().file_name == file_name && ranges_.back().last + 1 == first) {
    ranges_.back().last = last;
    return;
  }
  ranges_.push_back(Range{file_name, first, last});
}

std::string RejectFiles::NotReachedRangeText(const std::string& file_name, uint64_t first, uint64_t last) {
  const std::string lines = first == last ? fmt::format("line {}", first) : fmt::format("lines {}-{}", first, last);
  return fmt::format("{} of {} not reached; finish with zefora --resume", lines, file_name);
}

void RejectFiles::WriteNotReachedRanges() {
  if (ranges_.empty() || !status_.ok()) return;
  if (!folder_made_) {
    status_ = MakeFolder();
    folder_made_ = true;
    if (!status_.ok()) return;
  }
  std::string entries;
  if (lengths_[kLogName] == 0) entries = kLogHeader;
  const SkipReasonInfo& info = InfoOf(SkipReason::kNotReached);
  for (const Range& r : ranges_) {
    const std::string lines = r.first == r.last ? std::to_string(r.first) : fmt::format("{}-{}", r.first, r.last);
    entries += fmt::format("{}\t{}\t\t{}\t{}\n", r.file_name, lines, NotReachedRangeText(r.file_name, r.first, r.last),
                           SkipClassName(info.skip_class));
  }
  ranges_.clear();
  status_ = Append(kLogName, entries);
  ranges_written_ = status_.ok();
  Sync();
}

void RejectFiles::AddValues(const std::string& file_name, uint64_t line_number,
                            const std::vector<ValueFinding>& values, bool refused) {
  if (in_memory_) {
    for (const ValueFinding& v : values) kept_values_.push_back(KeptValue{file_name, line_number, v, refused});
    return;
  }
  if (!status_.ok() || values.empty()) return;
  if (!folder_made_) {
    status_ = MakeFolder();
    folder_made_ = true;
    if (!status_.ok()) return;
  }
  std::string entries;
  if (lengths_[kValuesName] == 0) entries = kValuesHeader;
  for (const ValueFinding& v : values) {
    entries += fmt::format("{}\t{}\t{}\t{}-{}\t{}\t{}\t{}\t{}\n", file_name, line_number, LogField(v.field),
                           v.first_column, v.last_column, LogField(v.text), LogField(v.stored),
                           ValueProblemText(v.problem), refused ? "refused" : "stored");
  }
  status_ = Append(kValuesName, entries);
}

uint64_t RejectFiles::ValuesListed(size_t limit, std::vector<std::vector<std::string>>* first) const {
  auto it = lengths_.find(kValuesName);
  if (host_folder_.empty() || it == lengths_.end() || it->second == 0) return 0;
  std::string text;
  if (!env_->ReadFile(host_folder_ + "/" + kValuesName, &text).ok()) return 0;
  uint64_t count = 0;
  size_t at = text.find('\n');  // past the header
  while (at != std::string::npos && at + 1 < text.size()) {
    const size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) break;  // a line cut short is no entry
    const std::string line = text.substr(at + 1, end - at - 1);
    if (first != nullptr && count < limit) {
      std::vector<std::string> fields;
      size_t from = 0;
      for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
      }
      fields.push_back(line.substr(from));
      first->push_back(std::move(fields));
    }
    ++count;
    at = end;
  }
  return count;
}

}  // namespace zefora
