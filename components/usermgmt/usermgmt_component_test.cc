/*
 * Tests the user-management component against a temporary drive X: mapped onto a host folder that
 * holds a user store. The store has two users (number 2 is the administrator), two programs and
 * one grant. Ready() attaches the host and initializes with the store's access code, which most
 * tests start from. The tests cover rejection of bad folders and codes, user and program lookups
 * with the current user, per-user attributes, and exclusive locks held across processes by a
 * forked holder. They also read the holder's name from lock files and create the component by
 * ProgID through the registry and loader.
 */
#include "usermgmt_component.h"

#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "env/held_lock_file.h"
#include "platform/component_loader.h"
#include "platform/registry.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// An installation with drive X: holding the user data in \NARO-STD\.
class ComponentTest : public ::testing::Test {
 protected:
  // The host folders must exist before MapDrive points X at them, and the store is created inside
  // the mapped folder so that "X:\NARO-STD\" resolves to it.
  void SetUp() override {
    env_ = Env::Default();
    ASSERT_TRUE(env_->CreateDir(dir_.Sub("x")).ok());
    ASSERT_TRUE(env_->CreateDir(dir_.Sub("x/NARO-STD")).ok());
    drives_ = std::make_unique<DriveMap>(env_, dir_.Sub("prefix"));
    ASSERT_TRUE(drives_->MapDrive('X', dir_.Sub("x")).ok());

    std::unique_ptr<UserStore> store;
    // This access code is the one Ready() and the good Initialize cases pass; any other code must
    // fail.
    ASSERT_TRUE(UserStore::Create(dir_.Sub("x/NARO-STD"), "123456", &store).ok());
    // User 1 is not an administrator and gets one grant below; user 2 is an administrator. Later
    // tests depend on these numbers.
    ASSERT_TRUE(store->AddUser({1, "Mario Rossi", "MR", false}).ok());
    ASSERT_TRUE(store->AddUser({2, "Anna Neri", "AN", true}).ok());
    StoredProgram cer;
    cer.code = "CER2023";
    cer.id = 46;
    cer.name = "Certificazione Unica 2023";
    cer.drive = "C:";
    cer.archive_drive = "X:";
    cer.key_drive = "X:";
    cer.complete_path = "\\NARO-STD\\2023\\CU-2023";
    cer.key = "CER";
    cer.year = "2023";
    ASSERT_TRUE(store->AddProgram(cer).ok());
    // BDU copies every CER2023 field and differs only in code and id, so both programs share
    // drives and path.
    StoredProgram bdu = cer;
    bdu.code = "BDU";
    bdu.id = 16;
    ASSERT_TRUE(store->AddProgram(bdu).ok());
    // Only user 1 is granted a program; user 2 is expected to see both programs through the
    // administrator flag alone.
    ASSERT_TRUE(store->GrantProgram(1, "CER2023").ok());
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void. A failed Initialize is reported, and the component is still returned.
  std::unique_ptr<UserManagementComponent> Ready() {
    auto c = std::make_unique<UserManagementComponent>();
    c->AttachHost(env_, drives_.get());
    std::string path = "X:\\NARO-STD\\";
    EXPECT_TRUE(c->Initialize(path, "123456")) << c->LastError();
    return c;
  }

  TempDir dir_;
  Env* env_ = nullptr;
  std::unique_ptr<DriveMap> drives_;
};

TEST_F(ComponentTest, InitializeChecksFolderStoreAndAccessCode) {
  struct Case {
    const char* path;
    const char* code;
    bool ok;
  } cases[] = {
      {"X:\\NARO-STD\\", "123456", true},
      {"x:/naro-std", "123456", true},     // case and separators as Windows takes them
      {"X:\\NARO-STD\\", "654321", false}, // wrong code
      {"X:\\NARO-STD\\", "", false},
      {"X:\\ALTRO\\", "123456", false},    // no store there
      {"Q:\\NARO-STD\\", "123456", false}, // unmapped drive
  };
  // A fresh component per case, so a failed Initialize leaves no state for the next case.
  for (const Case& c : cases) {
    UserManagementComponent component;
    component.AttachHost(env_, drives_.get());
    std::string path = c.path;
    EXPECT_EQ(component.Initialize(path, c.code), c.ok) << c.path << " " << c.code;
    if (!c.ok) {
      EXPECT_FALSE(component.LastError().empty());
      EXPECT_EQ(component.LastError().find(c.code[0] ? c.code : "\x01"), std::string::npos)
          << "the code is never part of an error text";
      // Members answer empty values, never crash, before a good Initialize.
      EXPECT_EQ(component.GetUserByNumber(1).Id, 0);
      // GetAllUsers is expected to answer an empty list before a good Initialize.
      EXPECT_TRUE(component.GetAllUsers(1).empty());
    }
  }
}

// CurrentUser stays 0 until a successful GetUserByNumber sets it. Program lookups in the
// collection ignore case, so "cer2023" finds CER2023.
TEST_F(ComponentTest, UsersProgramsAndCurrentUser) {
  auto c = Ready();
  EXPECT_EQ(c->CurrentUser().Id, 0);
  UmUser u = c->GetUserByNumber(1);
  EXPECT_EQ(u.Id, 1);
  EXPECT_EQ(u.name, "Mario Rossi");
  EXPECT_FALSE(u.Administrator);
  EXPECT_EQ(c->CurrentUser().Id, 1);
  EXPECT_EQ(c->GetAlias(1), "MR");
  EXPECT_EQ(c->GetAlias(9), "");

  UmUser unknown = c->GetUserByNumber(9);
  EXPECT_EQ(unknown.Id, 0);
  // The error text for an unknown user includes the number asked for.
  EXPECT_NE(c->LastError().find("9"), std::string::npos);
  EXPECT_EQ(c->CurrentUser().Id, 1) << "an unknown number does not change the current user";

  UmProgramCollection mine = c->GetUserPrograms(1);
  ASSERT_EQ(mine.Count(), 1);
  const UmProgram* cer = mine.Item("cer2023");
  ASSERT_NE(cer, nullptr);
  EXPECT_EQ(cer->Id, 46);
  EXPECT_EQ(cer->ArchiveDrive, "X:");
  EXPECT_EQ(cer->CompletePath, "\\NARO-STD\\2023\\CU-2023");
  EXPECT_EQ(mine.Item("BDU"), nullptr);
  // The user value carries its own program collection, matching GetUserPrograms(1).
  EXPECT_EQ(u.Programs().Count(), 1);
  // User 2 has no grants, yet gets both programs because of the administrator flag.
  EXPECT_EQ(c->GetUserPrograms(2).Count(), 2) << "administrators run every program";

  std::string code = "BDU";
  // GetUnknownProgram finds any stored program regardless of grants. An unknown code answers a
  // program whose Code echoes the request and whose Id is 0.
  UmProgram bdu = c->GetUnknownProgram(code);
  EXPECT_EQ(bdu.Id, 16);
  code = "NONE2023";
  UmProgram none = c->GetUnknownProgram(code);
  EXPECT_EQ(none.Code, "NONE2023");
  EXPECT_EQ(none.Id, 0);

  // Expected in user-number order: user 1 at index 0, then the administrator.
  std::vector<UmUser> all = c->GetAllUsers(1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].Administrator);
  EXPECT_TRUE(all[1].Administrator);
  EXPECT_EQ(all[1].name, "Anna Neri");
}

