// Fuzz target: the import run over hostile input files. A demo installation
// is made once per process in a temporary prefix (by zefora-demo-install,
// without sample files); each input gives the four input files, which the
// whole run imports into its archives as `zefora` would: parameter string,
// login, catalogues, record areas, the file check, the input-record reader
// and the four importers, the record manager and its SQLite archives.
//
// The input is the four files in import order (CU-ANA, PERC-ANA, CU-AUT,
// CU-PRO), separated by "\n--FILE--\n"; a missing or empty part leaves that
// file out. A part is cut into records of the file's length and the last
// one padded with blanks, each record ended by CR LF, so that the lines
// reach the importers; a part that begins with "!" is written as it is
// (without the "!"), to reach the file check and the reader's cut records.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/signals.h"
#include "run/import_run.h"
#include "run/run_context.h"

using namespace zefora;

namespace {

const char* const kNames[] = {"CU-ANA", "PERC-ANA", "CU-AUT", "CU-PRO"};
// Record lengths of the demo's input tables (tables 801-804).
constexpr size_t kLengths[] = {1021, 466, 970, 623};
constexpr std::string_view kSeparator = "\n--FILE--\n";

// A fatal message ends the run: the orderly end has run its steps, and
// this unwinds back to the fuzz target instead of ending the process.
struct RunEnded {};

// The demo installation of this process.
struct Installation {
  TempDir temp;
  std::string prefix;
  std::string input_folder;      // host path of C:\IMPORT
  std::string procedure_folder;  // host path of the procedure folder
};

Installation& Demo() {
  static Installation installation;
  static Installation* demo = [] {
    Installation* d = &installation;
    d->prefix = d->temp.Sub("prefix");
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(ZEFORA_DEMO_INSTALL, ZEFORA_DEMO_INSTALL, "--prefix", d->prefix.c_str(), "--no-samples",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::abort();
    }
    d->input_folder = d->prefix + "/drive_c/IMPORT";
    d->procedure_folder = d->prefix + "/drive_c/NARO-STD/2023/CU-2023";
    Env::Default()->CreateDir(d->input_folder);
    // The run works from the procedure folder, as the suite starts it.
    if (chdir(d->procedure_folder.c_str()) != 0) std::abort();
    return d;
  }();
  return *demo;
}

// A part of the input as the bytes of its file.
std::string FileBytes(std::string_view part, size_t length) {
  if (!part.empty() && part.front() == '!') return std::string(part.substr(1));
  std::string bytes;
  for (size_t at = 0; at < part.size(); at += length) {
    std::string record(part.substr(at, length));
    record.resize(length, ' ');
    bytes += record + "\r\n";
  }
  return bytes;
}

void WriteInputs(const Installation& demo, std::string_view data) {
  Env* env = Env::Default();
  for (size_t i = 0; i < 4; ++i) {
    std::string path = demo.input_folder + "/" + kNames[i];
    env->RemoveFile(path);
    size_t end = data.find(kSeparator);
    std::string_view part = data.substr(0, end);
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + kSeparator.size());
    if (part.empty()) continue;
    std::string bytes = FileBytes(part, kLengths[i]);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

void ImportOnce() {
  fuzz::SilentBoxes boxes;
  RunOptions options;
  options.env = Env::Default();
  options.prefix = Demo().prefix;
  options.command_line = "001C:\\IMPORT";
  options.boxes = &boxes;
  options.terminate = [](int) { throw RunEnded(); };
  RunContext run(options);
  run.form.Load();
  ImportRun import(&run);
  try {
    import.ImportAsciiFiles();
  } catch (const RunEnded&) {
    return;
  }
  if (run.access_state.POSBLK.AnyOpen()) run.access.BtrCloseAll();
  run.form.Unload();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The first run brings the table files up to date.
  WriteInputs(Demo(), "");
  ImportOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInputs(Demo(), std::string_view(reinterpret_cast<const char*>(data), size));
  ImportOnce();
  return 0;
}
