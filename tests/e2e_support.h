// For the end-to-end tests: a demo installation in a temporary prefix, made
// by the real zefora-demo-install, the real `zefora` run on it as a process
// (in the procedure folder, as the suite starts it), and the archives read
// back byte by byte with the real zefora-archive (dump), which reads them
// through the record-manager component.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/fiscal_code_check.h"
#include "archive/recman_component.h"
#include "demo_install/demo_layout.h"
#include "platform/component_loader.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/test_temp_dir.h"

namespace zefora::e2e {

inline const std::string kZefora = ZEFORA_PROGRAM;
inline const std::string kDemoInstall = ZEFORA_DEMO_INSTALL;
inline const std::string kArchiveTool = ZEFORA_ARCHIVE_TOOL;
inline const std::string kSamples = ZEFORA_DEMO_SAMPLES_DIR;

// Record lengths of the input tables (TAB_IMP.XML of the demo).
constexpr int kAnaLength = 1021, kPercLength = 466, kAutLength = 970, kProLength = 623;

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The lines of a sample file, without their line ends.
inline std::vector<std::string> SampleLines(const std::string& name, int length) {
  std::string bytes = ReadHostFile(kSamples + "/" + name);
  std::vector<std::string> lines;
  for (size_t at = 0; at + static_cast<size_t>(length) <= bytes.size(); at += static_cast<size_t>(length) + 2) {
    lines.push_back(bytes.substr(at, static_cast<size_t>(length)));
  }
  return lines;
}

// Lines joined into a file: CR LF after each.
inline std::string FileOf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A line with `text` written from 1-based `column`.
inline std::string Put(std::string line, int column, const std::string& text) {
  line.replace(static_cast<size_t>(column - 1), text.size(), text);
  return line;
}

// An edit of an input line: `text` written from 1-based `column`.
struct Edit {
  int column;
  std::string text;
};

// `line` with `edits` made in order.
inline std::string Edited(std::string line, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) line = Put(std::move(line), e.column, e.text);
  return line;
}

// `text` blank-padded (or cut) to `length`.
inline std::string Pad(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

// Plain input lines made for a test: blanks, with the record key (columns
// 4-20: the fiscal code left-justified in 16 and the type) and a name.
// An agent is the natural person CASO PROVA, a payee the natural person
// BIANCHI ANNA; an income line (CU-AUT, CU-PRO) names its agent by its key
// and the payee by its key in columns 21-37.
// An 11-digit fiscal code (a company's) with its right check digit: the ten
// digits of `n`, zero-padded, then the check digit. A code whose check
// digit is wrong would be a value to check.
inline std::string CompanyCode(int64_t n) {
  std::string first10 = std::to_string(n);
  first10.insert(0, first10.size() < 10 ? 10 - first10.size() : 0, '0');
  return first10 + VatCheckDigit(first10);
}

inline std::string AgentInputLine(const std::string& key17) {
  std::string line(kAnaLength, ' ');
  line = Put(line, 4, key17);
  line = Put(line, 21, "0");
  line = Put(line, 304, "CASO");
  return Put(line, 324, "PROVA");
}
inline std::string PayeeInputLine(const std::string& key17) {
  std::string line(kPercLength, ' ');
  line = Put(line, 4, key17);
  line = Put(line, 21, "0");
  line = Put(line, 23, "bianchi");
  return Put(line, 64, "anna");
}
inline std::string IncomeInputLine(int length, const std::string& agent_key17, const std::string& payee_key17) {
  std::string line(static_cast<size_t>(length), ' ');
  line = Put(line, 4, agent_key17);
  return Put(line, 21, payee_key17);
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Today as the import stamp writes it (DDMMYYYY).
inline std::string Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%d%m%Y", &local);
  return text;
}

// A record as `zefora-archive dump` prints it.
struct StoredRecord {
  uint32_t position = 0;
  std::string bytes;
};

// Parses the hexline form of `zefora-archive dump` (table, position, length
// and the bytes in hex, tab-separated, one record a line); false when a line
// is not of that form or names another table.
inline bool ParseDump(const std::string& out, int16_t table, std::vector<StoredRecord>* records) {
  records->clear();
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) return false;
    std::string line = out.substr(at, end - at);
    at = end + 1;
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos || t3 == std::string::npos) return false;
    if (line.substr(0, t1) != std::to_string(table)) return false;
    StoredRecord r;
    r.position = static_cast<uint32_t>(std::stoul(line.substr(t1 + 1, t2 - t1 - 1)));
    size_t length = std::stoul(line.substr(t2 + 1, t3 - t2 - 1));
    std::string hex = line.substr(t3 + 1);
    if (hex.size() != 2 * length) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
      r.bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    records->push_back(std::move(r));
  }
  return true;
}