// Attributes are set through a const UmProgram, so the values live outside the copied program
// value. The names are text or int16, and the integer name 7 and the text "7" reach the same
// attribute.
TEST_F(ComponentTest, AttributesByTextAndIntegerNames) {
  auto c = Ready();
  c->GetUserByNumber(1);
  const UmProgram cer = *c->GetUserPrograms(1).Item("CER2023");
  EXPECT_TRUE(IsNull(cer.getAttribute(std::string("FileLav"))));
  EXPECT_TRUE(cer.SetAttribute(std::string("FileLav"), std::string("001")));
  EXPECT_EQ(std::get<std::string>(cer.getAttribute(std::string("FileLav"))), "001");
  EXPECT_TRUE(cer.SetAttribute(int16_t{7}, int16_t{-3}));
  EXPECT_EQ(std::get<int16_t>(cer.getAttribute(int16_t{7})), -3);
  EXPECT_EQ(std::get<int16_t>(cer.getAttribute(std::string("7"))), -3);

  // Names and values of other kinds are refused, not stored.
  EXPECT_FALSE(cer.SetAttribute(3.5, std::string("x")));
  EXPECT_FALSE(cer.SetAttribute(std::string("X"), 2.5));
  EXPECT_FALSE(cer.SetAttribute(UmValue(), std::string("x")));
  // An int32 name outside the int16 range finds nothing.
  EXPECT_TRUE(IsNull(cer.getAttribute(int32_t{70000})));

  // Another user sees only shared values, not user 1's.
  const UmProgram as_admin = *c->GetUserPrograms(2).Item("CER2023");
  // FileLav was set through user 1's program, so user 2 reading the same program gets null.
  EXPECT_TRUE(IsNull(as_admin.getAttribute(std::string("FileLav"))));
}

