#include "env/lock_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "env/held_lock_file.h"
#include "env/test_installation.h"
#include "platform/cp1252.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// The record layer as the lock files see it, settable by the tests.
struct RecordLayer {
  int16_t table = 1;
  std::set<int16_t> declaration_tables;       // ID_RACC 1
  std::map<int16_t, std::string> locations;   // PATH; "ARC" when absent
  std::string archive = "001";
  bool no_msg_lock = false;

  LockFileContext Context() {
    LockFileContext c;
    c.current_table = [this] { return table; };
    c.locks_declaration = [this](int16_t t) { return declaration_tables.count(t) != 0; };
    c.location_code = [this](int16_t t) {
      auto it = locations.find(t);
      return it == locations.end() ? std::string("ARC") : it->second;
    };
    c.working_archive_number = [this] { return archive; };
    c.no_msg_lock = [this] { return no_msg_lock; };
    return c;
  }
};

// One logged-in run: user management and lock files over an installation.
struct LoggedRun {
  LoggedRun(TestInstallation* inst, RecordLayer* layer, int16_t user = 1)
      : um(&inst->host, &inst->login, &inst->program_exit), locks(&um, layer->Context()) {
    inst->login.UserNumber = user;
    um.LoginUser(46, 1, false);
  }
  UserManagement um;
  LockFiles locks;
};

constexpr const char* kLockFolder = "NARO-STD/Utenti/Lock";

class LockFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok);
    run_ = std::make_unique<LoggedRun>(&inst_, &layer_);
    ASSERT_TRUE(run_->um.UserLoggedIn());
  }

  LockFiles& Locks() { return run_->locks; }
  bool LockFileExists(const std::string& name) {
    FileInfo info;
    return inst_.env.GetFileInfo(inst_.C(std::string(kLockFolder) + "/" + name), &info).ok();
  }

  // A second process that logs in and takes the lock of `key` on `table`;
  // it answers 'y' when granted and keeps the lock until killed.
  std::unique_ptr<ForkChild> OtherProcessLocks(const std::string& key, int16_t table = 1) {
    return std::make_unique<ForkChild>([this, key, table] {
      RecordLayer layer = layer_;
      layer.table = table;
      auto run = new LoggedRun(&inst_, &layer);  // kept to the end of the process
      return run->locks.LockOperation(key, 0, 0, "") == 1 ? 'y' : 'n';
    });
  }

  TestInstallation inst_;
  RecordLayer layer_;
  std::unique_ptr<LoggedRun> run_;
};

TEST_F(LockFilesTest, LockNames) {
  layer_.locations[4] = "TAB";
  layer_.declaration_tables = {23, 26};
  struct Case {
    int16_t table;
    std::string key;
    int32_t program_key, anno;
    std::string archive;
    const char* name;
  } cases[] = {
      {1, "0001", 0, 0, "", "CER2023-001-0001.ope"},
      {26, "0001", 0, 0, "", "CER2023-001-0001.ope"},   // ID_RACC 1: the whole declaration
      {27, "0001ABC", 0, 0, "", "CER2023-T027-001-0001ABC.ope"},
      {4, "00042", 0, 0, "", "CER2023-T004-TAB-00042.ope"},
      {1, "0001", 0, 0, "005", "CER2023-005-0001.ope"},
      {1, "0001", 16, 0, "", "ORVODB-001-0001.ope"},
      {1234, "K", 0, 0, "", "CER2023-T234-001-K.ope"},   // the last three digits
      {1, "a/b\\c:d", 0, 0, "", "CER2023-001-a%2Fb%5Cc%3Ad.ope"},
      {1, "0001", 0, 0, "../..", "CER2023-..%2F..-0001.ope"},
      {1, std::string("\x01\x00Z", 3), 0, 0, "", "CER2023-001-%01%00Z.ope"},
      {1, "*?\"<>|\x7F.", 0, 0, "", "CER2023-001-%2A%3F%22%3C%3E%7C%7F..ope"},
      {-5, "K", 0, 0, "", "CER2023-T995-001-K.ope"},
  };
  for (const Case& c : cases) {
    layer_.table = c.table;
    int16_t table = layer_.declaration_tables.count(c.table) ? 1 : c.table;
    EXPECT_EQ(Locks().LockName(c.key, c.program_key, c.anno, c.archive, table), c.name) << c.table;
  }
  EXPECT_EQ(Locks().LockFolder(), "C:\\NARO-STD\\Utenti\\Lock");
}

