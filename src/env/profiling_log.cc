/*
 * Times nested operations and writes one CSV line for each finished entry to a per-run file.
 * ActivateLog must run first: it sets log_active_ and log_path_, and without it BeginTiming and
 * EndTiming do nothing. BeginTiming pushes a start tick and a skip flag onto two parallel stacks.
 * EndTiming pops them through AddTimingLine, which formats the line with Line and queues it in
 * pending_. The queue is appended to the file in one write only when the outermost entry ends, and
 * then every stack is emptied.
 */
#include "env/profiling_log.h"

#include <cstdio>

#include "env/folder_tree.h"
#include "env/settings.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

namespace {

constexpr size_t kLevels = 5;

// Trailing spaces are dropped so that the drive text joins the following backslash directly.
std::string DriveOf(const LoginData& login) {
  std::string drive = login.ArchiveDrive;
  while (!drive.empty() && drive.back() == ' ') drive.pop_back();
  return drive;
}

}  // namespace

ProfilingLog::ProfilingLog(Host* host, LoginData* login, UserManagement* user_management)
    : host_(host), login_(login), um_(user_management) {}

// Each unit subtracts the larger units already counted, and hours do not wrap at 24: 90 061 001 ms
// gives 25 h, 1 501 - 1 500 = 1 min, 90 061 - 60 - 90 000 = 1 s and 1 ms, so "25:1:1:1".
std::string ProfilingLog::ElapsedText(uint64_t e) {
  uint64_t hours = e / 3600000;
  uint64_t minutes = e / 60000 - 60 * hours;
  uint64_t seconds = e / 1000 - 60 * minutes - 3600 * hours;
  uint64_t millis = e - 1000 * seconds - 60000 * minutes - 3600000 * hours;
  return std::to_string(hours) + ":" + std::to_string(minutes) + ":" + std::to_string(seconds) + ":" +
         std::to_string(millis);
}

void ProfilingLog::ActivateLog() {
  std::string drive = DriveOf(*login_);
  // Without the marker the log stays off and log_path_ stays empty, so no folder is made.
  if (!FileExists(*host_, drive + "\\NARO-STD\\AttivaLog.txt")) return;
  log_active_ = true;
  const UmProgram& program = um_->ProgramData();
  std::string folder = drive + "\\NARO-STD\\LOG\\" + program.Key + program.Year;
  // The outcome is not checked.
  MakeFolderTree(*host_, folder);
  std::string date, time;
  host_->env->LocalDateTime(&date, &time);
  char user[16];
  // User number 1 gives "001". The date text is read as yyyyMMdd and the time as hhmmss, as the
  // substrings below show.
  std::snprintf(user, sizeof(user), "%03d", static_cast<int>(login_->UserNumber));
  // dd_MM_yyyy hh_mm_ss
  std::string stamp = date.substr(6, 2) + "_" + date.substr(4, 2) + "_" + date.substr(0, 4) + " " +
                      time.substr(0, 2) + "_" + time.substr(2, 2) + "_" + time.substr(4, 2);
  // Suppose user 1 has an empty name and logs in at 2024-05-06 07:08:09. The file name is then
  // "Log001  06_05_2024 07_08_09.csv", with one space on each side of the empty name.
  log_path_ = folder + "\\Log" + user + " " + login_->UserName + " " + stamp + ".csv";
}

void ProfilingLog::BeginTiming(bool NoLine, bool LogOff) {
  if (!log_active_ || LogOff) return;
  ++timing_depth_;
  // The first BeginTiming after a flush starts a new batch, and clearing here drops any leftovers
  // from the earlier one.
  if (!file_open_) {
    skips_.clear();
    pending_.clear();
    file_open_ = true;
  }
  ticks_.push_back(host_->env->TickCountMs());
  skips_.push_back(NoLine);
}

void ProfilingLog::EndTiming(const std::string& text, bool NoLine, bool LogOff) {
  if (!log_active_ || LogOff) return;
  if (ticks_.empty()) return;  // an end without a beginning
  if (!skips_.empty()) skips_.pop_back();
  // The entry's own flag is popped first, so the flag that decides is the one the enclosing entry
  // got from BeginTiming. Only an outermost entry uses this call's NoLine. For Begin(false) then
  // Begin(true), the inner End still writes its line because the outer flag is false.
  bool skip = skips_.empty() ? NoLine : static_cast<bool>(skips_.back());
  AddTimingLine(text, skip);
  // depth holds the value from before the decrement. A value of 2 or more means an enclosing entry
  // is still open, so the lines wait.
  int depth = timing_depth_--;
  if (depth >= 2) return;
  timing_depth_ = 0;
  std::string lines;
  for (const std::string& line : pending_) lines += line;
  std::string host_path;
  // Nothing is written when no line is queued or when the drive map cannot turn the Windows path
  // into a host path.
  if (!lines.empty() && host_->drives != nullptr && host_->drives->ToHostPath(log_path_, &host_path).ok()) {
    // A failure loses the lines, nothing more.
    host_->env->AppendFileWithMode(host_path, lines, kPrivateFileMode);
  }
  // The state is reset even when nothing was written, so the next BeginTiming starts a fresh
  // batch.
  file_open_ = false;
  pending_.clear();
  ticks_.clear();
}

void ProfilingLog::AddTimingLine(const std::string& text, bool skip) {
  // ticks_.size() before the pop is the entry's nesting level, 1 for the outermost. The elapsed
  // time is measured from that entry's own start tick.
  uint64_t elapsed = host_->env->TickCountMs() - ticks_.back();
  if (!skip) pending_.push_back(Line(text, ticks_.size(), elapsed));
  ticks_.pop_back();
}

std::string ProfilingLog::Line(const std::string& text, size_t level, uint64_t elapsed_ms) {
  const UmProgram& program = um_->ProgramData();
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  // Level 0 goes to column 1. Level 7 lands in column 5, alongside level-5 entries.
  if (level < 1) level = 1;
  if (level > kLevels) level = kLevels;  // deeper entries share the last column
  std::string line = program.Key + program.Year;
  // Exactly five columns follow the key and year, and only the level's column holds the text:
  // level 2 gives ";;text;;;".
  for (size_t column = 1; column <= kLevels; ++column) line += ";" + (column == level ? trimmed : std::string());
  line += ";" + ElapsedText(elapsed_ms) + ";" + login_->UserName + ";";
  // Date, time and hundredths of one clock reading: the hundredths belong
  // to the second printed.
  std::string date, time;
  int hundredth = 0;
  host_->env->LocalTimestamp(&date, &time, &hundredth);
  char hundredths[8];
  // The modulo keeps two digits: 142 prints "42".
  std::snprintf(hundredths, sizeof(hundredths), "%02d", hundredth % 100);
  // The date, read as yyyyMMdd, is rewritten as yyyy-MM-dd.
  line += date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + " " + time.substr(0, 2) + ":" +
          time.substr(2, 2) + ":" + time.substr(4, 2) + "." + hundredths + "\r\n";
  return line;
}

}  // namespace zefora