// Runs `child` in a forked process that reports one byte on a pipe and then
// waits to be killed. Answers the child's pid and its byte.
pid_t ForkHolder(const std::function<char()>& child, char* answer) {
  // The child closes the read end, runs `child`, writes its byte, then pauses forever so anything
  // it holds, such as a lock, lasts until it is killed. The parent closes the write end. If the
  // child dies or fork fails before a byte arrives, read sees end of file and the answer becomes
  // '?'.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char c = child();
    // _exit skips atexit handlers and the test framework's teardown, which must not run in the
    // forked copy.
    if (write(fds[1], &c, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(fds[1]);
  if (read(fds[0], answer, 1) != 1) *answer = '?';
  close(fds[0]);
  return pid;
}

// SIGKILL cannot be caught, so the holder runs no cleanup and its lock is released only by its
// death. waitpid reaps it, so the process is gone before the lock is tried again.
void KillHard(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// User 2 takes the lock in a child process. Releasing the unique_ptr skips the destructor, so the
// lock lives as long as the process. The parent, as user 1, is refused, sees the holder's name,
// and can take the lock once the holder has been killed.
TEST_F(ComponentTest, ExclusiveProgramLockAcrossProcesses) {
  char answer = 0;
  pid_t holder = ForkHolder(
      [&] {
        auto c = Ready();
        c->GetUserByNumber(2);
        std::string code = "CER2023";
        int32_t id = 46;
        bool ok = c->LockProgram(code, id, "CER2023.lck");
        c.release();  // the lock stays held until the process dies
        return ok ? 'y' : 'n';
      },
      &answer);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(answer, 'y');

  auto c = Ready();
  c->GetUserByNumber(1);
  std::string code = "CER2023";
  int32_t id = 46;
  EXPECT_FALSE(c->LockProgram(code, id, "CER2023.lck")) << "held by the other process";
  std::string name = "CER2023.lck";
  EXPECT_EQ(c->GetLockUserName(name), "Anna Neri");
  EXPECT_TRUE(c->LockOpExclusive("CER2023_ws1")) << "another name is another lock";

  KillHard(holder);
  EXPECT_TRUE(c->LockProgram(code, id, "CER2023.lck")) << "a killed holder leaves no lock behind";
  // A second LockProgram by the holder that already has the lock is granted, not refused.
  EXPECT_TRUE(c->LockProgram(code, id, "CER2023.lck")) << "taking it again is granted";
  EXPECT_TRUE(c->UnlockProgram("CER2023"));
  FileInfo info;
  // UnlockProgram also deletes the lock file from the lock folder.
  EXPECT_TRUE(env_->GetFileInfo(c->lock_folder() + "/CER2023.lck", &info).IsNotFound());
  EXPECT_TRUE(c->UnLockOpExclusive("CER2023_ws1"));

  // Lock names stay inside the lock folder.
  EXPECT_FALSE(c->LockOpExclusive("../x"));
  // Both forward-slash and backslash forms of ".." are refused.
  EXPECT_FALSE(c->LockProgram(code, id, "..\\escape.lck"));
}

// Lock files hold a [Lock] section with UserID, UserName and ProcessId. The expected name is the
// store's name for a known UserID, the file's UserName for an unknown one, and empty for
// unparsable, empty or missing files. Bare names resolve inside Utenti\Lock; full Windows paths
// resolve through the drive map.
TEST_F(ComponentTest, GetLockUserNameReadsTheHolderFromTheFile) {
  auto c = Ready();
  ASSERT_TRUE(env_->CreateDir(dir_.Sub("x/NARO-STD/Utenti")).ok());
  ASSERT_TRUE(env_->CreateDir(dir_.Sub("x/NARO-STD/Utenti/Lock")).ok());
  struct Case {
    const char* contents;
    const char* expected;
  } cases[] = {
      {"[Lock]\r\nUserID=2\r\nUserName=Old name\r\nProcessId=42\r\n", "Anna Neri"},  // the store's name
      {"[Lock]\r\nUserID=77\r\nUserName=Gone User\r\nProcessId=42\r\n", "Gone User"}, // not in the store
      {"garbage \x01\x02 without any section", ""},
      {"", ""},
  };
  for (const Case& k : cases) {
    // Each case overwrites the same lock file, so bare and full names always read the current
    // contents.
    ASSERT_TRUE(env_->WriteFileAtomic(dir_.Sub("x/NARO-STD/Utenti/Lock/CER2023-001-0001.ope"), k.contents).ok());
    std::string bare = "CER2023-001-0001.ope";
    EXPECT_EQ(c->GetLockUserName(bare), k.expected);
    std::string full = "X:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope";
    EXPECT_EQ(c->GetLockUserName(full), k.expected);
  }
  std::string missing = "NOPE.ope";
  EXPECT_EQ(c->GetLockUserName(missing), "");
}

// Registers the library under the component's ProgID, creates the object through the loader and
// checks it behaves as a component. Initialize on an unmapped Z: fails with an error text.
TEST(ComponentLibraryTest, CreatedByProgIdThroughTheLoader) {
  TempDir dir;
  Registry registry(Env::Default(), dir.Sub("registry.ini"));
  ASSERT_TRUE(RegisterComponent(&registry, kUserManagerProgId, ZEFORA_USERMGMT_LIBRARY).ok());
  ComponentLoader loader(Env::Default(), &registry);
  void* object = nullptr;
  ASSERT_TRUE(loader.Create(kUserManagerProgId, &object).ok());
  // The object comes from the library's factory, so the unique_ptr takes ownership of it.
  std::unique_ptr<UserManagerComponent> c(static_cast<UserManagerComponent*>(object));
  DriveMap drives(Env::Default(), dir.Sub("prefix"));
  c->AttachHost(Env::Default(), &drives);
  std::string path = "Z:\\";
  EXPECT_FALSE(c->Initialize(path, "123456"));
  EXPECT_FALSE(c->LastError().empty());

  // The library makes only its own ProgID.
  ASSERT_TRUE(RegisterComponent(&registry, "Other.ProgId", ZEFORA_USERMGMT_LIBRARY).ok());
  // The factory answers nothing for another ProgID, and the loader reports that as NotFound.
  EXPECT_TRUE(loader.Create("Other.ProgId", &object).IsNotFound());
}

}  // namespace
}  // namespace zefora