TEST_F(LockFilesTest, SameProcessTakesOnceAndOneReleaseFrees) {
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  EXPECT_EQ(Locks().HeldLocks().size(), 1u);
  std::string contents;
  ASSERT_TRUE(inst_.env.ReadFile(inst_.C(std::string(kLockFolder) + "/CER2023-001-0001.ope"), &contents).ok());
  EXPECT_EQ(contents, "[Lock]\r\nUserID=1\r\nUserName=Mario Rossi\r\nProcessId=" +
                          std::to_string(inst_.env.ProcessId()) + "\r\nHeldWith=flock\r\n");
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1);
  EXPECT_FALSE(LockFileExists("CER2023-001-0001.ope"));
  EXPECT_TRUE(Locks().HeldLocks().empty());
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1) << "nothing to release is no failure";
  EXPECT_TRUE(inst_.boxes.shown.empty());
}

// The file on the host is named in UTF-8: a key of CP1252 letters beyond
// ASCII gets their UTF-8 bytes, an ASCII key its own text.
TEST_F(LockFilesTest, HostFileNameIsTheNameInUtf8) {
  const struct {
    std::string key;
    std::string host_name;
  } cases[] = {
      {"ROSSI MARIO     1", "CER2023-001-ROSSI MARIO     1.ope"},
      {"NICOL\xD2 \xC8 1", "CER2023-001-NICOL\xC3\x92 \xC3\x88 1.ope"},
      {"\x80uro", "CER2023-001-\xE2\x82\xACuro.ope"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Locks().LockOperation(c.key, 0, 0, ""), 1) << c.host_name;
    EXPECT_TRUE(LockFileExists(c.host_name)) << c.host_name;
    EXPECT_TRUE(Locks().CheckHeldLocks().ok()) << c.host_name;
    EXPECT_EQ(Locks().UnlockOperation(c.key, 0, 0, ""), -1) << c.host_name;
    EXPECT_FALSE(LockFileExists(c.host_name)) << c.host_name;
  }
  EXPECT_TRUE(inst_.boxes.shown.empty());
}

TEST_F(LockFilesTest, AnotherProcessOfTheSameUserIsRefusedUntilKilled) {
  auto other = OtherProcessLocks("0001");
  ASSERT_EQ(other->answer(), 'y');

  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "La dichiarazione 0001 \xE8 in uso dall'utente Mario Rossi");
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconWarning);
  EXPECT_FALSE(inst_.exit_status.has_value()) << "the run goes on";

  layer_.no_msg_lock = true;
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  EXPECT_EQ(inst_.boxes.shown.size(), 1u) << "NoMsgLock: refused without a message";
  layer_.no_msg_lock = false;

  // Releasing somebody else's lock leaves it alone and counts as done.
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1);
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope"));

  other->Kill();  // SIGKILL: no clean-up; the file stays, stale
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope"));
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  EXPECT_EQ(inst_.boxes.shown.size(), 1u);
}

