/*
 * Exercises the administration tool in-process by calling UsersToolMain with string streams,
 * always pointing --store at a temporary folder. ConsoleEnv wraps the default environment so a
 * test can make standard input look like a terminal. The tests check that a full setup reads back
 * correctly through UserStore, that the access code never appears in output or in the store file,
 * and the exit status and message of each kind of error.
 */
#include "users_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/test_temp_dir.h"
#include "user_store.h"

namespace zefora {
namespace {

// Only ConsoleIsInteractive is overridden; everything else goes to the default environment.
class ConsoleEnv : public EnvWrapper {
 public:
  ConsoleEnv() : EnvWrapper(Env::Default()) {}
  // Answers the flag, which starts false, so piped input is accepted unless a test sets it.
  bool ConsoleIsInteractive() override { return interactive; }
  bool interactive = false;
};

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class UsersToolTest : public ::testing::Test {
 protected:
  // argv points into `args` and `store`, which both outlive the call because they live until Tool
  // returns.
  ToolRun Tool(std::vector<std::string> args, const std::string& input = "") {
    std::vector<const char*> argv = {"zefora-users", "--store"};
    std::string store = dir_.path();
    argv.push_back(store.c_str());
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = UsersToolMain(static_cast<int>(argv.size()), argv.data(), &env_, in, out, err);
    return {status, out.str(), err.str()};
  }

  TempDir dir_;
  ConsoleEnv env_;
};

TEST_F(UsersToolTest, SetsUpAStoreTheComponentCanUse) {
  ASSERT_EQ(Tool({"init"}, "482913\n").status, 0);
  EXPECT_EQ(Tool({"user", "add", "1", "Nicolò Rossi", "--alias", "NR", "--admin"}).status, 0);
  EXPECT_EQ(Tool({"user", "add", "2", "Anna"}).status, 0);
  EXPECT_EQ(Tool({"program", "add", "CER2023", "--id", "46", "--name", "CU 2023", "--drive", "C:",
                  "--archive-drive", "D:", "--key-drive", "E:", "--path", "\\NARO-STD\\2023\\CU-2023", "--key",
                  "CER", "--year", "2023", "--flag", "1"})
                .status,
            0);
  EXPECT_EQ(Tool({"program", "grant", "CER2023", "2"}).status, 0);
  EXPECT_EQ(Tool({"program", "set", "CER2023", "--archive-drive", "F:"}).status, 0);
  EXPECT_EQ(Tool({"attr", "set", "CER2023", "FileLav", "003", "--user", "2"}).status, 0);
  // Without --user, the integer attribute is stored for user 0. Reading it back as user 9 below
  // checks that a shared value reaches any user.
  EXPECT_EQ(Tool({"attr", "set", "CER2023", "5", "12", "--integer"}).status, 0);

  std::unique_ptr<UserStore> store;
  ASSERT_TRUE(UserStore::Open(dir_.path(), &store).ok());
  EXPECT_TRUE(store->CheckAccessCode("482913"));
  std::optional<StoredUser> u;
  ASSERT_TRUE(store->FindUser(1, &u).ok());
  ASSERT_TRUE(u.has_value());
  // The UTF-8 argument is stored in Windows-1252, with ò as one byte.
  EXPECT_EQ(u->name, "Nicol\xF2 Rossi") << "stored as Windows-1252";
  EXPECT_TRUE(u->administrator);
  std::optional<StoredProgram> p;
  ASSERT_TRUE(store->FindProgram("CER2023", &p).ok());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->archive_drive, "F:");
  // Set was given only --archive-drive, so the key drive keeps the value from add.
  EXPECT_EQ(p->key_drive, "E:") << "set changes only the fields given";
  EXPECT_EQ(p->flag_program, 1);
  std::vector<StoredProgram> mine;
  ASSERT_TRUE(store->ProgramsOfUser(2, &mine).ok());
  EXPECT_EQ(mine.size(), 1u);
  std::optional<StoredValue> v;
  ASSERT_TRUE(store->GetAttribute("CER2023", 2, "FileLav", &v).ok());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->text, "003");
  ASSERT_TRUE(store->GetAttribute("CER2023", 9, "5", &v).ok());
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->is_integer);
  EXPECT_EQ(v->integer, 12);

  ToolRun list = Tool({"user", "list"});
  EXPECT_NE(list.out.find("Nicolò Rossi"), std::string::npos) << list.out;
  list = Tool({"program", "list", "--user", "2"});
  EXPECT_NE(list.out.find("\\NARO-STD\\2023\\CU-2023"), std::string::npos) << list.out;
  list = Tool({"attr", "list"});
  EXPECT_NE(list.out.find("FileLav"), std::string::npos) << list.out;
}

