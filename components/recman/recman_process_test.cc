// The record manager between processes: locks, crashes and concurrent
// inserts, on both backends. Each second process builds its own component
// after the fork; the test process opens its own only after forking, so no
// database connection is ever shared across a fork.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/component_loader.h"
#include "platform/registry.h"
#include "recman_test_support.h"

namespace zefora::recman::testing {
namespace {

using namespace recman_status;

constexpr int kGo = 1;
constexpr int kRecords = 300;

std::string Key1(const std::string& name) { return AnagRecord("001", name, 0, "").substr(0, kAnagKey1Length); }

class RecmanProcessTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgres && PgConnInfo() == nullptr) GTEST_SKIP() << kNoPostgres;
    inst_ = std::make_unique<Installation>(GetParam());
    // Create the file and its first record, then let go of every connection.
    auto setup = inst_->NewComponent();
    FileHandle f = OpenFile(setup.get(), kAnag);
    ASSERT_EQ(f.Insert(AnagRecord("001", "ROSSI", 1, "R1")).status, kOk) << setup->TextERRORSQL();
    setup->Dispose();
  }

  std::unique_ptr<Installation> inst_;
};

INSTANTIATE_TEST_SUITE_P(Backends, RecmanProcessTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return BackendName(info.param);
                         });

// The child locks ROSSI and reports the status; waits for kGo; unlocks and
// reports; waits for kGo again and ends.
void LockUnlockChild(const Installation* inst, Peer& peer) {
  auto c = inst->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  peer.Send(f.GetEqual(Key1("ROSSI"), 0, 400).status);
  peer.Receive();
  peer.Send(f.Unlock());
  peer.Receive();
}

TEST_P(RecmanProcessTest, LockOfAnotherProcessAnswers84UntilUnlocked) {
  Installation* inst = inst_.get();
  Peer peer([inst](Peer& p) { LockUnlockChild(inst, p); });
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.Receive(), kOk);

  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  EXPECT_EQ(f.GetEqual(Key1("ROSSI"), 0, 400).status, kRecordInUse);
  EXPECT_EQ(f.GetEqual(Key1("ROSSI")).status, kOk);
  EXPECT_EQ(f.Update(AnagRecord("001", "ROSSI", 1, "R1", "mine")).status, kRecordInUse);

  peer.Send(kGo);
  ASSERT_EQ(peer.Receive(), kOk);
  EXPECT_EQ(f.GetEqual(Key1("ROSSI"), 0, 400).status, kOk);
  EXPECT_EQ(f.Update(AnagRecord("001", "ROSSI", 1, "R1", "mine")).status, kOk);
  peer.Send(kGo);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_P(RecmanProcessTest, LockOfAKilledProcessIsReleased) {
  Installation* inst = inst_.get();
  Peer peer([inst](Peer& p) { LockUnlockChild(inst, p); });
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.Receive(), kOk);

  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  ASSERT_EQ(f.GetEqual(Key1("ROSSI"), 0, 400).status, kRecordInUse);

  peer.Kill();
  EXPECT_EQ(peer.Wait(), 128 + SIGKILL);
  // The kernel drops a file lock at once; a server notices a dead
  // connection within moments.
  int16_t status = kRecordInUse;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status == kRecordInUse && std::chrono::steady_clock::now() < deadline) {
    status = f.GetEqual(Key1("ROSSI"), 0, 400).status;
    if (status == kRecordInUse) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, kOk);
}

