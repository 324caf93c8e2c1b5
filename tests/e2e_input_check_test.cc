// End to end: the check of the input files before anything is imported.
// Files whose records are not framed by CR LF, UTF-8 text, files of NUL
// bytes and names that are no regular file are refused with status 4, each
// named with its cause on standard error and in the run log, and nothing is
// imported; a run never waits on a FIFO or reads a device without end.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace zefora::e2e {
namespace {

const std::string kRossi = "RSSMRA80A01H501U1";
const std::string kVerdi = "VRDGLI85E52F839N1";
const std::string kBianchi = "BNCLRA75B41L219X1";

// The run, waited for at most `seconds`: a run still going then is killed
// (status 128 + SIGKILL), so a run that hangs fails instead of hanging.
ProgramRun WaitAtMost(RunningZefora running, int seconds) {
  for (int tenth = 0; tenth < seconds * 10; ++tenth) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(running.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == running.pid()) {
      return running.Wait();
    }
    usleep(100 * 1000);
  }
  running.Signal(SIGKILL);
  return running.Wait();
}

std::string Agents(const std::string& separator) {
  return AgentInputLine(kRossi) + separator + AgentInputLine(kVerdi) + separator + AgentInputLine(kBianchi) +
         separator;
}

// The line with its trailing blanks cut off.
std::string Trimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

class E2eInputCheckTest : public ::testing::Test {
 protected:
  E2eInputCheckTest() : demo_(false) {}

  std::string RunLog() { return ReadHostFile(demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/LOG/ZEFORA.LOG")); }

  // Sets the program attribute InputCP1252 of CER2023 for every user.
  void KnownCp1252() {
    ProgramRun set = demo_
                         .StartProgram(ZEFORA_USERS_TOOL, {"attr", "set", "CER2023", "InputCP1252", "1"}, "",
                                       {"ZEFORA_USERS_STORE=C:\\NARO-STD\\"})
                         .Wait();
    ASSERT_EQ(set.status, 0) << set.err << set.out;
  }

  DemoInstallation demo_;
};

TEST_F(E2eInputCheckTest, RefusedFilesSayWhereAndWhy) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // "<fifo>" and "<link>target" make no regular file
    bool cp1252_known;
    int status;
    bool length_message;              // message 95147 shown
    std::vector<std::string> stderr;  // what the run's own account says
  };
  // A line a byte short and a later one a byte long: the length is right.
  const std::string misframed = AgentInputLine(kRossi).substr(0, kAnaLength - 1) + "\r\n" +
                                AgentInputLine(kVerdi) + " \r\n" + AgentInputLine(kBianchi) + "\r\n";
  // "caffè" in UTF-8 in place of six blanks of the name: the length holds.
  const std::string utf8 = FileOf({Put(AgentInputLine(kRossi), 330, "CAFF\xC3\x88"), AgentInputLine(kVerdi)});
  const Case cases[] = {
      {"misframed short and long",
       {{"CU-ANA", misframed}},
       false,
       4,
       true,
       {"CU-ANA (C:\\IMPORT\\CU-ANA) has a record that does not end with CR LF", "line 1, byte offset 1021",
        "expected CR LF (0D 0A)", "trimmed trailing blanks"}},
      {"LF-only line ends",
       {{"CU-ANA", Agents("\n")}},
       false,
       4,
       true,
       {"not a whole number of records of 1021 bytes", "line 1, byte offset 1021", "LF-only line ends"}},
      {"trimmed trailing blanks, in two files",
       {{"CU-ANA", Trimmed(AgentInputLine(kRossi)) + "\r\n"},
        {"PERC-ANA", FileOf({PayeeInputLine(kRossi)}) + Trimmed(PayeeInputLine(kVerdi)) + "\r\n"}},
       false,
       4,
       true,
       {"the input file CU-ANA", "the input file PERC-ANA", "line 2, byte offset 934", "trimmed trailing blanks"}},
      {"UTF-8", {{"CU-ANA", utf8}}, false, 4, false, {"holds UTF-8 text", "iconv -f UTF-8 -t CP1252 CU-ANA"}},
      {"FIFO", {{"CU-ANA", "<fifo>"}}, false, 4, false, {"is not a regular file but a FIFO"}},
      {"link to /dev/zero",
       {{"CU-ANA", "<link>/dev/zero"}},
       false,
       4,
       false,
       {"is not a regular file but a character device, reached through a link to /dev/zero"}},
      {"dangling link",
       {{"CU-ANA", "<link>/nonexistent/CU-ANA"}},
       false,
       4,
       false,
       {"CU-ANA (C:\\IMPORT\\CU-ANA) is a symbolic link to something that does not exist"}},
      {"nothing but NUL bytes",
       {{"CU-ANA", std::string(2 * (kAnaLength + 2), '\0')}},
       false,
       4,
       false,
       {"holds nothing but NUL bytes (2046)"}},
      // Last: the setting stays, and the file is imported.
      {"UTF-8 of files known to be CP1252", {{"CU-ANA", utf8}}, true, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> regular;
    for (const auto& [name, bytes] : c.files) {
      if (bytes.rfind("<", 0) != 0) regular[name] = bytes;
    }
    demo_.SetInputs(regular);
    for (const auto& [name, bytes] : c.files) {
      const std::string path = demo_.InputFolder() + "/" + name;
      if (bytes == "<fifo>") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else if (bytes.rfind("<link>", 0) == 0) {
        ASSERT_EQ(symlink(bytes.substr(6).c_str(), path.c_str()), 0);
      }
    }
    if (c.cp1252_known) KnownCp1252();

    ProgramRun run = WaitAtMost(demo_.Start({DemoParameters()}), 60);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Contains(run.err, "non ha una lunghezza valida"), c.length_message) << run.err;
    const std::string log = RunLog();
    for (const std::string& part : c.stderr) {
      EXPECT_TRUE(Contains(run.err, part)) << "no \"" << part << "\" in\n" << run.err;
      EXPECT_TRUE(Contains(log, part)) << "no \"" << part << "\" in the run log\n" << log;
    }
    if (c.status == 4) {
      EXPECT_TRUE(Contains(run.err, "the input files were refused by the check")) << run.err;
      EXPECT_TRUE(demo_.Records(1).empty()) << "nothing is imported";
    }
  }
}

}  // namespace
}  // namespace zefora::e2e
