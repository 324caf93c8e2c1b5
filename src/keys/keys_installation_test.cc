// Keys, record locks, working buffers and the record save against the real
// record-manager component (SQLite) and the real lock files, in a temporary
// installation, on the demo catalogue and on a second layout.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/test_procedure.h"
#include "keys/keys_installation.h"

namespace zefora {
namespace {

using namespace std::string_literals;
using keys_testing::KeyProcedure;
using keys_testing::KeysInstallation;

class KeysInstallationTest : public ::testing::TestWithParam<KeyProcedure> {
 protected:
  void SetUp() override {
    run_ = std::make_unique<KeysInstallation>(GetParam());
    if (!run_->skip_reason.empty()) GTEST_SKIP() << run_->skip_reason;
    r().areas.SetKeyPadre(1, GetParam().agent);
    r().areas.SetKeyPadre(4, GetParam().payee);
  }

  KeysInstallation& r() { return *run_; }

  // An agent or payee number in the procedure's width.
  std::string Agent(int n) { return FormatWithZeros(n, static_cast<int>(GetParam().agent.size())); }
  std::string Payee(int n) { return FormatWithZeros(n, static_cast<int>(GetParam().payee.size())); }

  void Operation(int16_t state, std::vector<std::string> tables) {
    r().frm.ClearColTabDb();
    for (const std::string& t : tables) r().frm.AddColTabDb(t);
    r().frm.BufState(state);
  }

  // Makes the record of `table` carrying its current key, as a new record
  // of an operation in state 1; the buffer state is then put back.
  void CreateRecord(int16_t table) {
    const int16_t state = r().frm.BufState();
    r().frm.BufState(ClsFrm::kNewRecords);
    r().current.TabCorrente = table;
    r().areas.ClearBtrRecIdx(table);
    r().areas.PrepareNewRecord(table);
    r().save.InsertRecord();
    r().frm.BufState(state);
    ASSERT_TRUE(r().areas.HasBtrRecIdx(table)) << "table " << table;
  }

  // Forgets what the area of `table` holds.
  void Forget(int16_t table) {
    r().areas.ClearArea(table);
    r().areas.ClearBtrRecIdx(table);
    r().areas.ResetAreaUpd(table);
  }

  // The stored record whose key 1 is `key`, read by another program; empty
  // when there is none.
  std::string Stored(int16_t table, const std::string& key) {
    auto other = r().ReadAsOtherWorkstation(table, key);
    if (other->manager == nullptr) return "(no record manager)";
    if (other->opened == recman_status::kFileNotFound) return "";  // never created: no record
    if (other->opened != 0) return "(not open)";
    return other->read == 0 ? other->Record() : "";
  }

  // A second process that logs in and takes the lock file of agent `key`
  // (table 1); it answers 'y' when granted and holds it until killed.
  std::unique_ptr<ForkChild> OtherProcessHoldsAgentLockFile(const std::string& key) {
    return std::make_unique<ForkChild>([this, key] {
      LockFileContext context;
      context.current_table = [] { return int16_t{1}; };
      // Kept to the end of the process.
      auto* um = new UserManagement(&r().inst.host, &r().inst.login, &r().inst.program_exit);
      um->LoginUser(46, 1, false);
      auto* lock_files = new LockFiles(um, context);
      return lock_files->LockOperation(key, 0, 0, "") == 1 ? 'y' : 'n';
    });
  }

  // Text of `length` characters at 1-based `position` of a record.
  static std::string At(const std::string& record, int position, int length) {
    return record.size() < static_cast<size_t>(position - 1) ? "" : record.substr(static_cast<size_t>(position - 1),
                                                                                  static_cast<size_t>(length));
  }