// The sweep that follows a lock taken deletes only lock files of this
// program's format that nobody holds. Files of other programs of the suite
// (which keep no flock), files of another format and links stay.
TEST_F(LockFilesTest, TheSweepDeletesOnlyStaleFilesOfItsOwnFormat) {
  auto live = OtherProcessLocks("0002");
  ASSERT_EQ(live->answer(), 'y');
  const std::string four_lines = "[Lock]\r\nUserID=5\r\nUserName=Anna\r\nProcessId=1\r\n";
  ASSERT_TRUE(inst_.env.CreateSymlink(inst_.C("outside.txt"), inst_.C(std::string(kLockFolder) + "/LINK.ope")).ok());
  ASSERT_TRUE(inst_.Write("outside.txt", LockFileContents(5, "Anna", 1)));
  struct Case {
    const char* name;
    std::string contents;
    bool deleted;
  } cases[] = {
      {"CER2023-001-0009.ope", LockFileContents(5, "Gone", 1), true},        // ours, its holder ended
      {"cer2023-001-0010.OPE", LockFileContents(5, "Gone", 1), true},        // the pattern ignores case
      {"EMPTY.ope", "", true},                                              // ended before writing its lines
      {"CER2023-001-0011.ope", four_lines, false},                          // another program, no flock kept
      {"PAG2023-001-0001.ope", four_lines + "Extra=1\r\n", false},          // not this format
      {"OLD.OPE", "garbage", false},
      {"CER2023-001-0012.ope", LockFileContents(5, "X", 1) + "more", false},  // something after the lines
      {"notes.txt", LockFileContents(5, "Gone", 1), false},                  // not a lock file name
  };
  for (const Case& c : cases) ASSERT_TRUE(inst_.Write(std::string(kLockFolder) + "/" + c.name, c.contents)) << c.name;

  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  for (const Case& c : cases) EXPECT_EQ(LockFileExists(c.name), !c.deleted) << c.name;
  EXPECT_TRUE(LockFileExists("CER2023-001-0002.ope")) << "held by a live process";
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope")) << "our own";
  FileInfo info;
  EXPECT_TRUE(inst_.env.GetFileInfo(inst_.C("outside.txt"), &info).ok()) << "a link is never followed";
  EXPECT_TRUE(inst_.boxes.shown.empty()) << inst_.BoxTexts()[0];

  // The check of a name keeps the same rule: a file of another program
  // refuses its name, a stale one of ours does not.
  EXPECT_EQ(Locks().LockOperation("0011", 0, 0, ""), 0);
  ASSERT_TRUE(inst_.Write(std::string(kLockFolder) + "/CER2023-001-0013.ope", LockFileContents(5, "Gone", 1)));
  EXPECT_EQ(Locks().LockOperation("0013", 0, 0, ""), 1);
}

// A lock is this process's own only while this process holds it: a file
// that another workstation holds under the same user and the same process
// number (numbers repeat across machines and PID namespaces) refuses the
// name, and releasing that name leaves the other's file alone.
TEST_F(LockFilesTest, ALockIsOursOnlyWhileWeHoldIt) {
  const std::string path = inst_.C(std::string(kLockFolder) + "/CER2023-001-0001.ope");
  ASSERT_TRUE(Locks().CreateFolderTree("C:\\NARO-STD\\Utenti\\Lock"));
  const int our_pid = inst_.env.ProcessId();
  ForkChild twin([&] {
    std::unique_ptr<HeldLock> lock;
    if (!TakeHeldLockFile(Env::Default(), path, LockFileContents(1, "Mario Rossi", our_pid), &lock).ok()) return 'n';
    lock.release();
    return 'y';
  });
  ASSERT_EQ(twin.answer(), 'y');

  EXPECT_EQ(Locks().CheckLockFile("C:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope", std::to_string(our_pid)), 1);
  layer_.no_msg_lock = true;
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  EXPECT_EQ(Locks().last_refusal(), LockFiles::Refusal::kHeld);
  EXPECT_TRUE(Locks().HeldLocks().empty());
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1);
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope"));
  EXPECT_TRUE(inst_.boxes.shown.empty());

  twin.Kill();
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1) << "its holder is gone: stale";
  EXPECT_EQ(Locks().CheckLockFile("C:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope", "1"), -1)
      << "held by us, whatever process number is asked";
}