struct ProgramRun {
  int status = -1;       // exit status; 128 + signal when a signal ended it
  std::string err;       // standard error
  std::string out;       // standard output
};

// A started `zefora`, ended by Wait.
class RunningZefora {
 public:
  RunningZefora(pid_t pid, std::string err_path) : pid_(pid), err_path_(std::move(err_path)) {}
  pid_t pid() const { return pid_; }
  void Signal(int signal) { kill(pid_, signal); }
  // Whether the process has stopped (state T in /proc), or is again in a
  // state other than stopped, within ten seconds.
  bool WaitUntilStopped() const { return WaitForState(true); }
  bool WaitUntilGoing() const { return WaitForState(false); }
  ProgramRun Wait() {
    ProgramRun run;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.err = ReadHostFile(err_path_);
    run.out = ReadHostFile(err_path_ + ".out");
    return run;
  }

 private:
  bool WaitForState(bool stopped) const {
    for (int waited = 0; waited < 10000; waited += 10) {
      const std::string stat = ReadHostFile("/proc/" + std::to_string(pid_) + "/stat");
      const size_t end = stat.rfind(')');
      if (end != std::string::npos && end + 2 < stat.size() && (stat[end + 2] == 'T') == stopped) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_;
  std::string err_path_;
};

class DemoInstallation {
 public:
  // Installs the demo into <temp>/<name>, with the sample input files
  // unless `samples` is false.
  explicit DemoInstallation(bool samples = true, const std::string& name = "prefix") {
    prefix_ = dir_.Sub(name);
    std::vector<std::string> args = {kDemoInstall, "--prefix", prefix_};
    if (!samples) args.push_back("--no-samples");
    installed_ = Spawn(args, dir_.path(), {}, dir_.Sub("install.err")).Wait().status == 0;
    drives_ = std::make_unique<DriveMap>(Env::Default(), prefix_);
  }

  // A second workstation: its own prefix (registry, single-instance lock)
  // whose drive C is this installation's.
  std::string AddWorkstation(const std::string& name) {
    std::string other = dir_.Sub(name);
    Env::Default()->CreateDir(other);
    DriveMap drives(Env::Default(), other);
    drives.MapDrive('C', DriveC(""));
    WriteHostFile(Registry::FileInPrefix(other), ReadHostFile(Registry::FileInPrefix(prefix_)));
    return other;
  }

  bool installed() const { return installed_; }
  const std::string& prefix() const { return prefix_; }
  std::string DriveC(const std::string& relative) const {
    std::string root = demo::DriveCRoot(prefix_);
    return relative.empty() ? root : root + "/" + relative;
  }
  std::string ProcedureFolder() const { return DriveC("NARO-STD/2023/CU-2023"); }
  std::string InputFolder() const { return DriveC("IMPORT"); }
  std::string LockFolder() const { return DriveC("NARO-STD/Utenti/Lock"); }

  // Replaces the input folder's files by `files` (name -> bytes).
  void SetInputs(const std::map<std::string, std::string>& files, const std::string& folder = "IMPORT") {
    std::string host = DriveC(folder);
    Env* env = Env::Default();
    CreateDirs(env, host);
    std::vector<std::string> names;
    env->ListDir(host, &names);
    for (const std::string& n : names) env->RemoveFile(host + "/" + n);
    for (const auto& [name, bytes] : files) WriteHostFile(host + "/" + name, bytes);
  }

  // `zefora` with `args`, in the procedure folder of this installation
  // seen from `prefix` (this installation's when empty).
  RunningZefora Start(const std::vector<std::string>& args, const std::string& prefix = "",
                      std::vector<std::string> environment = {}) {
    return StartProgram(kZefora, args, prefix, std::move(environment));
  }
  // The same with another build of the program (`program`, a host path).
  RunningZefora StartProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& prefix = "", std::vector<std::string> environment = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    environment.push_back("ZEFORA_PREFIX=" + (prefix.empty() ? prefix_ : prefix));
    bool printer_given = false;
    for (const std::string& e : environment) printer_given = printer_given || e.rfind("PRINTER=", 0) == 0;
    if (!printer_given) environment.push_back("PRINTER=e2e-printer");
    return Spawn(argv, ProcedureFolder(), environment, dir_.Sub("zefora" + std::to_string(++runs_) + ".err"));
  }
  ProgramRun Run(const std::vector<std::string>& args, const std::string& prefix = "",
                 std::vector<std::string> environment = {}) {
    return Start(args, prefix, std::move(environment)).Wait();
  }

  // `argv` run in the host folder `cwd` with `environment` added (the
  // prefix of this installation and a printer unless given).
  ProgramRun RunIn(const std::string& cwd, const std::vector<std::string>& argv,
                   std::vector<std::string> environment = {}) {
    bool prefix_given = false, printer_given = false;
    for (const std::string& e : environment) {
      prefix_given = prefix_given || e.rfind("ZEFORA_PREFIX=", 0) == 0;
      printer_given = printer_given || e.rfind("PRINTER=", 0) == 0;
    }
    if (!prefix_given) environment.push_back("ZEFORA_PREFIX=" + prefix_);
    if (!printer_given) environment.push_back("PRINTER=e2e-printer");
    return Spawn(argv, cwd, environment, dir_.Sub("run" + std::to_string(++runs_) + ".err")).Wait();
  }
  std::string TempPath(const std::string& name) const { return dir_.Sub(name); }

  // zefora-archive on this installation with `args` after --prefix.
  ProgramRun RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kArchiveTool, "--prefix", prefix_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, dir_.path(), {}, dir_.Sub("tool" + std::to_string(++dumps_) + ".err")).Wait();
  }

  // The records of `table` in the archives (key-1 order), as
  // `zefora-archive dump` prints them.
  std::vector<StoredRecord> Dump(int16_t table, const std::string& archive = "001") {
    std::string out_path = dir_.Sub("dump" + std::to_string(++dumps_) + ".err");
    ProgramRun run = Spawn({kArchiveTool, "--prefix", prefix_, "--archive", archive, "dump", "--table",
                            std::to_string(table), "--format", "hexline"},
                           dir_.path(), {}, out_path)
                         .Wait();
    std::vector<StoredRecord> records;
    // An archive number never written to holds no records (the tool reads
    // only, so it says the data set is not there instead of making it).
    if (run.status == 1 && run.err.find("no archives: the data set") != std::string::npos) return records;
    EXPECT_EQ(run.status, 0) << "zefora-archive dump --table " << table << ": " << run.err;
    EXPECT_TRUE(ParseDump(run.out, table, &records)) << run.out.substr(0, 500);
    return records;
  }
  // zefora-archive with `args` after the prefix option (standard output in
  // `out`, standard error in `err`).
  ProgramRun Archive(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kArchiveTool, "--prefix", prefix_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, dir_.path(), {}, dir_.Sub("archive" + std::to_string(++dumps_) + ".err")).Wait();
  }

  std::vector<std::string> Records(int16_t table, const std::string& archive = "001") {
    std::vector<std::string> bytes;
    for (StoredRecord& r : Dump(table, archive)) bytes.push_back(std::move(r.bytes));
    return bytes;
  }

  // Changes bytes of the one record of `table` whose key 1 is `key` (the
  // work of another program of the suite).
  bool Patch(int16_t table, int16_t file, const std::string& key, int position, const std::string& bytes) {
    std::unique_ptr<RecmanComponent> rm = Component(table);
    std::string block;
    bool ok = rm != nullptr && rm->MyBtrCall_OpenExt(file, 0, block) == 0;
    std::string data(4096, '\0'), k = key;
    int32_t length = static_cast<int32_t>(data.size());
    ok = ok && rm->MyBtrCall_GetEqual(5, block, data, length, k, static_cast<int16_t>(k.size()), 0) == 0;
    if (ok) {
      data = data.substr(0, static_cast<size_t>(length));
      data.replace(static_cast<size_t>(position - 1), bytes.size(), bytes);
      length = static_cast<int32_t>(data.size());
      ok = rm->MyBtrCall_Update(3, block, data, length, k, static_cast<int16_t>(k.size()), 0) == 0;
    }
    if (rm != nullptr) rm->Dispose();
    return ok;
  }

  // Stores `record` as a new record of `table` in its archive file `file`
  // (the work of another program of the suite); the file must exist.
  bool Insert(int16_t table, int16_t file, const std::string& record) {
    std::unique_ptr<RecmanComponent> rm = Component(table);
    std::string block;
    bool ok = rm != nullptr && rm->MyBtrCall_OpenExt(file, 0, block) == 0;
    std::string data = record, key(255, '\0');
    int32_t length = static_cast<int32_t>(data.size());
    ok = ok && rm->MyBtrCall_Insert(2, block, data, length, key, static_cast<int16_t>(key.size()), 0) == 0;
    if (rm != nullptr) rm->Dispose();
    return ok;
  }

 private:
  // The record manager of this installation, working on `table`.
  std::unique_ptr<RecmanComponent> Component(int16_t table) {
    Registry registry(Env::Default(), Registry::FileInPrefix(prefix_));
    void* object = nullptr;
    if (!ComponentLoader(Env::Default(), &registry).Create(kRecmanProgId, &object).ok()) return nullptr;
    std::unique_ptr<RecmanComponent> rm(static_cast<RecmanComponent*>(object));
    rm->Initialize(DriveC("NARO-STD"), "CER", "IMP");
    rm->SetPartialNameDB("vqstudio");
    rm->SetSys_NumArc("001");
    rm->SetPathProgramma(ProcedureFolder());
    rm->SetILIN(table);
    return rm;
  }

  // fork + chdir + exec, standard error into `err_path`.
  RunningZefora Spawn(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& environment, const std::string& err_path) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int out = open((err_path + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_RDWR);
      if (err < 0 || out < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
      dup2(null, 0);
      dup2(out, 1);
      dup2(err, 2);
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      unsetenv("ZEFORA_ANSWER");
      unsetenv("LPDEST");
      execv(args[0], args.data());
      _exit(127);
    }
    return RunningZefora(pid, err_path);
  }

  TempDir dir_;
  std::string prefix_;
  std::unique_ptr<DriveMap> drives_;
  bool installed_ = false;
  int runs_ = 0;
  int dumps_ = 0;
};