TEST_P(RecmanProcessTest, KilledWriterLeavesWholeRecords) {
  // A child inserting as fast as it can is killed at a random moment: every
  // record found afterwards is whole, and the file stays usable.
  Installation* inst = inst_.get();
  Peer peer([inst](Peer& p) {
    auto c = inst->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    p.Send(kOk);
    for (uint32_t i = 0;; ++i) {
      std::string name = "W" + std::to_string(i);
      f.Insert(AnagRecord("001", name, i, "C" + std::to_string(i), std::string(35, 'x')));
    }
  });
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.Receive(), kOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  peer.Kill();
  peer.Wait();

  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  int records = 0;
  CallResult r = f.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "");
  while (r.status == kOk) {
    ++records;
    if (r.data.substr(3, 1) == "W") {
      EXPECT_EQ(r.data.size(), 60u);
      EXPECT_EQ(r.data.substr(25), std::string(35, 'x')) << "a torn record";
    }
    r = f.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "");
  }
  EXPECT_EQ(r.status, kEndOfFile);
  EXPECT_GT(records, 1) << "the child wrote something before it was killed";
  EXPECT_EQ(f.Insert(AnagRecord("001", "AFTER", 1, "AFTER")).status, kOk) << c->TextERRORSQL();
}

TEST_P(RecmanProcessTest, KillInTheMiddleOfAUnitOfWorkLeavesOnlyWholeUnits) {
  // The child writes units of three records (a "line" each: X<i>, Y<i>,
  // Z<i>, marked after each), committing every fifth line, and is killed
  // in the middle of a unit. Afterwards every line is there whole or not at
  // all, the lines stored are exactly those of the committed units, and
  // the child's commits reported so far are all there.
  Installation* inst = inst_.get();
  Peer peer([inst](Peer& p) {
    auto c = inst->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    p.Send(kOk);
    for (uint32_t line = 0;; ++line) {
      if (line % 5 == 0) c->BeginWork();
      for (const char* part : {"X", "Y", "Z"}) {
        std::string name = part + std::to_string(line);
        f.Insert(AnagRecord("001", name, line, name));
      }
      c->MarkWork();
      if (line % 5 == 4 && c->CommitWork() == kOk) p.Send(static_cast<int>(line + 1));
    }
  });
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.Receive(), kOk);
  int committed_lines = 0;
  for (int i = 0; i < 3; ++i) committed_lines = peer.Receive();
  peer.Kill();
  peer.Wait();

  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  std::map<uint32_t, int> parts_of_line;
  CallResult r = f.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "");
  while (r.status == kOk) {
    std::string name = r.data.substr(3, 10);
    if (name[0] == 'X' || name[0] == 'Y' || name[0] == 'Z') {
      ++parts_of_line[static_cast<uint32_t>(std::stoul(name.substr(1)))];
    }
    r = f.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "");
  }
  ASSERT_EQ(r.status, kEndOfFile);
  ASSERT_GE(parts_of_line.size(), static_cast<size_t>(committed_lines));
  EXPECT_EQ(parts_of_line.size() % 5, 0u) << "whole units only";
  for (uint32_t line = 0; line < parts_of_line.size(); ++line) {
    EXPECT_EQ(parts_of_line[line], 3) << "line " << line << " is partly stored";
  }
}

TEST_P(RecmanProcessTest, ConcurrentInsertsOfOneKeySucceedOnce) {
  // Both processes insert the same keys, in opposite orders; every key
  // exists once at the end, inserted by exactly one of them, and each
  // process sees all of them.
  auto insert_all = [](FileHandle& f, bool reverse, std::vector<int16_t>* statuses) {
    for (int n = 0; n < kRecords; ++n) {
      int i = reverse ? kRecords - 1 - n : n;
      int16_t st;
      do {  // 85 is retried, as the program does
        st = f.Insert(AnagRecord("001", "K" + std::to_string(i), i, "C" + std::to_string(i))).status;
      } while (st == kFileInUse);
      (*statuses)[i] = st;
    }
  };
  auto count = [](FileHandle& f) {
    int n = 0;
    CallResult r = f.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "");
    for (; r.status == kOk; ++n) r = f.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "");
    return n;
  };

  Installation* inst = inst_.get();
  Peer peer([&](Peer& p) {
    auto c = inst->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    std::vector<int16_t> statuses(kRecords, -1);
    p.Send(kOk);
    p.Receive();
    insert_all(f, false, &statuses);
    for (int16_t st : statuses) p.Send(st);
    p.Receive();
    p.Send(count(f));
  });
  ASSERT_TRUE(peer.started());
  ASSERT_EQ(peer.Receive(), kOk);

  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  std::vector<int16_t> mine(kRecords, -1);
  peer.Send(kGo);
  insert_all(f, true, &mine);
  std::vector<int> theirs(kRecords);
  for (int& st : theirs) st = peer.Receive();
  peer.Send(kGo);
  EXPECT_EQ(peer.Receive(), kRecords + 1) << "the other process sees every record";
  EXPECT_EQ(count(f), kRecords + 1);
  for (int i = 0; i < kRecords; ++i) {
    EXPECT_TRUE((mine[i] == kOk && theirs[i] == kDuplicateKey) ||
                (mine[i] == kDuplicateKey && theirs[i] == kOk))
        << "key " << i << ": " << mine[i] << " / " << theirs[i];
  }
  EXPECT_EQ(peer.Wait(), 0);
}