  std::unique_ptr<KeysInstallation> run_;
};

TEST_P(KeysInstallationTest, ReadByKeyFoundAndNotFound) {
  for (int16_t table : {int16_t{4}, GetParam().child_table}) {
    SCOPED_TRACE("table " + std::to_string(table));
    if (table != 4) r().areas.SetKeyMov(table, 3);
    r().current.TabCorrente = table;
    const std::string key = r().keys.FormRoot(1);
    int16_t not_found = -1;
    r().keys.ReadByKey(1, &not_found);
    EXPECT_EQ(not_found, 1);
    EXPECT_FALSE(r().areas.HasBtrRecIdx(table));
    // The new record carries its key at key 1.
    EXPECT_EQ(r().keys.FormKey(1).substr(0, key.size()), key);

    CreateRecord(table);
    Forget(table);
    r().current.TabCorrente = table;
    r().keys.ReadByKey(1, &not_found);
    EXPECT_EQ(not_found, 0);
    EXPECT_TRUE(r().areas.HasBtrRecIdx(table));
    EXPECT_FALSE(r().areas.IsAreaUpd(table));
    EXPECT_EQ(r().keys.FormKey(1), key);

    // An area that holds a read record is not read again, whatever its key.
    const std::string held = r().areas.GetRecord(table);
    if (table == 4) r().areas.SetKeyPadre(4, Payee(99));
    r().keys.ReadByKey(1, &not_found);
    EXPECT_EQ(not_found, 0);
    EXPECT_EQ(r().areas.GetRecord(table), held);
  }
  EXPECT_EQ(r().TakeBoxes(), std::vector<std::string>{});
}

TEST_P(KeysInstallationTest, LockRecordCreatesANewAgentThenLocksIt) {
  r().current.TabCorrente = 1;
  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 4);
  EXPECT_TRUE(r().areas.HasBtrRecIdx(1));
  EXPECT_EQ(r().keys.FormKeyRoot(), GetParam().agent);
  EXPECT_FALSE(r().state.NoMsgLock);
  // The lock file of the agent is held while the lock lasts.
  std::vector<std::string> files = r().LockFileNames();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "CER2023-001-" + GetParam().agent + ".ope");
  EXPECT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);
  EXPECT_TRUE(r().LockFileNames().empty());

  EXPECT_FALSE(Stored(1, GetParam().agent).empty());
  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 0);
  EXPECT_EQ(r().LockFileNames().size(), 1u);
  EXPECT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);
  EXPECT_TRUE(r().LockFileNames().empty());
  EXPECT_EQ(r().TakeBoxes(), std::vector<std::string>{});
}

TEST_P(KeysInstallationTest, LockRecordOfAnAgentHeldByAnotherProcess) {
  r().current.TabCorrente = 1;
  ASSERT_EQ(r().locks.LockRecord(0, 0, ""), 4);
  ASSERT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);

  // Another program locks the agent's record through its record manager.
  const int16_t file = r().FileOf(1);
  const int reclen = r().catalogue.data().g_aDesFile[static_cast<size_t>(file)].RECLEN;
  const std::string agent = GetParam().agent;
  auto child = std::make_unique<ForkChild>([&] {
    auto* other = r().OtherRecordManager(getpid()).release();  // kept to the end of the process
    if (other == nullptr) return 'x';
    std::string block(kRecmanPositionBlockSize, ' ');
    if (other->MyBtrCall_OpenExt(file, 0, block) != 0) return 'o';
    std::string data(static_cast<size_t>(reclen), '\0');
    int32_t length = reclen;
    std::string key = agent;
    return other->MyBtrCall_GetEqual(405, block, data, length, key, static_cast<int16_t>(key.size()), 0) == 0 ? 'y'
                                                                                                              : 'n';
  });
  ASSERT_EQ(child->answer(), 'y');

  r().areas.ClearBtrRecIdx(1);
  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 84);
  // The area is an empty new record carrying the key, without position.
  EXPECT_FALSE(r().areas.HasBtrRecIdx(1));
  EXPECT_EQ(r().keys.FormKeyRoot(), agent);
  EXPECT_EQ(r().areas.GetRecordPart(1, 1, 1), "I");
  EXPECT_FALSE(r().state.NoMsgLock);
  // The first read reports the refusal.
  EXPECT_EQ(r().TakeBoxes(), std::vector<std::string>{"90016 1|405|84|"});
  EXPECT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);

  // With the other program gone, its lock is gone too.
  child->Kill();
  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 0);
  EXPECT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);
}

