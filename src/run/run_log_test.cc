// The run log: entries, secrets kept out, the size cap.
#include "run/run_log.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// Only a password key followed by "=" or ":" (blanks may stand around it) has its value masked.
// The value ends at ";" or a blank, or spans a quoted or braced value, and the text after it is
// kept. A key with no separator, or another word ending in "wd", is left alone.
TEST(RunLogTest, PasswordValuesAreMasked) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"DRIVER={PostgreSQL Unicode};UID=anna;PWD=s3cret;DATABASE=x", "DRIVER={PostgreSQL Unicode};UID=anna;PWD=***;DATABASE=x"},
      {"host=db password=hunter2 user=z", "host=db password=*** user=z"},
      {"Password = 'two words' next", "Password = *** next"},
      {"pwd={a;b}", "pwd=***"},
      {"PASSWD:abc", "PASSWD:***"},
      // Not a value: left alone.
      {"password authentication failed for user \"z\"", "password authentication failed for user \"z\""},
      {"cwd=/tmp", "cwd=/tmp"},
      {"no secret here", "no secret here"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunLog::MaskSecrets(c.text), c.logged) << c.text;
}

TEST(RunLogTest, EntriesBeforeTheFileIsKnownAreWrittenWhenItOpens) {
  TempDir dir;
  const std::string path = dir.Sub("LOG/ZEFORA.LOG");
  RunLog log(Env::Default());
  log.Write("start: one");
  // The CRLF inside this entry becomes " | " and the one at its end leaves no trace, as the search
  // at the end of the test checks.
  log.Write("message: line one\r\nline two\r\n");
  log.Open(path);
  log.Write("end: status 0");
  ASSERT_TRUE(log.status().ok()) << log.status().ToString();
  std::string text;
  ASSERT_TRUE(Env::Default()->ReadFile(path, &text).ok());
  // "YYYY-MM-DD HH:MM:SS zefora[pid] " before each entry; one line each.
  const std::string pid = "zefora[" + std::to_string(Env::Default()->ProcessId()) + "] ";
  size_t lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    // "YYYY-MM-DD HH:MM:SS " is 20 characters, so the process tag starts at index 20. Index 4 is
    // the first dash of the date and index 13 the colon after the hour.
    EXPECT_EQ(line.find(pid), 20u) << line;
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[13], ':');
    at = end + 1;
  }
  // Two entries were kept before Open and one came after it. No run id was set, so each entry
  // follows the process tag directly.
  EXPECT_EQ(lines, 3u) << text;
  EXPECT_NE(text.find(pid + "message: line one | line two\n"), std::string::npos) << text;
}

TEST(RunLogTest, AFullLogIsRenamedAndANewOneBegun) {
  TempDir dir;
  const std::string path = dir.Sub("ZEFORA.LOG");
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(path, std::string(RunLog::kMaxBytes + 1, 'x')).ok());
  RunLog log(Env::Default());
  log.Open(path);
  log.Write("start");
  std::string old_log, new_log;
  ASSERT_TRUE(Env::Default()->ReadFile(path + ".1", &old_log).ok());
  ASSERT_TRUE(Env::Default()->ReadFile(path, &new_log).ok());
  // The oversized file moves to ".1" untouched, and the new log holds only the one entry.
  EXPECT_EQ(old_log.size(), RunLog::kMaxBytes + 1);
  EXPECT_NE(new_log.find("] start\n"), std::string::npos) << new_log;
  EXPECT_LT(new_log.size(), 100u);
}

}  // namespace
}  // namespace zefora