// Two workstations on one lock folder. A lock whose file is taken away from
// under its holder (the folder removed or moved, the file deleted by hand)
// no longer keeps the other workstation out: the other may take the name.
// The first must then not go on as if it held it -- two holders of one name
// make, say, one agent twice. Its lock is lost: asked for again it is
// refused, the check before a commit names it, and only once released and
// given back by the other is the name granted to it again. New names work
// at once, in the folder made again.
TEST_F(LockFilesTest, ALockWhoseFileWasTakenAwayIsLostNotGrantedAgain) {
  const std::string folder = inst_.C(kLockFolder);
  const std::string file = folder + "/CER2023-001-0001.ope";
  struct Case {
    const char* name;
    std::function<void()> take_away;
  } cases[] = {
      {"the lock folder removed", [&] { std::filesystem::remove_all(folder); }},
      {"the lock folder moved away", [&] { std::filesystem::rename(folder, folder + ".old"); }},
      {"the lock file deleted by hand", [&] { std::filesystem::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordLayer other_layer = layer_;
    LoggedRun a(&inst_, &layer_);
    LoggedRun b(&inst_, &other_layer);
    inst_.boxes.shown.clear();

    ASSERT_EQ(a.locks.LockOperation("0001", 0, 0, ""), 1);
    EXPECT_TRUE(a.locks.CheckHeldLocks().ok());
    c.take_away();
    ASSERT_EQ(b.locks.LockOperation("0001", 0, 0, ""), 1) << "the name is free again: the other takes it";

    layer_.no_msg_lock = true;  // refused all the same, and said once with a box
    EXPECT_EQ(a.locks.LockOperation("0001", 0, 0, ""), 0) << "not granted from what A remembers";
    EXPECT_EQ(a.locks.last_refusal(), LockFiles::Refusal::kLost);
    EXPECT_EQ(a.locks.LockOperation("0001", 0, 0, ""), 0);
    layer_.no_msg_lock = false;
    EXPECT_EQ(a.locks.CheckLockFile("C:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope", "1"), 1);
    ASSERT_EQ(inst_.boxes.shown.size(), 1u) << "one box per lost lock";
    const std::string box = inst_.boxes.shown[0].text;
    EXPECT_EQ(box.rfind("LockOperation: lock file C:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope was deleted", 0), 0u)
        << box;
    EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconWarning);

    // A new name is granted to A in the folder as it is now.
    EXPECT_EQ(a.locks.LockOperation("0002", 0, 0, ""), 1);
    Status held = a.locks.CheckHeldLocks();
    EXPECT_TRUE(held.IsBusy()) << held.ToString();
    EXPECT_NE(held.message().find("CER2023-001-0001.ope"), std::string::npos) << held.message();
    EXPECT_EQ(held.message().find("CER2023-001-0002.ope"), std::string::npos) << held.message();

    // A's release leaves B's file alone; the name is then B's to give back.
    EXPECT_EQ(a.locks.UnlockOperation("0001", 0, 0, ""), -1);
    EXPECT_TRUE(a.locks.CheckHeldLocks().ok());
    EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope")) << "B's file";
    EXPECT_EQ(b.locks.HeldLocks().size(), 1u);
    EXPECT_TRUE(b.locks.CheckHeldLocks().ok());
    layer_.no_msg_lock = true;
    EXPECT_EQ(a.locks.LockOperation("0001", 0, 0, ""), 0);
    EXPECT_EQ(a.locks.last_refusal(), LockFiles::Refusal::kHeld) << "B holds it";
    layer_.no_msg_lock = false;
    EXPECT_EQ(b.locks.UnlockOperation("0001", 0, 0, ""), -1);
    EXPECT_EQ(a.locks.LockOperation("0001", 0, 0, ""), 1);
    EXPECT_EQ(a.locks.UnlockOperation("0001", 0, 0, ""), -1);
    EXPECT_EQ(a.locks.UnlockOperation("0002", 0, 0, ""), -1);
    EXPECT_EQ(inst_.boxes.shown.size(), 1u);
    std::filesystem::remove_all(folder + ".old");
  }
}

TEST_F(LockFilesTest, OneWinnerWhenProcessesRaceForOneName) {
  constexpr int kRacers = 4;
  for (int round = 0; round < 6; ++round) {
    std::string name = "RACE-" + std::to_string(round) + ".ope";
    int go[2], results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kRacers; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        close(results[0]);
        RecordLayer layer = layer_;
        auto run = new LoggedRun(&inst_, &layer);
        char start;
        if (read(go[0], &start, 1) != 1) _exit(2);
        char c = run->locks.LockOperationInternal(name, std::to_string(getpid())) ? 'y' : 'n';
        if (write(results[1], &c, 1) != 1) _exit(3);
        for (;;) pause();
      }
      pids.push_back(pid);
    }
    close(go[0]);
    close(results[1]);
    inst_.env.SleepMs(300);  // let every racer log in and wait at the start
    std::string starts(kRacers, 'g');
    ASSERT_EQ(write(go[1], starts.data(), starts.size()), static_cast<ssize_t>(starts.size()));
    close(go[1]);
    int winners = 0, answers = 0;
    char c;
    while (answers < kRacers && read(results[0], &c, 1) == 1) {
      ++answers;
      if (c == 'y') ++winners;
    }
    close(results[0]);
    for (pid_t pid : pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(answers, kRacers);
    EXPECT_EQ(winners, 1) << "round " << round;
  }
}