// The reject folder the summary in `err` names, as a host path of `demo`;
// empty when it names none.
inline std::string RejectFolder(const DemoInstallation& demo, const std::string& err) {
  const std::string mark = "lines not imported are in C:\\";
  size_t at = err.find(mark);
  if (at == std::string::npos) return std::string();
  size_t end = err.find(" (rejects.log", at);
  std::string windows = err.substr(at + mark.size(), end - at - mark.size());
  for (char& c : windows) {
    if (c == '\\') c = '/';
  }
  return demo.DriveC(windows);
}

// A summary on standard error without the run's id that its first line
// names (" (run <id>)"), for comparing it whole.
inline std::string WithoutRunId(const std::string& err) {
  const size_t at = err.find(" (run ");
  const size_t line_end = err.find('\n');
  if (at == std::string::npos || at > line_end) return err;
  return err.substr(0, at) + err.substr(err.find(')', at) + 1);
}

// The parameter string of the demo's user, input folder C:\IMPORT.
inline std::string DemoParameters(const std::string& folder = "C:\\IMPORT", const std::string& archive = "001") {
  return demo::ParameterString(demo::kDemoUserNumber, folder, archive);
}

// A field of a record (1-based position), NULs as blanks; shorter when the
// record ends first.
inline std::string At(const std::string& record, int position, int length) {
  if (position < 1 || static_cast<size_t>(position) > record.size()) return std::string();
  std::string text = record.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

// The bytes of a record at 1-based `position`, as they are.
inline std::string Bytes(const std::string& record, int position, int length) {
  if (position < 1 || static_cast<size_t>(position) > record.size()) return std::string();
  return record.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
}

}  // namespace zefora::e2e
