/*
 * Writes INI files onto the test host's drive C and checks which combinations turn debug messages
 * on. It also checks that the root callback is asked only when needed.
 */
#include "keys/debug_messages.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/test_procedure.h"
#include "platform/drive_map.h"

namespace zefora {
namespace {

class DebugMessagesTest : public ::testing::Test {
 protected:
  // Finds the directory that stands for drive C on the test host; every file below is written
  // under it.
  DebugMessagesTest() { EXPECT_TRUE(proc_.host()->drives->DriveRoot('C', &drive_c_).ok()); }

  // Writes a file under drive C (folders created as needed).
  void WriteOnC(const std::string& relative, const std::string& contents) {
    // Creates each parent folder in turn, so "Windows/qexcapture.ini" first creates
    // drive_c_/Windows.
    std::string path = drive_c_;
    size_t start = 0;
    while (true) {
      size_t slash = relative.find('/', start);
      if (slash == std::string::npos) break;
      path = drive_c_ + "/" + relative.substr(0, slash);
      proc_.host()->env->CreateDir(path);
      start = slash + 1;
    }
    // Written in binary mode so the \r\n line ends reach the file exactly as given.
    std::ofstream(drive_c_ + "/" + relative, std::ios::binary | std::ios::trunc) << contents;
  }
  void RemoveOnC(const std::string& relative) { proc_.host()->env->RemoveFile(drive_c_ + "/" + relative); }

  bool On() {
    return DebugMessagesOn(*proc_.host(), [this] { return root_; });
  }

  TestProcedure proc_;
  std::string drive_c_;
  std::string root_ = "C:\\NARO-STD\\";
};

TEST_F(DebugMessagesTest, QexcaptureThenOptions) {
  struct Case {
    const char* what;
    std::string qexcapture;  // contents of C:\Windows\qexcapture.ini ("" none)
    std::string options;     // contents of C:\NARO-STD\Options.ini ("" none)
    bool on;
  };
  // The lower-case "options" case shows that section and key are matched in any case, and that a
  // value such as "si" counts as on.
  const std::vector<Case> cases = {
      {"no file", "", "", false},
      {"qexcapture names a program", "[Ambiente]\r\nprogramma=ZEFORA\r\n", "", true},
      {"qexcapture empty value", "[Ambiente]\r\nprogramma=\r\n", "", false},
      {"qexcapture other section", "[Altro]\r\nprogramma=ZEFORA\r\n", "", false},
      {"options switch on", "", "[OPTIONS]\r\nAbilitaMessaggiDebug=1\r\n", true},
      {"options any text", "", "[options]\r\nabilitamessaggidebug=si\r\n", true},
      {"options switch off", "", "[OPTIONS]\r\nAbilitaMessaggiDebug=0\r\n", false},
      {"options empty", "", "[OPTIONS]\r\nAbilitaMessaggiDebug=\r\n", false},
      {"qexcapture empty, options on", "[Ambiente]\r\nprogramma=\r\n", "[OPTIONS]\r\nAbilitaMessaggiDebug=1\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are removed before each case so no case sees another's files.
    RemoveOnC("Windows/qexcapture.ini");
    RemoveOnC("NARO-STD/Options.ini");
    if (!c.qexcapture.empty()) WriteOnC("Windows/qexcapture.ini", c.qexcapture);
    if (!c.options.empty()) WriteOnC("NARO-STD/Options.ini", c.options);
    EXPECT_EQ(On(), c.on);
  }
}

TEST_F(DebugMessagesTest, FoldersAreFoundInAnyCaseAndRootIsAskedOnlyWhenNeeded) {
  // Upper-case folder, file, section and key names must still be found.
  WriteOnC("WINDOWS/QEXCAPTURE.INI", "[AMBIENTE]\r\nPROGRAMMA=x\r\n");
  int asked = 0;
  EXPECT_TRUE(DebugMessagesOn(*proc_.host(), [&] {
    ++asked;
    return root_;
  }));
  // qexcapture.ini already decided, so the root callback was never called.
  EXPECT_EQ(asked, 0);
  RemoveOnC("WINDOWS/QEXCAPTURE.INI");
  // No installation root: off.
  WriteOnC("NARO-STD/Options.ini", "[OPTIONS]\r\nAbilitaMessaggiDebug=1\r\n");
  // With an empty root the result is off, even though Options.ini exists.
  root_.clear();
  EXPECT_FALSE(On());
  // InFolder supplies the missing backslash, so Options.ini is found.
  root_ = "C:\\NARO-STD";  // without the final backslash
  EXPECT_TRUE(On());
}

}  // namespace
}  // namespace zefora