TEST_P(KeysInstallationTest, LockRecordRefusedByTheLockFileOfAnotherProcess) {
  r().current.TabCorrente = 1;
  ASSERT_EQ(r().locks.LockRecord(0, 0, ""), 4);
  ASSERT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);

  // Another program of the suite holds the agent's lock file only.
  const std::string agent = GetParam().agent;
  auto child = OtherProcessHoldsAgentLockFile(agent);
  ASSERT_EQ(child->answer(), 'y');

  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 84);
  std::vector<std::string> boxes = r().TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);  // who holds it (95255)
  EXPECT_NE(boxes[0].find(agent), std::string::npos) << boxes[0];
  // Our release leaves the other program's lock file alone.
  EXPECT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);
  EXPECT_EQ(r().LockFileNames().size(), 1u);

  // Quiet while the caller has set NoMsgLock.
  r().state.NoMsgLock = true;
  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 84);
  EXPECT_EQ(r().TakeBoxes(), std::vector<std::string>{});
  EXPECT_FALSE(r().state.NoMsgLock);
  r().locks.UnlockRecord(0, 0, "");

  child->Kill();
  EXPECT_EQ(r().locks.LockRecord(0, 0, ""), 0);
  EXPECT_EQ(r().locks.UnlockRecord(0, 0, ""), 0);
}

TEST_P(KeysInstallationTest, InsertProgressiveNumbering) {
  KeysInstallation& k = r();
  // One segment: the agents.
  k.current.TabCorrente = 1;
  const KeyShapeInfo agents = k.keys.KeyShape(1);
  const std::string nines(static_cast<size_t>(agents.last_length), '9');
  EXPECT_EQ(k.locks.InsertProgressive(nines, "", 1, agents.last_length, 1), 0);
  EXPECT_EQ(k.keys.FormKeyRoot(), Agent(1));  // the empty archive starts at 1
  EXPECT_TRUE(k.areas.HasBtrRecIdx(1));
  k.areas.SetKeyPadre(1, Agent(41));
  CreateRecord(1);
  EXPECT_EQ(k.locks.InsertProgressive(nines, "", 1, agents.last_length, 1), 0);
  EXPECT_EQ(k.keys.FormKeyRoot(), Agent(42));
  EXPECT_FALSE(Stored(1, Agent(42)).empty());
  // The new record is left unlocked, its lock file released.
  EXPECT_TRUE(k.LockFileNames().empty());
  EXPECT_FALSE(k.state.NoMsgLock);

  // Several segments: a child of the agent, numbered under its root.
  const int16_t child = GetParam().child_table;
  const KeyShapeInfo shape = k.keys.KeyShape(child);
  const std::string child_nines(static_cast<size_t>(shape.last_length), '9');
  for (int agent : {42, 42, 43}) {
    k.areas.SetKeyPadre(1, Agent(agent));
    k.current.TabCorrente = child;
    const std::string root = k.keys.FormPadreRoot();
    EXPECT_EQ(k.locks.InsertProgressive(root + child_nines, root, shape.segments, shape.last_length, 1), 0);
  }
  // Agent 43 had no record yet: it starts at 1 although agent 42 has 2.
  k.areas.SetKeyPadre(1, Agent(43));
  k.current.TabCorrente = child;
  EXPECT_EQ(k.keys.FormKey(1), k.keys.FormPadreRoot() + FormatWithZeros(1, shape.last_length));
  k.areas.SetKeyPadre(1, Agent(42));
  const std::string root42 = k.keys.FormPadreRoot();
  EXPECT_FALSE(Stored(child, root42 + FormatWithZeros(2, shape.last_length)).empty());
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{});
}