TEST_F(LockFilesTest, DeclarationLockCoversItsTables) {
  layer_.declaration_tables = {23, 26};
  auto other = OtherProcessLocks("0001", 26);
  ASSERT_EQ(other->answer(), 'y');
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope"));
  layer_.table = 23;
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "La dichiarazione 0001 \xE8 in uso dall'utente Mario Rossi");
  layer_.table = 27;
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1) << "a table without ID_RACC locks its own record";
  EXPECT_TRUE(LockFileExists("CER2023-T027-001-0001.ope"));
  layer_.table = 1;
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
}

TEST_F(LockFilesTest, GarbageInALockFile) {
  std::string path = inst_.C(std::string(kLockFolder) + "/CER2023-001-0001.ope");
  ASSERT_TRUE(Locks().CreateFolderTree("C:\\NARO-STD\\Utenti\\Lock"));
  // Not held, but not of this format: its holder cannot be proven gone.
  ASSERT_TRUE(inst_.env.WriteFileAtomic(path, std::string("\x00\xff[Lock\r\nUserID=abc", 19)).ok());
  EXPECT_EQ(Locks().CheckLockFile("C:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope", "1"), 1);
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope"));
  ASSERT_TRUE(inst_.env.RemoveFile(path).ok());

  // Held by a live process: refused, the holder is unknown.
  ForkChild holder([&] {
    std::unique_ptr<HeldLock> lock;
    if (!Env::Default()->TryLockFile(path, true, &lock).ok()) return 'n';
    lock->WriteContents("\x01\x02 no section at all", /*flush=*/false);
    lock.release();
    return 'y';
  });
  ASSERT_EQ(holder.answer(), 'y');
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "La dichiarazione 0001 \xE8 in uso dall'utente ");
}

// A lock folder that cannot be used is reported once, not once per lock;
// it is told apart from a lock that another process holds, so that nobody
// waits for it; the check before a run names the folder and the cause.
TEST_F(LockFilesTest, LockFolderThatCannotBeUsedIsReportedOnce) {
  ASSERT_TRUE(inst_.Write("NARO-STD/Utenti", "a file where the folder should be"));
  Status check = Locks().CheckLockFolder();
  EXPECT_FALSE(check.ok());
  EXPECT_NE(check.message().find("C:\\NARO-STD\\Utenti\\Lock"), std::string::npos) << check.message();
  EXPECT_TRUE(inst_.boxes.shown.empty()) << "the check shows nothing itself";

  for (const char* key : {"0001", "0002", "0001", "0003"}) {
    EXPECT_EQ(Locks().LockOperation(key, 0, 0, ""), 0);
    EXPECT_EQ(Locks().last_refusal(), LockFiles::Refusal::kUnusable);
  }
  ASSERT_EQ(inst_.boxes.shown.size(), 1u) << "one box, no 95255 naming a holder";
  EXPECT_EQ(inst_.boxes.shown[0].text.rfind("CreateLockFile: Errore: ", 0), 0u) << inst_.boxes.shown[0].text;
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconWarning);
  EXPECT_EQ(Locks().unusable_refusals(), 4u);
  EXPECT_FALSE(inst_.exit_status.has_value());

  // Mended meanwhile: the folder is made, the lock granted, and a new
  // failure later would be reported again.
  ASSERT_TRUE(inst_.env.RemoveFile(inst_.C("NARO-STD/Utenti")).ok());
  EXPECT_TRUE(Locks().CheckLockFolder().ok());
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  std::vector<std::string> names;
  ASSERT_TRUE(inst_.env.ListDir(inst_.C(kLockFolder), &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"CER2023-001-0001.ope"}) << "the check's probe is gone";
}

// A symbolic link where a lock file belongs is refused and reported, and
// nothing is created or changed where it points (the folder is shared, a
// link there may lead anywhere).
TEST_F(LockFilesTest, LinksInTheLockFolderAreRefused) {
  ASSERT_TRUE(Locks().CreateFolderTree("C:\\NARO-STD\\Utenti\\Lock"));
  ASSERT_TRUE(inst_.Write("victim.txt", "kept"));
  struct Case {
    const char* key;
    std::string target;
  } cases[] = {{"0001", inst_.dir.Sub("created-outside")}, {"0002", inst_.C("victim.txt")}};
  for (const Case& c : cases) {
    ASSERT_TRUE(
        inst_.env.CreateSymlink(c.target, inst_.C(std::string(kLockFolder) + "/CER2023-001-" + c.key + ".ope")).ok());
    EXPECT_EQ(Locks().LockOperation(c.key, 0, 0, ""), 0) << c.key;
    EXPECT_EQ(Locks().last_refusal(), LockFiles::Refusal::kUnusable) << c.key;
    EXPECT_EQ(Locks().UnlockOperation(c.key, 0, 0, ""), -1);
  }
  FileInfo info;
  EXPECT_TRUE(inst_.env.GetFileInfo(inst_.dir.Sub("created-outside"), &info).IsNotFound());
  std::string victim;
  ASSERT_TRUE(inst_.env.ReadFile(inst_.C("victim.txt"), &victim).ok());
  EXPECT_EQ(victim, "kept");
  ASSERT_FALSE(inst_.boxes.shown.empty());
  EXPECT_NE(inst_.boxes.shown[0].text.find("symbolic link"), std::string::npos) << inst_.boxes.shown[0].text;
}

