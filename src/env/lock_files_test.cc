#include "env/lock_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "env/test_installation.h"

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
                          std::to_string(inst_.env.ProcessId()) + "\r\n");
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1);
  EXPECT_FALSE(LockFileExists("CER2023-001-0001.ope"));
  EXPECT_TRUE(Locks().HeldLocks().empty());
  EXPECT_EQ(Locks().UnlockOperation("0001", 0, 0, ""), -1) << "nothing to release is no failure";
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

TEST_F(LockFilesTest, TheSweepDeletesStaleFilesAndKeepsLiveOnes) {
  auto live = OtherProcessLocks("0002");
  ASSERT_EQ(live->answer(), 'y');
  ASSERT_TRUE(inst_.Write(std::string(kLockFolder) + "/CER2023-001-0009.ope",
                          "[Lock]\r\nUserID=5\r\nUserName=Gone\r\nProcessId=1\r\n"));
  ASSERT_TRUE(inst_.Write(std::string(kLockFolder) + "/OLD.OPE", "garbage"));
  ASSERT_TRUE(inst_.Write(std::string(kLockFolder) + "/notes.txt", "kept"));

  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 1);
  EXPECT_FALSE(LockFileExists("CER2023-001-0009.ope"));
  EXPECT_FALSE(LockFileExists("OLD.OPE"));
  EXPECT_TRUE(LockFileExists("notes.txt"));
  EXPECT_TRUE(LockFileExists("CER2023-001-0002.ope")) << "held by a live process";
  EXPECT_TRUE(LockFileExists("CER2023-001-0001.ope")) << "our own";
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
  // Not held: stale, swept.
  ASSERT_TRUE(inst_.env.WriteFileAtomic(path, std::string("\x00\xff[Lock\r\nUserID=abc", 19)).ok());
  EXPECT_EQ(Locks().CheckLockFile("C:\\NARO-STD\\Utenti\\Lock\\CER2023-001-0001.ope", "1"), 0);
  EXPECT_FALSE(LockFileExists("CER2023-001-0001.ope"));

  // Held by a live process: refused, the holder is unknown.
  ForkChild holder([&] {
    std::unique_ptr<HeldLock> lock;
    if (!Env::Default()->TryLockFile(path, true, &lock).ok()) return 'n';
    lock->WriteContents("\x01\x02 no section at all");
    lock.release();
    return 'y';
  });
  ASSERT_EQ(holder.answer(), 'y');
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "La dichiarazione 0001 \xE8 in uso dall'utente ");
}

TEST_F(LockFilesTest, LockFolderThatCannotBeMade) {
  ASSERT_TRUE(inst_.Write("NARO-STD/Utenti", "a file where the folder should be"));
  EXPECT_EQ(Locks().LockOperation("0001", 0, 0, ""), 0);
  ASSERT_GE(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text.rfind("CreateLockFile: Errore: ", 0), 0u) << inst_.boxes.shown[0].text;
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconWarning);
  EXPECT_FALSE(inst_.exit_status.has_value());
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