TEST_P(KeysInstallationTest, InsertProgressiveAsksWhileTheNewRecordCannotBeLocked) {
  KeysInstallation& k = r();
  // Another program holds the lock file of the number the numbering will
  // take: the new record is inserted but cannot be locked.
  const std::string first = Agent(1);
  auto child = OtherProcessHoldsAgentLockFile(first);
  ASSERT_EQ(child->answer(), 'y');

  k.inst.boxes.answers = {kIdYes, kIdNo};
  k.current.TabCorrente = 1;
  const KeyShapeInfo agents = k.keys.KeyShape(1);
  const std::string nines(static_cast<size_t>(agents.last_length), '9');
  EXPECT_EQ(k.locks.InsertProgressive(nines, "", 1, agents.last_length, 1), 84);
  // Asked after 10 attempts, and again after 10 more; No ends the program.
  EXPECT_EQ(k.TakeBoxes(), (std::vector<std::string>{"90034 ", "90034 "}));
  EXPECT_TRUE(k.inst.exit_status.has_value());
  EXPECT_FALSE(k.state.NoMsgLock);
  EXPECT_FALSE(Stored(1, first).empty());
}

TEST_P(KeysInstallationTest, PrepareBuffersForEachStateAndFlag) {
  KeysInstallation& k = r();
  // State 1: new records carrying the agent's key; nothing is read.
  Operation(ClsFrm::kNewRecords, {"001", "088"});
  k.buffers.PrepareBuffers();
  for (int16_t t : {int16_t{1}, int16_t{88}}) {
    k.current.TabCorrente = t;
    EXPECT_EQ(k.keys.FormKey(1).substr(0, k.keys.FormRoot(1).size()), k.keys.FormRoot(1)) << t;
    EXPECT_FALSE(k.areas.HasBtrRecIdx(t)) << t;
    EXPECT_EQ(k.areas.GetRecordPart(t, 1, 1), "I") << t;
  }

  // State 2, first table without flags 4 and 8: a missing record is made
  // and inserted at once; an existing one is read.
  Operation(ClsFrm::kExistingRecords, {"004"});
  k.buffers.PrepareBuffers();
  EXPECT_TRUE(k.areas.HasBtrRecIdx(4));
  EXPECT_FALSE(Stored(4, GetParam().payee).empty());
  k.set.Area(4)->CampoString(2 * 299, 6, false, "MARKER");
  k.save.UpdateRecord();
  Forget(4);
  k.buffers.PrepareBuffers();
  EXPECT_TRUE(k.areas.HasBtrRecIdx(4));
  EXPECT_EQ(k.areas.GetRecordPart(4, 300, 6), "MARKER");
  EXPECT_FALSE(k.areas.IsAreaUpd(4));
  // An area that holds a record position is left as it is.
  k.areas.SetRecordPart(4, 300, 6, "LOCAL!");
  k.buffers.PrepareBuffers();
  EXPECT_EQ(k.areas.GetRecordPart(4, 300, 6), "LOCAL!");

  // State 2, first table with flag 4: the first record at or after the root
  // whose head is the root's.
  const int16_t child = GetParam().child_table;
  k.areas.SetKeyMov(child, 3);
  CreateRecord(child);
  const std::string key3 = k.keys.FormKey(1);
  Forget(child);
  k.areas.SetKeyMov(child, 0);
  Operation(ClsFrm::kExistingRecords, {FormatWithZeros(child, 3)});
  k.buffers.PrepareBuffers();
  EXPECT_TRUE(k.areas.HasBtrRecIdx(child));
  EXPECT_EQ(k.keys.FormKey(1), key3);
  // Under another agent nothing has that head: a new record, inserted.
  k.areas.SetKeyPadre(1, Agent(77));
  Forget(child);
  k.buffers.PrepareBuffers();
  EXPECT_TRUE(k.areas.HasBtrRecIdx(child));
  EXPECT_EQ(k.keys.KeyHead(k.keys.FormKey(1)), k.keys.KeyHead(k.keys.FormRoot(1)));
  k.areas.SetKeyPadre(1, GetParam().agent);

  // State 2, first table with flag 8: read by position, else by key; a
  // failed read puts the area's text back and creates nothing.
  const int16_t flag8 = GetParam().flag8_table;
  const std::string noted(static_cast<size_t>(k.catalogue.NrTabLen(flag8)), 'n');
  Forget(flag8);
  k.areas.SetRecord(flag8, noted);
  Operation(ClsFrm::kExistingRecords, {FormatWithZeros(flag8, 3), "004"});
  Forget(4);
  k.buffers.PrepareBuffers();
  EXPECT_EQ(k.areas.GetRecord(flag8), noted);
  EXPECT_FALSE(k.areas.HasBtrRecIdx(flag8));
  EXPECT_FALSE(k.areas.HasBtrRecIdx(4));  // the walk stopped
  k.current.TabCorrente = flag8;
  EXPECT_TRUE(Stored(flag8, k.keys.FormRoot(1)).empty());
  CreateRecord(flag8);
  Forget(flag8);
  k.buffers.PrepareBuffers();
  EXPECT_TRUE(k.areas.HasBtrRecIdx(flag8));
  const std::string stored = k.areas.GetRecord(flag8);
  k.areas.SetRecord(flag8, noted);  // position kept: read again by it
  k.buffers.PrepareBuffers();
  EXPECT_EQ(k.areas.GetRecord(flag8), stored);

  // State 4: a missing record is prepared but not written.
  k.areas.SetKeyPadre(4, Payee(55));
  Forget(4);
  Operation(ClsFrm::kNotSaved, {"004"});
  k.buffers.PrepareBuffers();
  EXPECT_FALSE(k.areas.HasBtrRecIdx(4));
  k.current.TabCorrente = 4;
  EXPECT_EQ(k.keys.FormKeyRoot(), Payee(55));
  EXPECT_TRUE(Stored(4, Payee(55)).empty());

  // The walk stops after a table whose key was missing.
  Operation(ClsFrm::kExistingRecords, {"004", "088", "000", "001"});
  k.areas.SetRecord(88, std::string(static_cast<size_t>(k.catalogue.NrTabLen(88)), 'm'));
  k.areas.ClearBtrRecIdx(88);
  k.buffers.PrepareBuffers();
  EXPECT_TRUE(k.areas.HasBtrRecIdx(4));  // created
  EXPECT_EQ(k.areas.GetRecordPart(88, 1, 3), "mmm");
  EXPECT_EQ(k.current.TabCorrente, 4);

  // Any other state.
  Operation(3, {"001"});
  k.buffers.PrepareBuffers();
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{"90043 3|||"});
}

