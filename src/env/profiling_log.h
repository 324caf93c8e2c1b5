// ProfilingLog: the time taken by marked operations, as CSV lines.
//
// Switched on for the run when the marker file
// <ArchiveDrive>\NARO-STD\AttivaLog.txt exists; the log is then one file per run in
// <ArchiveDrive>\NARO-STD\LOG\<Key><Year> named
// "Log<user, 3 digits> <user name> <dd_MM_yyyy hh_mm_ss>.csv".
//
// BeginTiming opens an entry, EndTiming closes the most recent one. Lines of
// nested entries wait until the outermost entry ends and are then appended
// in the order the entries ended. A line (CP1252, CR LF):
//
//   <Key><Year>;<c1>;<c2>;<c3>;<c4>;<c5>;<h:m:s:ms>;<user name>;<yyyy-MM-dd hh:mm:ss.cc>
//
// where the entry's text stands in the column of its nesting level (1 for
// an outermost entry). Every failure is ignored: the log never disturbs the
// run. The hundredths of the time stamp come from the millisecond tick
// counter (the host's wall clock is read to the second).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "env/login_data.h"
#include "env/user_management.h"
#include "platform/host.h"

namespace zefora {

class ProfilingLog {
 public:
  ProfilingLog(Host* host, LoginData* login, UserManagement* user_management);

  // Switches the log on when the marker file exists (after the login, once
  // the program object is known) and names the log file.
  void ActivateLog();
  void BeginTiming(bool NoLine, bool LogOff);
  void EndTiming(const std::string& text, bool NoLine, bool LogOff);

  bool LogActive() const { return log_active_; }
  int TimingDepth() const { return timing_depth_; }
  // Windows path of the log file (empty while the log is off).
  const std::string& log_path() const { return log_path_; }

  // "h:m:s:ms" of an elapsed time: 3 723 004 ms gives "1:2:3:4".
  static std::string ElapsedText(uint64_t elapsed_ms);

 private:
  void AddTimingLine(const std::string& text, bool skip);
  std::string Line(const std::string& text, size_t level, uint64_t elapsed_ms);

  Host* host_;
  LoginData* login_;
  UserManagement* um_;
  bool log_active_ = false;
  std::string log_path_;
  int timing_depth_ = 0;
  bool file_open_ = false;
  std::vector<uint64_t> ticks_;
  std::vector<bool> skips_;
  std::vector<std::string> pending_;
};

}  // namespace zefora