// Every host call the lock files make, and the paths they touch.
class CountingEnv : public EnvWrapper {
 public:
  explicit CountingEnv(Env* target) : EnvWrapper(target) {}
  Status ReadFile(const std::string& p, std::string* c) override {
    Note("read", p);
    if (vanish_on_read == p) return Status::NotFound("read " + p + ": No such file or directory");
    return EnvWrapper::ReadFile(p, c);
  }
  Status AppendFile(const std::string& p, const std::string& d) override {
    Note("append", p);
    return EnvWrapper::AppendFile(p, d);
  }
  Status GetFileInfo(const std::string& p, FileInfo* i) override {
    Note("stat", p);
    return EnvWrapper::GetFileInfo(p, i);
  }
  Status ListDir(const std::string& p, std::vector<std::string>* n) override {
    Note("list", p);
    return EnvWrapper::ListDir(p, n);
  }
  Status RealPath(const std::string& p, std::string* r) override {
    Note("realpath", p);
    return EnvWrapper::RealPath(p, r);
  }
  Status TryLockFile(const std::string& p, bool c, std::unique_ptr<HeldLock>* l) override {
    Note("open", p);
    return EnvWrapper::TryLockFile(p, c, l);
  }
  Status RemoveFile(const std::string& p) override {
    Note("remove", p);
    return EnvWrapper::RemoveFile(p);
  }
  uint64_t TickCountMs() override { return clock_ms; }

  void Note(const char* call, const std::string& path) { calls.push_back(std::string(call) + " " + path); }
  size_t Count(const std::string& call) const {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(call + " ", 0) == 0; });
  }
  bool Touched(const std::string& path) const {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(path) != std::string::npos; });
  }

  std::vector<std::string> calls;
  uint64_t clock_ms = 1000000;
  std::string vanish_on_read;  // ReadFile of this path answers NotFound
};

// A lock file deleted between our open and our flock (a sweeper took it for
// stale and removed it first): the flock on the deleted file is worth
// nothing, so the take starts again on a fresh file at the name.
class DeletedBeforeFlockEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  Status TryLockFile(const std::string& p, bool c, std::unique_ptr<HeldLock>* l) override {
    Status s = EnvWrapper::TryLockFile(p, c, l);
    if (s.ok() && deletions_left > 0) {
      --deletions_left;
      EnvWrapper::RemoveFile(p);
      // The file as the host describes it once the flock is granted: with
      // no name left.
      *l = std::make_unique<Unlinked>(std::move(*l));
    }
    return s;
  }
  int deletions_left = 2;

 private:
  class Unlinked : public HeldLock {
   public:
    explicit Unlinked(std::unique_ptr<HeldLock> held) : held_(std::move(held)) {}
    const std::string& path() const override { return held_->path(); }
    FileInfo info() const override {
      FileInfo info = held_->info();
      info.links = 0;
      return info;
    }
    Status WriteContents(const std::string& d, bool f) override { return held_->WriteContents(d, f); }
    Status ReadContents(std::string* d) override { return held_->ReadContents(d); }

   private:
    std::unique_ptr<HeldLock> held_;
  };
};

TEST(HeldLockFileTest, ATakeOnAFileDeletedBeforeItsFlockStartsAgain) {
  TempDir dir;
  DeletedBeforeFlockEnv env(Env::Default());
  const std::string path = dir.Sub("CER2023-001-0001.ope");
  std::unique_ptr<HeldLock> lock;
  ASSERT_TRUE(TakeHeldLockFile(&env, path, LockFileContents(1, "Mario Rossi", 42), &lock).ok());
  EXPECT_EQ(env.deletions_left, 0);
  FileInfo at_path;
  ASSERT_TRUE(Env::Default()->GetFileInfo(path, &at_path).ok());
  EXPECT_EQ(lock->info().inode, at_path.inode) << "the lock held is the file at the name";
  std::unique_ptr<HeldLock> other;
  EXPECT_TRUE(Env::Default()->TryLockFile(path, false, &other).IsBusy());
}