TEST_P(KeysInstallationTest, SaveTablesByBufferState) {
  KeysInstallation& k = r();
  const std::string agent = GetParam().agent;
  k.current.TabCorrente = 88;
  const std::string key88 = k.keys.FormRoot(1);
  k.current.TabCorrente = 1;
  ASSERT_EQ(k.locks.LockRecord(0, 0, ""), 4);

  // State 1 with the root first: table 1 rewritten, 88 inserted, although
  // neither area is marked changed.
  Operation(ClsFrm::kNewRecords, {"001", "088"});
  k.buffers.PrepareBuffers();
  k.areas.SetRecordPart(1, 800, 6, "FIRST1");
  k.areas.SetRecordPart(88, 100, 6, "FIRST8");
  ASSERT_FALSE(k.areas.IsAreaUpd(1));
  ASSERT_FALSE(k.areas.IsAreaUpd(88));
  k.save.SaveTables();
  EXPECT_EQ(k.current.TabCorrente, 88);
  EXPECT_EQ(At(Stored(1, agent), 800, 6), "FIRST1");
  EXPECT_EQ(At(Stored(88, key88), 100, 6), "FIRST8");
  EXPECT_TRUE(k.areas.HasBtrRecIdx(88));
  EXPECT_EQ(k.locks.UnlockRecord(0, 0, ""), 0);

  // State 2 with nothing changed: nothing is written.
  Operation(ClsFrm::kExistingRecords, {"001", "088"});
  k.buffers.PrepareBuffers();
  k.areas.SetRecordPart(1, 800, 6, "QUIET1");
  k.areas.SetRecordPart(88, 100, 6, "QUIET8");
  k.save.SaveTables();
  EXPECT_EQ(At(Stored(1, agent), 800, 6), "FIRST1");
  EXPECT_EQ(At(Stored(88, key88), 100, 6), "FIRST8");

  // State 2 with one area changed: every table of the list is rewritten.
  k.set.Area(88)->CampoString(2 * 109, 4, false, "CHG8");
  k.save.SaveTables();
  EXPECT_EQ(At(Stored(1, agent), 800, 6), "QUIET1");
  EXPECT_EQ(At(Stored(88, key88), 100, 6), "QUIET8");
  EXPECT_FALSE(k.areas.IsAreaUpd(88));

  // State 1 without the root first and nothing changed: nothing is saved.
  Operation(ClsFrm::kNewRecords, {"004"});
  k.areas.SetKeyPadre(4, Payee(23));
  k.buffers.PrepareBuffers();
  k.save.SaveTables();
  EXPECT_TRUE(Stored(4, Payee(23)).empty());
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{});
}

