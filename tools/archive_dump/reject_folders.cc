/*
 * Lists the reject folders under one root and removes old ones, going through an Env for every
 * file operation. List sorts the root's entries and has Describe build each folder's
 * RejectFolderInfo. That info holds the start taken from the name, the run and state from the
 * progress-record uses given at construction, the bytes, line counts and last change from the
 * files inside, and a kept_because reason when the folder must stay. RemoveOlderThan takes List's
 * result, passes over the young folders and those with a reason, takes each remaining folder's
 * writing lock, and deletes its entries and then the folder. FormatRejectFolders turns the list
 * into tab-separated text.
 */
#include "archive_dump/reject_folders.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "run/reject_files.h"


namespace zefora {
namespace {

// The files whose lines are counted, in the order of their columns in the listing.
constexpr const char* kListedFiles[] = {"CU-ANA.rej", "PERC-ANA.rej", "CU-AUT.rej", "CU-PRO.rej", "values.log"};

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The start of the run that named its folder "<yyyymmdd>-<hhmmss>-<process>",
// local time; false for any other name.
bool StartOfName(const std::string& name, std::string* started, int64_t* seconds) {
  // "20200101-120000-42" passes: it has dashes at 8 and 15, and a process number of one digit or
  // more after the second dash.
  if (name.size() < 17 || name[8] != '-' || name[15] != '-') return false;
  const std::string date = name.substr(0, 8), time = name.substr(9, 6);
  if (!AllDigits(date) || !AllDigits(time) || !AllDigits(name.substr(16))) return false;
  *seconds = LocalTimeSeconds(date, time);
  // mktime answers -1 when it cannot give a time.
  if (*seconds < 0) return false;
  *started = fmt::format("{}-{}-{} {}:{}:{}", date.substr(0, 4), date.substr(4, 2), date.substr(6, 2),
                         time.substr(0, 2), time.substr(2, 2), time.substr(4, 2));
  return true;
}

uint64_t CountLines(const std::string& text) { return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

int64_t LocalTimeSeconds(const std::string& yyyymmdd, const std::string& hhmmss) {
  if (yyyymmdd.size() != 8 || hhmmss.size() != 6 || !AllDigits(yyyymmdd) || !AllDigits(hhmmss)) return -1;
  std::tm tm{};
  tm.tm_year = std::stoi(yyyymmdd.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(yyyymmdd.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(yyyymmdd.substr(6, 2));
  tm.tm_hour = std::stoi(hhmmss.substr(0, 2));
  tm.tm_min = std::stoi(hhmmss.substr(2, 2));
  tm.tm_sec = std::stoi(hhmmss.substr(4, 2));
  // -1 lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

Status ParseAge(const std::string& text, int64_t* seconds) {
  const Status invalid = Status::Invalid("the age \"" + text +
                                         "\" is none: give a whole number and its unit, d (days), h (hours), m "
                                         "(minutes) or s (seconds), such as 30d or 12h");
  // At most ten characters leaves at most nine digits, so 999999999d (about 8.6e13 seconds) still
  // fits in int64, while "99999999999d" is refused before stoll sees it. AllDigits then refuses
  // "-1d", "1.5d" and "30 d", and "30" fails on its last character '0'.
  if (text.size() < 2 || text.size() > 10) return invalid;
  const std::string number = text.substr(0, text.size() - 1);
  if (!AllDigits(number)) return invalid;
  int64_t unit = 0;
  switch (text.back()) {
    case 'd': unit = 86400; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    default: return invalid;
  }
  *seconds = std::stoll(number) * unit;
  return Status::Ok();
}

bool ReadRejectFolderUse(const std::string& progress_record, RejectFolderUse* use) {
  *use = RejectFolderUse();
  bool named = false;
  size_t at = 0;
  while (at < progress_record.size()) {
    size_t end = progress_record.find('\n', at);
    if (end == std::string::npos) end = progress_record.size();
    const std::string line = progress_record.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    // Lines without a tab are skipped, and a later line of a kind replaces an earlier one.
    if (tab == std::string::npos) continue;
    const std::string kind = line.substr(0, tab);
    // The value is the second tab-separated field, such as the path of an R line. When there is no
    // further tab, it runs to the end of the line.
    const std::string value = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    if (kind == "R" && value != "-" && !value.empty()) {
      // Keeps the part after the last / or \. When the value has neither, find_last_of gives npos,
      // the +1 wraps to 0, and the whole value is kept.
      use->folder_name = value.substr(value.find_last_of("\\/") + 1);
      named = !use->folder_name.empty();
    } else if (kind == "E") {
      // Any value but "1", "0" among them, marks the run unfinished.
      use->finished = value == "1";
    } else if (kind == "I") {
      use->run_id = value;
    }
  }
  return named;
}

Status RejectFolders::Describe(const std::string& name, RejectFolderInfo* info) {
  *info = RejectFolderInfo();
  info->name = name;
  const std::string folder = root_ + "/" + name;
  int64_t started = 0;
  // The name's start time is the floor of last_change; the times of the folder and its files below
  // can only raise it.
  if (StartOfName(name, &info->started, &started)) {
    info->last_change = started;
  } else {
    info->kept_because = "its name is none of a run's reject folder";
  }
  for (const RejectFolderUse& use : uses_) {
    if (use.folder_name != name) continue;
    // A finished use sets the run only when none is set yet, while an unfinished use always does,
    // so an unfinished run's id wins when several records name the folder.
    if (info->run_id.empty() || !use.finished) info->run_id = use.run_id;
    if (!use.finished) info->unfinished = true;
  }
  // This reason replaces the one about the name.
  if (info->unfinished) info->kept_because = "its run is unfinished: zefora --resume goes on in it";

  // The folder itself, not a link to another place (outside the reject
  // folder, or another run's folder in it).
  std::string root_resolved, leads_to;
  // Comparing the resolved folder with the resolved root plus the name catches a folder that is a
  // link, whether it leads outside the root or to another folder in it. A failure to resolve
  // either path is treated the same way.
  if (!env_->ResolvePath(root_, &root_resolved).ok() || !env_->ResolvePath(folder, &leads_to).ok() ||
      leads_to != root_resolved + "/" + name) {
    if (info->kept_because.empty()) info->kept_because = "it is a symbolic link (to " + leads_to + ")";
    // Such a folder keeps only its name's time, with no bytes and no line counts.
    return Status::Ok();  // nothing of it is read
  }
  FileInfo folder_info;
  Status s = env_->GetFileInfo(folder, &folder_info);
  if (!s.ok()) return s;
  // Times are kept in whole seconds, so a modified_ns of 1577880000123456789 gives 1577880000.
  info->last_change = std::max(info->last_change, folder_info.modified_ns / 1000000000);
  std::vector<std::string> names;
  s = env_->ListDir(folder, &names);
  if (!s.ok()) return s;
  for (const std::string& entry : names) {
    const std::string path = folder + "/" + entry;
    std::string resolved;
    // An entry that resolves anywhere but inside the resolved folder is a link, and it is neither
    // counted nor read.
    if (!env_->ResolvePath(path, &resolved).ok() || resolved != leads_to + "/" + entry) continue;  // a link
    FileInfo file;
    // An entry whose info cannot be read is passed over and does not fail the description.
    if (!env_->GetFileInfo(path, &file).ok()) continue;
    if (file.is_directory) {
      // A subfolder keeps the whole folder, since RemoveFolder removes entries one by one with
      // RemoveFile and then removes only an empty folder.
      if (info->kept_because.empty()) info->kept_because = "it holds a folder (" + entry + ")";
      continue;
    }
    // Every regular file counts toward the bytes and the last change, whether listed or not.
    info->bytes += file.size;
    info->last_change = std::max(info->last_change, file.modified_ns / 1000000000);
    if (std::find(std::begin(kListedFiles), std::end(kListedFiles), entry) == std::end(kListedFiles)) continue;
    std::string text;
    // An unreadable listed file gets no count, so the listing shows "-" for it.
    if (!env_->ReadFile(path, &text).ok()) continue;
    uint64_t lines = CountLines(text);
    // The first line of values.log is its header, so "header\nCU-AUT\t2\n" counts 1.
    if (entry == "values.log" && lines > 0) --lines;  // its header
    info->lines[entry] = lines;
  }
  return Status::Ok();
}

Status RejectFolders::List(std::vector<RejectFolderInfo>* folders) {
  folders->clear();
  FileInfo root_info;
  // Only a missing root gives an empty list; any other failure shows up in ListDir.
  if (env_->GetFileInfo(root_, &root_info).IsNotFound()) return Status::Ok();
  std::vector<std::string> names;
  Status s = env_->ListDir(root_, &names);
  if (!s.ok()) return s;
  // Sorted so that the listing and the removed and kept lists follow name order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    FileInfo entry;
    // Plain files at the root, and entries whose info cannot be read, are not listed.
    if (!env_->GetFileInfo(root_ + "/" + name, &entry).ok() || !entry.is_directory) continue;
    RejectFolderInfo info;
    s = Describe(name, &info);
    // One folder that cannot be described stops the whole listing.
    if (!s.ok()) return s;
    folders->push_back(std::move(info));
  }
  return Status::Ok();
}

Status RejectFolders::RemoveFolder(const RejectFolderInfo& info) {
  const std::string folder = root_ + "/" + info.name;
  std::vector<std::string> names;
  Status s = env_->ListDir(folder, &names);
  // Files, and links as links (never what they lead to).
  for (size_t i = 0; s.ok() && i < names.size(); ++i) s = env_->RemoveFile(folder + "/" + names[i]);
  // RemoveEmptyDir fails while anything is left in the folder.
  if (s.ok()) s = env_->RemoveEmptyDir(folder);
  return s;
}

Status RejectFolders::RemoveOlderThan(int64_t age_seconds, int64_t now, std::vector<RejectFolderInfo>* removed,
                                      std::vector<RejectFolderInfo>* kept) {
  removed->clear();
  kept->clear();
  std::vector<RejectFolderInfo> folders;
  Status s = List(&folders);
  if (!s.ok()) return s;
  for (RejectFolderInfo& info : folders) {
    // A folder not older than the age is neither removed nor reported as kept. With 30d (2592000
    // s), a folder changed exactly 2592000 s before now stays.
    if (now - info.last_change <= age_seconds) continue;
    if (!info.kept_because.empty()) {
      kept->push_back(std::move(info));
      continue;
    }
    // A run under way holds the folder's writing lock (one without a progress
    // record too, which nothing else names); held here, no run takes it while
    // the folder goes.
    std::unique_ptr<HeldLock> writing;
    Status locked = env_->TryLockFile(root_ + "/" + info.name + "/" + RejectFiles::kWritingLockName, false, &writing);
    // Only Busy keeps the folder; any other outcome of TryLockFile goes on to removal. writing
    // stays held until the end of this iteration, through RemoveFolder.
    if (locked.IsBusy()) {
      info.kept_because = "a run is writing in it";
      kept->push_back(std::move(info));
      continue;
    }
    s = RemoveFolder(info);
    // The folders already removed stay in *removed, and the remaining folders are not tried.
    if (!s.ok()) return Status::IoError(info.name + " was not removed whole: " + s.ToString());
    removed->push_back(std::move(info));
  }
  return Status::Ok();
}

std::string FormatRejectFolders(const std::vector<RejectFolderInfo>& folders) {
  // The header columns are folder, run, started and state, then one column per listed file, then
  // bytes.
  std::string out = "folder\trun\tstarted\tstate";
  for (const char* file : kListedFiles) out += std::string("\t") + file;
  out += "\tbytes\n";
  for (const RejectFolderInfo& f : folders) {
    out += fmt::format("{}\t{}\t{}\t{}", f.name, f.run_id.empty() ? "-" : f.run_id,
                       f.started.empty() ? "-" : f.started, f.unfinished ? "unfinished" : "ended");
    for (const char* file : kListedFiles) {
      auto it = f.lines.find(file);
      // "-" marks a file that was not counted, as opposed to one with zero lines.
      out += "\t" + (it == f.lines.end() ? std::string("-") : std::to_string(it->second));
    }
    out += fmt::format("\t{}\n", f.bytes);
  }
  return out;
}

}  // namespace zefora