class CountedLockFilesTest : public LockFilesTest {
 protected:
  void SetUp() override {
    LockFilesTest::SetUp();
    // The run's host through the counting Env: drive map and registry too.
    inst_.host.env = &counting_;
    inst_.host.drives = &drives_;
    inst_.host.registry = &registry_;
  }
  void TearDown() override {
    run_.reset();
    inst_.host.env = &inst_.env;
    inst_.host.drives = &inst_.drives;
    inst_.host.registry = &inst_.registry;
  }
  CountingEnv counting_{&inst_.env};
  DriveMap drives_{&counting_, inst_.dir.Sub("prefix")};
  Registry registry_{&counting_, inst_.dir.Sub("prefix/registry.ini")};
};

// After the first lock the folder is known: a lock taken and released
// touches its own file only -- no walk of the path, no registry, no listing
// (the sweep runs at most once a second and passes over our own files), no
// second open to write the file, no read-back on release.
TEST_F(CountedLockFilesTest, ALockCycleTouchesOnlyItsOwnFile) {
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1);
  ASSERT_EQ(Locks().LockOperation("0002", 0, 0, ""), 1);  // held through the cycles below

  counting_.calls.clear();
  for (const char* key : {"0003", "0004", "0003"}) {
    ASSERT_EQ(Locks().LockOperation(key, 0, 0, ""), 1);
    ASSERT_EQ(Locks().LockOperation(key, 0, 0, ""), 1) << "held already: its own file is only looked at";
    ASSERT_EQ(Locks().UnlockOperation(key, 0, 0, ""), -1);
  }
  for (const char* call : {"realpath", "list", "read", "append"}) EXPECT_EQ(counting_.Count(call), 0u) << call;
  for (const std::string& call : counting_.calls) {
    EXPECT_TRUE(call.find("CER2023-001-0003.ope") != std::string::npos ||
                call.find("CER2023-001-0004.ope") != std::string::npos)
        << call;
  }
  EXPECT_EQ(counting_.Count("open"), 3u) << "per cycle one open: the take itself refuses a held file";

  // Once a second the sweep lists the folder, and opens only what is not ours.
  counting_.calls.clear();
  counting_.clock_ms += 1000;
  ASSERT_TRUE(inst_.Write(std::string(kLockFolder) + "/CER2023-001-0009.ope", LockFileContents(9, "Gone", 1)));
  ASSERT_EQ(Locks().LockOperation("0005", 0, 0, ""), 1);
  EXPECT_EQ(counting_.Count("list"), 1u);
  EXPECT_FALSE(LockFileExists("CER2023-001-0009.ope"));
  for (const char* own : {"CER2023-001-0002.ope", "CER2023-001-0005.ope"}) {
    EXPECT_EQ(std::count(counting_.calls.begin(), counting_.calls.end(),
                         "open " + inst_.C(std::string(kLockFolder) + "/" + own)),
              own == std::string("CER2023-001-0005.ope") ? 1 : 0)
        << own;
  }
}

// Releasing a lock that was refused touches nothing: the other's file is
// not read, so its holder deleting it meanwhile cannot end the run (before,
// the vanished file gave the fatal message 95158).
TEST_F(CountedLockFilesTest, ARefusedLockIsNeverReleased) {
  auto other = OtherProcessLocks("0001");
  ASSERT_EQ(other->answer(), 'y');
  const std::string path = inst_.C(std::string(kLockFolder) + "/CER2023-001-0001.ope");
  layer_.no_msg_lock = true;
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);

  counting_.calls.clear();
  counting_.vanish_on_read = path;  // the holder deletes it as we would read it
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1);
  EXPECT_FALSE(counting_.Touched("CER2023-001-0001.ope"));
  EXPECT_TRUE(inst_.boxes.shown.empty()) << inst_.BoxTexts()[0];
  EXPECT_FALSE(inst_.exit_status.has_value());

  // Our own lock whose file vanished (removed by hand) is released quietly.
  ASSERT_EQ(Locks().LockOperation("0007", 0, 0, ""), 1);
  ASSERT_TRUE(inst_.env.RemoveFile(inst_.C(std::string(kLockFolder) + "/CER2023-001-0007.ope")).ok());
  EXPECT_EQ(Locks().UnlockOperation("0007", 0, 0, ""), -1);
  EXPECT_TRUE(Locks().HeldLocks().empty());
  EXPECT_TRUE(inst_.boxes.shown.empty());
}