TEST_P(KeysInstallationTest, UpdateOfADeletedRecordAndOfAnotherKey) {
  KeysInstallation& k = r();
  k.current.TabCorrente = 88;
  const std::string key88 = k.keys.FormRoot(1);
  CreateRecord(88);
  k.set.Area(88)->CampoString(2 * 99, 6, false, "AFTER!");
  ASSERT_TRUE(k.areas.IsAreaUpd(88));

  // Another program deletes the record meanwhile.
  {
    auto other = k.ReadAsOtherWorkstation(88, key88);
    ASSERT_NE(other->manager, nullptr);
    ASSERT_EQ(other->opened, 0);
    ASSERT_EQ(other->read, 0);
    ASSERT_EQ(other->Delete(), 0);
  }
  k.current.TabCorrente = 88;
  k.save.UpdateRecord();
  EXPECT_TRUE(Stored(88, key88).empty());
  EXPECT_TRUE(k.areas.IsAreaUpd(88));  // nothing written: still to save
  EXPECT_EQ(k.areas.GetRecordPart(88, 100, 6), "AFTER!");
  std::vector<std::string> boxes = k.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].substr(0, 12), "90016 88|23|");

  // The area's position holds the record of another agent: 90001, and that
  // record is left as it is.
  k.current.TabCorrente = 1;
  k.areas.SetKeyPadre(1, Agent(61));
  CreateRecord(1);
  k.areas.SetKeyPadre(1, Agent(62));
  k.set.Area(1)->CampoString(2 * 799, 6, false, "WRONG!");
  k.save.UpdateRecord();
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{"90001 1|||"});
  EXPECT_NE(At(Stored(1, Agent(61)), 800, 6), "WRONG!");
  EXPECT_TRUE(k.areas.IsAreaUpd(1));

  // An area that holds no read record: 90005 unless it is marked changed.
  Forget(4);
  k.current.TabCorrente = 4;
  k.areas.PrepareNewRecord(4);
  k.save.UpdateRecord();
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{"90005 |||"});
  k.set.Area(4)->CampoString(2 * 299, 3, false, "chg");
  k.save.UpdateRecord();
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{});
  EXPECT_TRUE(Stored(4, GetParam().payee).empty());
}

