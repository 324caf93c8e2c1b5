// The setting named for each kind of record-manager failure.
#include "run/storage_check.h"

#include <gtest/gtest.h>

namespace zefora {
namespace {

// Each case pairs a cause with a fragment that must appear somewhere in the answer, not with the
// whole answer, so wording around the fragment can change freely.
TEST(StorageCheckTest, NamesTheSettingOfEachCause) {
  struct Case {
    std::string cause;
    std::string setting;
  };
  // The causes reach each branch of StorageSettingToFix in turn, and the empty cause checks the
  // fallback to the archives folder.
  const Case cases[] = {
      {"storage configuration: /x/RecMan.ini: [Storage] Bogus is not a known entry", "the entries of RecMan.ini in C:\\ROOT"},
      {"cannot connect to the PostgreSQL server: FATAL:  password authentication failed for user \"z\"",
       "the password in the password file"},
      {"cannot connect to the PostgreSQL server: fe_sendauth: no password supplied", "the password in the password file"},
      {"cannot connect to the PostgreSQL server: connection to server at \"h\", port 1 failed: Connection refused",
       "Host=, Port= and Database="},
      {"open in /x/ARCHIVI/001/vqstudio.sqlite: unable to open database file", "the archives folder"},
      {"prepare the database in /x/vqstudio.sqlite: attempt to write a readonly database", "writable by this user"},
      {"archive catalogue of C:\\P: FIL_CER.XML not found", "catalogue files"},
      {"", "the archives folder"},
  };
  for (const Case& c : cases) {
    // C:\ROOT is passed as the root folder so the configuration case can find it inside the
    // answer.
    std::string setting = StorageSettingToFix(c.cause, "C:\\ROOT");
    // On a mismatch the cause and the full answer are printed, which shows the branch that was
    // taken.
    EXPECT_NE(setting.find(c.setting), std::string::npos) << c.cause << "\n" << setting;
  }
  std::string text = StorageFailureText("why", "C:\\ROOT");
  // The headline is the text up to the first CRLF; the cause and the setting follow on lines of
  // their own.
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "The archives cannot be opened: no line has been imported.");
  EXPECT_NE(text.find("\r\nCause: why\r\nCheck: "), std::string::npos) << text;
}

}  // namespace
}  // namespace zefora