TEST_F(LockFilesTest, CreateLockFileRefusesUserOrProcessZero) {
  std::unique_ptr<HeldLock> stream;
  EXPECT_FALSE(Locks().CreateLockFile("C:\\NARO-STD\\x.ope", 0, "A", &stream, "42"));
  EXPECT_FALSE(Locks().CreateLockFile("C:\\NARO-STD\\x.ope", 1, "A", &stream, "0"));
  EXPECT_FALSE(Locks().CreateLockFile("C:\\NARO-STD\\x.ope", 1, "A", &stream, "abc"));
  EXPECT_EQ(inst_.BoxTexts(), (std::vector<std::string>{"CreateLockFile: UserId = 0", "CreateLockFile: ProcessId = 0",
                                                        "CreateLockFile: ProcessId = 0"}));
  EXPECT_EQ(stream, nullptr);
}

TEST_F(LockFilesTest, ExclusiveProgramLockAcrossProcesses) {
  ForkChild other([this] {
    RecordLayer layer = layer_;
    auto run = new LoggedRun(&inst_, &layer);
    return run->locks.LockProgramExclusive(-1, 0) ? 'y' : 'n';
  });
  ASSERT_EQ(other.answer(), 'y');
  EXPECT_TRUE(LockFileExists("CER2023.lck"));

  EXPECT_FALSE(Locks().LockProgramExclusive(-1, 0));
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "Funzione non attivabile. Ci sono altri utenti!");
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconWarning);
  EXPECT_FALSE(inst_.exit_status.has_value());

  // In a hosted workspace the lock has the workspace's name.
  inst_.env.vars["RUZOZAR_WS"] = "cloud/ws7";
  EXPECT_TRUE(Locks().LockProgramExclusive(-1, 0));
  EXPECT_TRUE(LockFileExists("CER2023_ws7.lck"));
  Locks().UnlockProgramExclusive(-1, 0);
  EXPECT_FALSE(LockFileExists("CER2023_ws7.lck"));
  inst_.env.vars.erase("RUZOZAR_WS");

  const_cast<ForkChild&>(other).Kill();
  EXPECT_TRUE(Locks().LockProgramExclusive(-1, 0)) << "a killed holder leaves no lock";
  EXPECT_TRUE(Locks().LockProgramExclusive(46, 1)) << "the same program by its key";
  Locks().UnlockProgramExclusive(-1, 0);
  EXPECT_FALSE(LockFileExists("CER2023.lck"));
}

TEST_F(LockFilesTest, FoldersAndListing) {
  EXPECT_TRUE(Locks().CreateFolderTree(""));
  EXPECT_TRUE(Locks().CreateFolderTree("C:\\"));
  EXPECT_TRUE(Locks().CreateFolderTree("C:\\A\\B\\C\\"));
  FileInfo info;
  EXPECT_TRUE(inst_.env.GetFileInfo(inst_.C("A/B/C"), &info).ok());
  EXPECT_TRUE(info.is_directory);
  EXPECT_FALSE(Locks().CreateFolderTree("Q:\\Unmapped\\X"));

  for (const char* f : {"A/B/one.ope", "A/B/TWO.OPE", "A/B/three.txt", "A/B/x.ope.bak"}) {
    ASSERT_TRUE(inst_.Write(f, "x"));
  }
  std::vector<std::string> found = Locks().ListFiles("C:\\A\\B", "*.ope");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"C:\\A\\B\\TWO.OPE", "C:\\A\\B\\one.ope"}));
  EXPECT_EQ(Locks().ListFiles("C:\\A\\B\\", "").size(), 4u) << "folders are not listed";
  EXPECT_EQ(Locks().ListFiles("C:\\A\\B", "t?o.*").size(), 1u);
  EXPECT_TRUE(Locks().ListFiles("C:\\Nowhere", "*").empty());
}

}  // namespace
}  // namespace zefora