// A payee is read by a line and rewritten without a lock: another
// workstation that rewrites the record between the line's read and its save
// keeps its change, unless the line changed the same bytes (the line's
// value is then the one stored).
TEST_P(KeysInstallationTest, UpdateKeepsWhatAnotherProcessWroteSinceTheRead) {
  KeysInstallation& k = r();
  struct Case {
    const char* name;
    int other_position;  // where the other workstation writes "OTHER!"
    std::string stored_there;
  };
  // The line writes "MINE!!" at 300.
  const Case cases[] = {
      {"another field", 306, "OTHER!"},
      {"the same field", 300, "MINE!!"},
  };
  Operation(ClsFrm::kExistingRecords, {"004"});
  k.buffers.PrepareBuffers();  // makes the payee's record when missing
  ASSERT_TRUE(k.areas.HasBtrRecIdx(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget(4);
    k.current.TabCorrente = 4;
    k.buffers.PrepareBuffers();
    ASSERT_TRUE(k.areas.HasBtrRecIdx(4));
    k.set.Area(4)->CampoString(2 * 299, 6, false, "MINE!!");

    const std::string key = GetParam().payee;
    ForkChild other([&] {
      auto record = k.ReadAsOtherWorkstation(4, key);
      if (record->manager == nullptr) return 'm';
      if (record->opened != 0) return 'o';
      if (record->read != 0) return 'r';
      record->data.replace(static_cast<size_t>(c.other_position - 1), 6, "OTHER!");
      if (record->Update() != 0) return 'u';
      return 'y';
    });
    ASSERT_EQ(other.answer(), 'y');

    k.current.TabCorrente = 4;
    EXPECT_TRUE(k.save.UpdateRecord());
    const std::string stored = Stored(4, key);
    EXPECT_EQ(At(stored, 300, 6), "MINE!!");
    EXPECT_EQ(At(stored, c.other_position, 6), c.stored_there);
    // What was written is the area's new image: a second save of the same
    // area writes the same record.
    EXPECT_EQ(k.areas.GetRecord(4), stored);
    // The next case starts from a record without either text.
    k.set.Area(4)->CampoString(2 * 299, 12, false, "");
    EXPECT_TRUE(k.save.UpdateRecord());
  }
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{});
}