TEST(RecmanLibraryTest, LoadedByProgIdThroughTheComponentLoader) {
  Installation inst(Backend::kSqlite);
  TempDir prefix;
  Registry registry(Env::Default(), prefix.Sub("registry.ini"));
  ASSERT_TRUE(RegisterComponent(&registry, kRecmanProgId, ZEFORA_RECMAN_LIBRARY).ok());
  ComponentLoader loader(Env::Default(), &registry);

  void* object = nullptr;
  EXPECT_FALSE(loader.Create("Some.Other.ProgId", &object).ok());
  ASSERT_TRUE(RegisterComponent(&registry, "Some.Other.ProgId", ZEFORA_RECMAN_LIBRARY).ok());
  EXPECT_TRUE(loader.Create("Some.Other.ProgId", &object).IsNotFound()) << "the library makes one ProgID";

  Status s = loader.Create(kRecmanProgId, &object);
  ASSERT_TRUE(s.ok()) << s.ToString();
  std::unique_ptr<RecmanComponent> c(static_cast<RecmanComponent*>(object));
  c->SetPartialNameDB(inst.partial_name());
  c->SetSys_NumArc("001");
  c->SetPathProgramma(inst.proc());
  EXPECT_TRUE(c->Initialize(inst.root(), "TST", ""));
  FileHandle f = OpenFile(c.get(), kAnag);
  EXPECT_EQ(f.Insert(AnagRecord("001", "LIB", 1, "L")).status, kOk) << c->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("LIB")).status, kOk);
  c->Dispose();
}

// Two workstations beginning their first import into a new archive number
// at once both set up its data set (with SQLite a new database, which one
// of them turns to write-ahead logging while the other opens it): each of
// them must then open its files.
TEST_P(RecmanProcessTest, TwoProcessesSettingUpNewArchiveNumbersAtOnceBothOpenTheirFiles) {
  constexpr int kArchives = 120;
  auto archive = [](int i) { return std::to_string(500 + i); };
  Installation* inst = inst_.get();
  Peer peer([inst, &archive](Peer& p) {
    for (int i = 0; i < kArchives; ++i) {
      p.Receive();
      auto c = inst->NewComponent(archive(i));
      int16_t status = -1;
      OpenFile(c.get(), kAnag, &status);
      p.Send(status);
    }
  });
  ASSERT_TRUE(peer.started());
  int failures = 0;
  for (int i = 0; i < kArchives; ++i) {
    peer.Send(kGo);
    auto c = inst_->NewComponent(archive(i));
    int16_t status = -1;
    OpenFile(c.get(), kAnag, &status);
    EXPECT_EQ(status, kOk) << "archive " << archive(i) << ": " << c->TextERRORSQL();
    int16_t other = static_cast<int16_t>(peer.Receive());
    EXPECT_EQ(other, kOk) << "archive " << archive(i) << " in the other process";
    failures += (status != kOk) + (other != kOk);
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
}  // namespace zefora::recman::testing