TEST_F(UsersToolTest, NeverShowsTheAccessCode) {
  ASSERT_EQ(Tool({"init"}, "482913\n").status, 0);
  std::string everything;
  for (auto args : std::vector<std::vector<std::string>>{
           {"user", "list"}, {"program", "list"}, {"attr", "list"}, {"--help"}, {"access-code"}, {"init"}}) {
    ToolRun r = Tool(args, "482913\n");
    everything += r.out + r.err;
  }
  EXPECT_EQ(everything.find("482913"), std::string::npos) << everything;

  std::string bytes;
  ASSERT_TRUE(Env::Default()->ReadFile(UserStore::PathIn(dir_.path()), &bytes).ok());
  // The raw store file must not contain the code as plain text.
  EXPECT_EQ(bytes.find("482913"), std::string::npos) << "kept only as a hash";
}

TEST_F(UsersToolTest, ErrorsAreClear) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* says;
  } cases[] = {
      {{"user", "list"}, "", 1, "no user store"},
      {{"init"}, "", 1, "access code is empty"},
      {{"user", "add", "x", "Name"}, "", 2, "number"},
      {{"frobnicate"}, "", 2, "subcommand"},
  };
  for (const Case& c : cases) {
    ToolRun r = Tool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }

  ASSERT_EQ(Tool({"init"}, "482913\n").status, 0);
  ToolRun again = Tool({"init"}, "111111\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;

  struct After {
    std::vector<std::string> args;
    const char* says;
  } after[] = {
      {{"user", "add", "1", "A"}, ""},
      {{"user", "add", "1", "B"}, "already exists"},
      {{"user", "set", "5", "--name", "X"}, "no user 5"},
      {{"program", "grant", "NOPE", "1"}, "no program NOPE"},
      {{"program", "add", "CER2023"}, "--id"},
      {{"attr", "set", "CER2023", "N", "abc", "--integer"}, "not a 16-bit integer"},
      {{"attr", "set", "CER2023", "N", "40000", "--integer"}, "not a 16-bit integer"},
      {{"user", "add", "3", "Ž日本"}, "Windows-1252"},
  };
  for (const After& a : after) {
    ToolRun r = Tool(a.args);
    // An empty expected text means the step must succeed; the first add creates user 1 for the
    // duplicate check.
    if (a.says[0] == '\0') {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_NE(r.status, 0) << a.args[0] << " " << a.args[1];
      EXPECT_NE(r.err.find(a.says), std::string::npos) << r.err;
    }
  }

  // On a terminal the code would be echoed: the tool asks for a pipe or file.
  env_.interactive = true;
  ToolRun tty = Tool({"access-code"});
  EXPECT_EQ(tty.status, 1);
  EXPECT_NE(tty.err.find("--access-code-file"), std::string::npos) << tty.err;
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(dir_.Sub("code.txt"), "777777\r\n").ok());
  EXPECT_EQ(Tool({"access-code", "--access-code-file", dir_.Sub("code.txt")}).status, 0);
  std::unique_ptr<UserStore> store;
  ASSERT_TRUE(UserStore::Open(dir_.path(), &store).ok());
  EXPECT_TRUE(store->CheckAccessCode("777777"));
}

}  // namespace
}  // namespace zefora