// The agent's status record is read at the start of a line and rewritten at
// its end without being read again. What another workstation wrote in
// between is kept unless the line changed the same bytes; when the file was
// moved to another record meanwhile, the record read is still the one
// rewritten; a record deleted meanwhile is not written.
TEST_P(KeysInstallationTest, UpdateAsReadKeepsWhatAnotherProcessWroteSinceTheRead) {
  KeysInstallation& k = r();
  struct Case {
    const char* name;
    int other_position;  // where the other workstation writes "OTHER!" (0: nowhere)
    bool moved_away;     // a key-only read of another record of the file in between
    bool deleted;        // the other workstation deletes the record
    const char* stored_at_106;  // null: what was there before
  };
  // The line writes "MINE!!" at 100.
  const Case cases[] = {
      {"nobody else", 0, false, false, nullptr},
      {"another field", 106, false, false, "OTHER!"},
      {"the same field", 100, false, false, nullptr},
      {"the file moved to another record", 106, true, false, "OTHER!"},
      {"deleted", 0, false, true, nullptr},
  };
  k.current.TabCorrente = 88;
  k.areas.SetKeyPadre(1, Agent(61));
  const std::string other_key = k.keys.FormRoot(1);
  CreateRecord(88);
  k.areas.SetKeyPadre(1, GetParam().agent);
  const std::string key = k.keys.FormRoot(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    k.current.TabCorrente = 88;
    if (Stored(88, key).empty()) CreateRecord(88);
    Forget(88);
    int16_t not_found = -1;
    k.keys.ReadByKey(1, &not_found);
    ASSERT_EQ(not_found, 0);
    k.set.Area(88)->CampoString(2 * 99, 6, false, "MINE!!");
    const std::string before_106 = At(Stored(88, key), 106, 6);

    if (c.other_position != 0 || c.deleted) {
      ForkChild other([&] {
        auto record = k.ReadAsOtherWorkstation(88, key);
        if (record->manager == nullptr) return 'm';
        if (record->opened != 0) return 'o';
        if (record->read != 0) return 'r';
        if (c.deleted) {
          if (record->Delete() != 0) return 'd';
        } else {
          record->data.replace(static_cast<size_t>(c.other_position - 1), 6, "OTHER!");
          if (record->Update() != 0) return 'u';
        }
        return 'y';
      });
      ASSERT_EQ(other.answer(), 'y');
    }
    k.current.TabCorrente = 88;
    if (c.moved_away) {
      std::string found;
      ASSERT_EQ(k.access.BtrGetEqualKey(1, other_key, &found), 0);
    }

    const std::string stored_before = Stored(88, other_key);
    k.current.TabCorrente = 88;
    EXPECT_EQ(k.save.UpdateRecordAsRead(), !c.deleted);
    EXPECT_EQ(Stored(88, other_key), stored_before);
    const std::string stored = Stored(88, key);
    if (c.deleted) {
      EXPECT_TRUE(stored.empty());
      EXPECT_TRUE(k.areas.IsAreaUpd(88));  // nothing written: still to save
      // Reported once, as the read again by position that failed.
      std::vector<std::string> boxes = k.TakeBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].substr(0, 12), "90016 88|23|");
      continue;
    }
    EXPECT_EQ(At(stored, 100, 6), "MINE!!");
    EXPECT_EQ(At(stored, 106, 6), c.stored_at_106 != nullptr ? c.stored_at_106 : before_106);
    // What was written is the area's new image: a second save of the same
    // area writes the same record.
    EXPECT_EQ(k.areas.GetRecord(88), stored);
    // The next case starts from a record without either text.
    k.set.Area(88)->CampoString(2 * 99, 12, false, "");
    EXPECT_TRUE(k.save.UpdateRecordAsRead());
    EXPECT_EQ(At(Stored(88, key), 100, 12), std::string(12, ' '));
  }
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Procedures, KeysInstallationTest, ::testing::ValuesIn(keys_testing::KeyProcedures()),
                         [](const auto& info) { return info.param.name; });

// The numbering gives up after its bound when every number is taken.
TEST(KeysInstallationNumbering, GivesUpWhenEveryNumberIsTaken) {
  using P = TestProcedure;
  KeyProcedure p;
  p.name = "digits";
  p.files["FIL_CER.XML"] = P::Document("F", P::FilFile("003", 20, "CIFRE.DAT"));
  p.files["IND_CER.XML"] = P::Document("I", P::IndFile("003", P::Key("01", P::Seg("01", 2, 1))));
  p.files["TAB_CER.XML"] = P::Document("T", P::Tab(5, 3, 20));
  KeysInstallation k(p);
  if (!k.skip_reason.empty()) GTEST_SKIP() << k.skip_reason;
  k.frm.BufState(ClsFrm::kNewRecords);
  k.current.TabCorrente = 5;
  EXPECT_EQ(k.locks.InsertProgressive("9", "", 1, 1, 1), 0);
  EXPECT_EQ(k.keys.FormKey(1), "1");
  for (int digit = 2; digit <= 9; ++digit) {
    k.areas.SetKeyPadre(5, std::to_string(digit));
    k.areas.PrepareNewRecord(5);
    k.save.InsertRecord();
  }
  // Below "9" the last number is 8, and 9 is taken: no number is free.
  EXPECT_NE(k.locks.InsertProgressive("9", "", 1, 1, 1), 0);
  EXPECT_FALSE(k.areas.HasBtrRecIdx(5));
  EXPECT_FALSE(k.state.NoMsgLock);
  EXPECT_EQ(k.TakeBoxes(), std::vector<std::string>{"90010 |||"});
}

}  // namespace
}  // namespace zefora
