// The record manager's behaviour, the same on both backends.

#include "recman_component_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#include "archive/run_journal.h"
#include "recman_test_support.h"
#include "sql_text.h"

namespace zefora::recman::testing {
namespace {

using namespace recman_status;

// Key 1 of an ANAG.DAT record: table code and name, blank-padded.
std::string Key1(const std::string& name, const std::string& table = "001") {
  return AnagRecord(table, name, 0, "").substr(0, kAnagKey1Length);
}

class RecmanTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgres && PgConnInfo() == nullptr) GTEST_SKIP() << kNoPostgres;
    inst_ = std::make_unique<Installation>(GetParam());
    component_ = inst_->NewComponent();
  }

  RecmanComponent* c() { return component_.get(); }

  FileHandle Open(int file_index, int16_t mode = 0) {
    int16_t status = -1;
    FileHandle f = OpenFile(c(), file_index, &status, mode);
    EXPECT_EQ(status, kOk) << c()->TextERRORSQL();
    return f;
  }

  // Keys (by key 1 names) of the whole file in the order of `key_number`,
  // walked with Get First / Get Next.
  std::vector<std::string> Walk(FileHandle& f, int key_number = 0, bool backwards = false) {
    std::vector<std::string> names;
    CallResult r = f.Get(backwards ? &RecmanComponent::MyBtrCall_GetLast
                                   : &RecmanComponent::MyBtrCall_GetFirst,
                         backwards ? 13 : 12, "", key_number);
    while (r.status == kOk) {
      names.push_back(Trimmed(r.data.substr(3, 10)));
      r = f.Get(backwards ? &RecmanComponent::MyBtrCall_GetPrevious
                          : &RecmanComponent::MyBtrCall_GetNext,
                backwards ? 7 : 6, "", key_number);
    }
    EXPECT_EQ(r.status, kEndOfFile);
    return names;
  }

  static std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }

  std::unique_ptr<Installation> inst_;
  std::unique_ptr<RecmanComponent> component_;
};

INSTANTIATE_TEST_SUITE_P(Backends, RecmanTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return BackendName(info.param);
                         });

TEST_P(RecmanTest, CreateOpenAndCloseStatuses) {
  std::string block(kRecmanPositionBlockSize, ' ');
  EXPECT_EQ(c()->MyBtrCall_OpenExt(kAnag, 0, block), kFileNotFound) << "never created";
  EXPECT_FALSE(c()->TextERRORSQL().empty());
  EXPECT_EQ(c()->MyBtrCall_CreateExt(kAnag, -1, block), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(block.size(), kRecmanPositionBlockSize);
  EXPECT_EQ(c()->MyBtrCall_CreateExt(kAnag, -1, block), kFileExists);
  EXPECT_EQ(c()->MyBtrCall_CreateExt(kAnag, 0, block), kFileExists) << "never replaced";
  EXPECT_EQ(c()->MyBtrCall_CreateExt(99, -1, block), kFileNotFound) << "not in the catalogue";
  EXPECT_EQ(c()->MyBtrCall_OpenExt(99, 0, block), kFileNotFound);

  FileHandle f = Open(kAnag);
  EXPECT_EQ(f.block().size(), kRecmanPositionBlockSize);
  EXPECT_EQ(f.Close(), kOk);
  EXPECT_EQ(f.Close(), kFileNotOpen) << "the block names no open file any more";
  EXPECT_EQ(f.GetEqual(Key1("ROSSI")).status, kFileNotOpen);

  FileHandle garbage(c(), std::string(kRecmanPositionBlockSize, 'x'));
  EXPECT_EQ(garbage.GetEqual("001").status, kFileNotOpen);
}

TEST_P(RecmanTest, InsertAndReadBackEveryWay) {
  FileHandle f = Open(kAnag);
  std::string rec = AnagRecord("001", "Rossi", 5, "C0000001", "payload");
  CallResult ins = f.Insert(rec, 1, 2);
  ASSERT_EQ(ins.status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(ins.data, rec) << "Insert leaves the data buffer alone";
  EXPECT_EQ(ins.key, rec.substr(17, 8)) << "key of the key number given (key 3)";
  uint32_t position = f.Position();
  EXPECT_NE(position, 0u);

  // Get Equal: whole record, its length, the key as stored in the record.
  CallResult r = f.GetEqual(Key1("ROSSI"));
  ASSERT_EQ(r.status, kOk);
  EXPECT_EQ(r.data, rec);
  EXPECT_EQ(r.data_length, 60);
  EXPECT_EQ(r.key, rec.substr(0, kAnagKey1Length)) << "the record's own case comes back";
  EXPECT_EQ(f.Position(), position);
  EXPECT_EQ(c()->LastRecordIlin(), 1);

  // Key-only read: the key and the position, the data buffer untouched.
  CallResult k = f.Do(&RecmanComponent::MyBtrCall_GetEqual, 55, "", Key1("ROSSI"), 0, 0);
  ASSERT_EQ(k.status, kOk);
  EXPECT_EQ(k.data, "");
  EXPECT_EQ(k.data_length, 0);
  EXPECT_EQ(k.key, rec.substr(0, kAnagKey1Length));

  // Get Direct by the position from the block's last 4 bytes.
  CallResult d = f.Direct(position, 1);
  ASSERT_EQ(d.status, kOk);
  EXPECT_EQ(d.data, rec);
  EXPECT_EQ(d.key, rec.substr(13, 4)) << "key 2 requested";

  // Get Position of the current record.
  CallResult p = f.Do(&RecmanComponent::MyBtrCall_GetPosition, 22, std::string(8, '\0'), "", 0);
  ASSERT_EQ(p.status, kOk);
  EXPECT_EQ(p.data_length, 4);
  EXPECT_EQ(p.data.substr(0, 4), Position4(position));

  // Reading by the other keys.
  EXPECT_EQ(f.GetEqual(rec.substr(13, 4), 1).status, kOk);
  EXPECT_EQ(f.GetEqual("C0000001", 2).status, kOk);
}

TEST_P(RecmanTest, NotFoundAndEndOfFileLeaveBuffersAlone) {
  FileHandle f = Open(kAnag);
  EXPECT_EQ(f.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "").status, kEndOfFile) << "empty file";
  ASSERT_EQ(f.Insert(AnagRecord("001", "BIANCHI", 1, "B1")).status, kOk);
  CallResult r = f.Do(&RecmanComponent::MyBtrCall_GetEqual, 5, "untouched", "001VERDI", 0);
  EXPECT_EQ(r.status, kKeyNotFound);
  EXPECT_EQ(r.data, "untouched");
  EXPECT_EQ(r.key, "001VERDI");
  EXPECT_TRUE(c()->TextERRORSQL().empty());
  EXPECT_EQ(f.Get(&RecmanComponent::MyBtrCall_GetGreater, 8, "001BIANCHI   ").status, kEndOfFile);
  EXPECT_EQ(f.Get(&RecmanComponent::MyBtrCall_GetLessThan, 10, "001BIANCHI").status, kEndOfFile);
  EXPECT_EQ(f.Direct(987654).status, kInvalidRecordAddress);
}

TEST_P(RecmanTest, KeyOrderWithNulPaddingAndCase) {
  FileHandle f = Open(kAnag);
  // Names with mixed case; key 1 compares names without regard to case.
  for (const char* name : {"rossi", "Bianchi", "ROSSINI", "verdi", "Rossa", "bianco"}) {
    static uint32_t code = 0;
    ASSERT_EQ(f.Insert(AnagRecord("001", name, 1, "K" + std::to_string(++code))).status, kOk)
        << name << ": " << c()->TextERRORSQL();
  }
  EXPECT_EQ(Walk(f), (std::vector<std::string>{"Bianchi", "bianco", "Rossa", "rossi", "ROSSINI", "verdi"}));
  EXPECT_EQ(Walk(f, 0, true),
            (std::vector<std::string>{"verdi", "ROSSINI", "rossi", "Rossa", "bianco", "Bianchi"}));

  // A key value shorter than the key is completed with NULs, which sort
  // before the blanks of stored names: "001ROSSI" + NULs lies after
  // "001ROSSA     " and just before "001ROSSI     ".
  struct Case {
    Method method;
    int16_t op;
    std::string key;
    int16_t status;
    std::string found;
  } cases[] = {
      {&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 9, "001ROSSI", kOk, "rossi"},
      {&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 9, "001rossi  ", kOk, "rossi"},
      {&RecmanComponent::MyBtrCall_GetGreater, 8, "001ROSSI  ", kOk, "rossi"},
      {&RecmanComponent::MyBtrCall_GetGreater, 8, "001ROSSI     ", kOk, "ROSSINI"},
      {&RecmanComponent::MyBtrCall_GetLessThan, 10, "001ROSSI", kOk, "Rossa"},
      {&RecmanComponent::MyBtrCall_GetLessThan, 10, "001ROSSI  ", kOk, "Rossa"},
      {&RecmanComponent::MyBtrCall_GetLessOrEqual, 11, "001ROSSI  ", kOk, "Rossa"},
      {&RecmanComponent::MyBtrCall_GetLessOrEqual, 11, "001ROSSI     ", kOk, "rossi"},
      {&RecmanComponent::MyBtrCall_GetLessOrEqual, 11, "001ROSSI", kOk, "Rossa"},
      {&RecmanComponent::MyBtrCall_GetEqual, 5, "001ROSSI", kKeyNotFound, ""},
      {&RecmanComponent::MyBtrCall_GetEqual, 5, "001Rossi  ", kKeyNotFound, ""},
      {&RecmanComponent::MyBtrCall_GetEqual, 5, "001Rossi     ", kOk, "rossi"},
      {&RecmanComponent::MyBtrCall_GetEqual, 5, "001ROSSI     extra bytes cut", kOk, "rossi"},
      {&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 9, "002", kEndOfFile, ""},
      {&RecmanComponent::MyBtrCall_GetLessThan, 10, "001", kEndOfFile, ""},
      {&RecmanComponent::MyBtrCall_GetLessThan, 10, "002", kOk, "verdi"},
  };
  for (const Case& t : cases) {
    CallResult r = f.Get(t.method, t.op, t.key);
    EXPECT_EQ(r.status, t.status) << t.op << " " << t.key;
    if (t.status == kOk) {
      EXPECT_EQ(Trimmed(r.data.substr(3, 10)), t.found) << t.op << " " << t.key;
    }
  }
  // Key-only variants find the same records.
  CallResult r = f.Do(&RecmanComponent::MyBtrCall_GetLessThan, 60, "", "001ROSSI", 0, 0);
  ASSERT_EQ(r.status, kOk);
  EXPECT_EQ(r.key, std::string("001Rossa     "));
  r = f.Do(&RecmanComponent::MyBtrCall_GetLessOrEqual, 61, "", "001ROSSI     ", 0, 0);
  ASSERT_EQ(r.status, kOk);
  EXPECT_EQ(r.key, std::string("001rossi     "));
  r = f.Do(&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 59, "", "001ROSSI", 0, 0);
  ASSERT_EQ(r.status, kOk);
  EXPECT_EQ(r.key, std::string("001rossi     "));
}

TEST_P(RecmanTest, DuplicateKeysAndUniqueKeys) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 7, "X1")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 3, "X2")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "C", 7, "X3")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "D", 7, "X4")).status, kOk);

  // Key 2 admits duplicates (flag 1); equal keys follow their positions.
  EXPECT_EQ(Walk(f, 1), (std::vector<std::string>{"B", "A", "C", "D"}));
  EXPECT_EQ(Walk(f, 1, true), (std::vector<std::string>{"D", "C", "A", "B"}));
  CallResult r = f.GetEqual(AnagRecord("", "", 7, "").substr(13, 4), 1);
  ASSERT_EQ(r.status, kOk);
  EXPECT_EQ(r.data.substr(3, 1), "A") << "the first of the duplicates";

  // Key 1 and key 3 are unique: 5, and nothing stored.
  CallResult dup = f.Insert(AnagRecord("001", "a", 9, "X9"));
  EXPECT_EQ(dup.status, kDuplicateKey) << "key 1 ignores case";
  EXPECT_EQ(f.Insert(AnagRecord("001", "E", 9, "X2")).status, kDuplicateKey) << "key 3";
  EXPECT_EQ(Walk(f).size(), 4u);
  EXPECT_TRUE(c()->TextERRORSQL().empty());
}

TEST_P(RecmanTest, SeveralTablesShareOneFile) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("010", "ALFA", 1, "T10A"), 10).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("011", "ALFA", 1, "T11A"), 11).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("010", "BETA", 1, "T10B"), 10).status, kOk);

  // One key space: the table code in key 1 keeps the tables apart.
  CallResult r = f.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "");
  std::vector<std::pair<std::string, int16_t>> seen;
  while (r.status == kOk) {
    seen.emplace_back(r.data.substr(0, 3) + Trimmed(r.data.substr(3, 10)), c()->LastRecordIlin());
    r = f.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "");
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int16_t>>{
                      {"010ALFA", 10}, {"010BETA", 10}, {"011ALFA", 11}}));

  // The table number stored goes with an Update too.
  ASSERT_EQ(f.GetEqual(Key1("ALFA", "011")).status, kOk);
  ASSERT_EQ(f.Update(AnagRecord("011", "ALFA", 1, "T11A", "changed"), 12).status, kOk);
  ASSERT_EQ(f.GetEqual(Key1("ALFA", "010")).status, kOk);
  EXPECT_EQ(c()->LastRecordIlin(), 10);
  ASSERT_EQ(f.GetEqual(Key1("ALFA", "011")).status, kOk);
  EXPECT_EQ(c()->LastRecordIlin(), 12);
}

TEST_P(RecmanTest, UpdateKeepsThePositionAndMovesTheKeys) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "AAA", 1, "K1")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "MMM", 1, "K2")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "ZZZ", 1, "K3")).status, kOk);
  ASSERT_EQ(f.GetEqual(Key1("AAA")).status, kOk);
  uint32_t position = f.Position();

  CallResult u = f.Update(AnagRecord("001", "PPP", 1, "K1", "new"));
  ASSERT_EQ(u.status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.Position(), position);
  EXPECT_EQ(u.key, AnagRecord("001", "PPP", 1, "K1").substr(0, kAnagKey1Length));
  EXPECT_EQ(Walk(f), (std::vector<std::string>{"MMM", "PPP", "ZZZ"}));
  CallResult d = f.Direct(position);
  ASSERT_EQ(d.status, kOk);
  EXPECT_EQ(d.data.substr(25, 3), "new");

  // A change onto another record's unique key is refused and changes nothing.
  ASSERT_EQ(f.GetEqual(Key1("PPP")).status, kOk);
  EXPECT_EQ(f.Update(AnagRecord("001", "MMM", 1, "K1")).status, kDuplicateKey);
  EXPECT_EQ(f.Update(AnagRecord("001", "PPP", 1, "K2")).status, kDuplicateKey);
  EXPECT_EQ(Walk(f), (std::vector<std::string>{"MMM", "PPP", "ZZZ"}));

  // Variable length: a shorter record is stored as it is given.
  ASSERT_EQ(f.GetEqual(Key1("PPP")).status, kOk);
  std::string shorter = AnagRecord("001", "PPP", 1, "K1").substr(0, 30);
  CallResult s = f.Do(&RecmanComponent::MyBtrCall_Update, 3, shorter + "ignored", std::string(13, ' '), 0, 30);
  ASSERT_EQ(s.status, kOk);
  CallResult back = f.GetEqual(Key1("PPP"));
  EXPECT_EQ(back.data, shorter);
  EXPECT_EQ(back.data_length, 30);
}

TEST_P(RecmanTest, StaleUpdateAnswers80UntilReadAgain) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "ROSSI", 1, "R1")).status, kOk);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);

  ASSERT_EQ(f.GetEqual(Key1("ROSSI")).status, kOk);
  ASSERT_EQ(g.GetEqual(Key1("ROSSI")).status, kOk);
  uint32_t position = g.Position();
  ASSERT_EQ(f.Update(AnagRecord("001", "ROSSI", 1, "R1", "first")).status, kOk);
  EXPECT_EQ(g.Update(AnagRecord("001", "ROSSI", 1, "R1", "second")).status, kConflict);
  EXPECT_EQ(g.Update(AnagRecord("001", "ROSSI", 1, "R1", "second")).status, kConflict);

  // As the program does: Get Direct on the position, then update again.
  ASSERT_EQ(g.Direct(position).status, kOk);
  ASSERT_EQ(g.Update(AnagRecord("001", "ROSSI", 1, "R1", "second")).status, kOk);
  EXPECT_EQ(f.GetEqual(Key1("ROSSI")).data.substr(25, 6), "second");

  // A record deleted meanwhile: 80 too.
  ASSERT_EQ(f.Delete(), kOk);
  EXPECT_EQ(g.Update(AnagRecord("001", "ROSSI", 1, "R1", "third")).status, kConflict);
  EXPECT_EQ(g.Direct(position).status, kInvalidRecordAddress);
}

TEST_P(RecmanTest, DeleteKeepsItsPlaceAndPositionsAreNeverReused) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 1, "2")).status, kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "C", 1, "3")).status, kOk);
  uint32_t last = f.Position();

  ASSERT_EQ(f.GetEqual(Key1("B")).status, kOk);
  ASSERT_EQ(f.Delete(), kOk);
  EXPECT_EQ(f.Delete(), kInvalidPositioning) << "nothing current any more";
  EXPECT_EQ(f.Update(AnagRecord("001", "B", 1, "2")).status, kInvalidPositioning);
  CallResult next = f.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "");
  ASSERT_EQ(next.status, kOk);
  EXPECT_EQ(next.data.substr(3, 1), "C") << "Get Next goes on from the deleted record's place";

  ASSERT_EQ(f.GetEqual(Key1("C")).status, kOk);
  ASSERT_EQ(f.Delete(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "D", 1, "4")).status, kOk);
  EXPECT_GT(f.Position(), last) << "a deleted record's position is not given again";
  EXPECT_EQ(f.Direct(last).status, kInvalidRecordAddress);
}

TEST_P(RecmanTest, CallErrorsAnswerClearStatuses) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);

  EXPECT_EQ(f.GetEqual(Key1("A"), 3).status, kInvalidKeyNumber);
  EXPECT_FALSE(c()->TextERRORSQL().empty());
  EXPECT_EQ(f.GetEqual(Key1("A"), -1).status, kInvalidKeyNumber);
  EXPECT_EQ(f.Insert(AnagRecord("001", "B", 1, "2"), 1, 5).status, kInvalidKeyNumber);

  FileHandle fresh = Open(kAnag);
  EXPECT_EQ(fresh.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "").status, kInvalidPositioning);
  EXPECT_EQ(fresh.Do(&RecmanComponent::MyBtrCall_GetPosition, 22, "", "", 0).status, kInvalidPositioning);
  ASSERT_EQ(fresh.GetEqual(Key1("A")).status, kOk);
  EXPECT_EQ(fresh.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "", 1).status, kDifferentKeyNumber);

  EXPECT_EQ(f.Do(&RecmanComponent::MyBtrCall_Insert, 2, "short", "", 0, 6).status, kDataLength);
  EXPECT_EQ(f.Do(&RecmanComponent::MyBtrCall_Insert, 2, "x", "", 0, 0).status, kDataLength);
  EXPECT_EQ(f.Do(&RecmanComponent::MyBtrCall_GetDirect, 23, "ab", "", 0).status, kDataLength);
  EXPECT_EQ(f.Do(&RecmanComponent::MyBtrCall_GetNextExt, 36, "", "", 0).status, kInvalidOperation);
  EXPECT_EQ(f.Do(&RecmanComponent::MyBtrCall_InsertExt, 40, "", "", 0).status, kInvalidOperation);
  EXPECT_FALSE(c()->TextERRORSQL().empty());

  FileHandle read_only = Open(kAnag, -2);
  EXPECT_EQ(read_only.GetEqual(Key1("A")).status, kOk);
  EXPECT_EQ(read_only.Insert(AnagRecord("001", "Z", 1, "Z")).status, kAccessDenied);
  EXPECT_EQ(read_only.Update(AnagRecord("001", "A", 1, "1")).status, kAccessDenied);
}

TEST_P(RecmanTest, RecordLocksBetweenComponents) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);
  uint32_t a = f.Position();
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 1, "2")).status, kOk);
  uint32_t b = f.Position();

  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);

  // Several locks through one file, no wait.
  ASSERT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kOk);
  ASSERT_EQ(f.Direct(b, 0, 400).status, kOk);
  CallResult blocked = g.GetEqual(Key1("A"), 0, 400);
  EXPECT_EQ(blocked.status, kRecordInUse);
  EXPECT_EQ(blocked.data, std::string(60, '\0')) << "84 leaves the buffers alone";
  EXPECT_EQ(g.Direct(b, 0, 400).status, kRecordInUse);
  EXPECT_EQ(g.Get(&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 409, "001A").status, kRecordInUse);
  EXPECT_EQ(g.GetEqual(Key1("A")).status, kOk) << "plain reads do not wait for locks";
  EXPECT_EQ(g.Update(AnagRecord("001", "A", 1, "1", "g")).status, kRecordInUse);
  EXPECT_EQ(g.Delete(), kRecordInUse);
  ASSERT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kOk) << "the holder may lock again";
  ASSERT_EQ(f.Update(AnagRecord("001", "A", 1, "1", "f")).status, kOk) << "and write";

  // Unlock -1 frees one record, Unlock -2 the rest (however often locked).
  EXPECT_EQ(f.Unlock(kRecmanUnlockOne, b), kOk);
  EXPECT_EQ(g.Direct(b, 0, 400).status, kOk);
  EXPECT_EQ(g.Unlock(), kOk);
  EXPECT_EQ(f.Unlock(), kOk);
  EXPECT_EQ(g.GetEqual(Key1("A"), 0, 400).status, kOk);
  EXPECT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kRecordInUse);
  EXPECT_EQ(f.Unlock(), kOk) << "nothing held: still 0";

  // Close releases too.
  EXPECT_EQ(g.Close(), kOk);
  EXPECT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kOk);
  (void)a;
}

TEST_P(RecmanTest, DisposeReleasesEverything) {
  FileHandle f = Open(kAnag);
  FileHandle t = Open(kComuni);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);
  ASSERT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kOk);

  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  EXPECT_EQ(g.GetEqual(Key1("A"), 0, 400).status, kRecordInUse);

  c()->Dispose();
  EXPECT_EQ(g.GetEqual(Key1("A"), 0, 400).status, kOk);
  EXPECT_EQ(f.GetEqual(Key1("A")).status, kFileNotOpen);
  std::string block(kRecmanPositionBlockSize, ' ');
  EXPECT_EQ(c()->MyBtrCall_OpenExt(kAnag, 0, block), kNotInitialized);
  c()->Dispose();  // a second Dispose does nothing
}

TEST_P(RecmanTest, UnitOfWorkIsSeenWholeAfterCommitAndUndoesToItsMark) {
  FileHandle f = Open(kAnag);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);

  ASSERT_EQ(c()->BeginWork(), kOk) << c()->TextERRORSQL();
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.Insert(AnagRecord("001", "A", 2, "2")).status, kDuplicateKey)
      << "a refused write inside the unit";
  EXPECT_EQ(g.GetEqual(Key1("A")).status, kKeyNotFound) << "nobody else sees the unit before it commits";
  ASSERT_EQ(c()->MarkWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 3, "3")).status, kOk) << c()->TextERRORSQL();
  // A record locked and unlocked inside the unit stays locked until it ends.
  ASSERT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kOk);
  ASSERT_EQ(f.Update(AnagRecord("001", "A", 1, "1", "filled")).status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.Unlock(), kOk);
  ASSERT_EQ(c()->UndoWork(), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("B")).status, kKeyNotFound) << "undone back to the mark";
  CallResult a = f.GetEqual(Key1("A"));
  ASSERT_EQ(a.status, kOk) << "what came before the mark stays";
  EXPECT_EQ(a.data, AnagRecord("001", "A", 1, "1")) << "the fill after the mark is undone too";
  EXPECT_EQ(g.GetEqual(Key1("A")).status, kKeyNotFound);

  ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(g.GetEqual(Key1("A")).status, kOk) << "committed: seen by everyone";
  EXPECT_EQ(g.GetEqual(Key1("B")).status, kKeyNotFound);
  EXPECT_EQ(g.GetEqual(Key1("A"), 0, 400).status, kOk) << "the deferred unlock was made at the commit";
  EXPECT_EQ(g.Unlock(), kOk);
}

// A component disposed of, or destroyed, while a unit is open (a program
// ending on a fatal message) undoes the whole unit, marked steps and
// progress record included: only CommitWork commits a unit. Its record
// locks are given back.
TEST_P(RecmanTest, DisposeInsideAUnitUndoesTheWholeUnit) {
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  struct Case {
    const char* what;
    bool destroy;  // destroyed without Dispose
  };
  int n = 0;
  for (const Case& test : {Case{"Dispose", false}, Case{"destructor", true}}) {
    SCOPED_TRACE(test.what);
    const std::string prefix = std::to_string(++n);
    auto ending = inst_->NewComponent();
    FileHandle f = OpenFile(ending.get(), kAnag);
    ASSERT_EQ(f.Insert(AnagRecord("001", prefix + "HELD", 1, prefix + "H")).status, kOk);
    ASSERT_EQ(ending->BeginWork(), kOk);
    ASSERT_EQ(f.Insert(AnagRecord("001", prefix + "A", 1, prefix + "A")).status, kOk) << ending->TextERRORSQL();
    ASSERT_EQ(ending->PutProgress("run", prefix + " after A"), kOk) << ending->TextERRORSQL();
    ASSERT_EQ(ending->MarkWork(), kOk);
    ASSERT_EQ(f.GetEqual(Key1(prefix + "HELD"), 0, 400).status, kOk);
    ASSERT_EQ(f.Update(AnagRecord("001", prefix + "HELD", 1, prefix + "H", "changed")).status, kOk);
    ASSERT_EQ(ending->MarkWork(), kOk);
    ASSERT_EQ(f.Insert(AnagRecord("001", prefix + "B", 1, prefix + "B")).status, kOk);
    if (test.destroy) {
      ending.reset();
    } else {
      ending->Dispose();
    }
    EXPECT_EQ(g.GetEqual(Key1(prefix + "A")).status, kKeyNotFound) << "a marked step";
    EXPECT_EQ(g.GetEqual(Key1(prefix + "B")).status, kKeyNotFound) << "the unfinished step";
    CallResult held = g.GetEqual(Key1(prefix + "HELD"), 0, 400);
    EXPECT_EQ(held.status, kOk) << "the lock given back";
    EXPECT_EQ(held.data, AnagRecord("001", prefix + "HELD", 1, prefix + "H")) << "the update undone";
    EXPECT_EQ(g.Unlock(), kOk);
    std::string progress;
    EXPECT_EQ(other->GetProgress("run", progress), kKeyNotFound) << progress;
  }
}

// A refused write inside a unit of work changes nothing and leaves the unit
// open wherever it falls (first write of the unit, first after a mark, after
// other writes), and an undo after it still goes back to the mark. Steps:
// "+X" inserts X, "!Z" inserts a second Z (refused: 5), "|" marks, "<"
// undoes; after the commit the file holds `kept` (Z was there before).
// Every write waits for its answer here: on PostgreSQL an insert sent ahead
// whose key another connection stored fails the whole unit instead (see
// PostgresRoundTripsTest.InsertsRefusedWhenSentAheadUndoTheUnit).
TEST_P(RecmanTest, RefusedWriteInsideAUnitKeepsTheRestOfTheUnit) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"first write of the unit", {"!Z", "+A", "|", "+B"}, {"A", "B", "Z"}},
      {"twice in a row", {"!Z", "!Z", "+A"}, {"A", "Z"}},
      {"first write after a mark", {"+A", "|", "!Z", "+B"}, {"A", "B", "Z"}},
      {"after a write of the same step", {"+A", "|", "+B", "!Z", "+C"}, {"A", "B", "C", "Z"}},
      {"then the step undone", {"+A", "|", "+B", "!Z", "<", "+C"}, {"A", "C", "Z"}},
      {"first after a mark, then undone", {"+A", "|", "!Z", "<", "+B"}, {"A", "B", "Z"}},
      {"then the first step undone", {"!Z", "+A", "<", "+B"}, {"B", "Z"}},
  };
  FileHandle f = Open(kAnag);
  ASSERT_EQ(c()->SetSendAhead(false), kOk);
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Each case has its own names: the case number, then the letter.
    const std::string prefix = std::to_string(++n);
    auto record = [&](const std::string& letter, const std::string& code) {
      return AnagRecord("001", prefix + letter, 1, prefix + code);
    };
    ASSERT_EQ(f.Insert(record("Z", "Z")).status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(c()->BeginWork(), kOk);
    int refused = 0;
    for (const std::string& step : test.steps) {
      if (step == "|") {
        ASSERT_EQ(c()->MarkWork(), kOk);
      } else if (step == "<") {
        ASSERT_EQ(c()->UndoWork(), kOk) << c()->TextERRORSQL();
      } else if (step[0] == '+') {
        ASSERT_EQ(f.Insert(record(step.substr(1), step.substr(1))).status, kOk)
            << step << ": " << c()->TextERRORSQL();
      } else {
        ASSERT_EQ(f.Insert(record("Z", "R" + std::to_string(++refused))).status, kDuplicateKey);
      }
    }
    ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
    std::vector<std::string> kept;
    for (const std::string& name : Walk(f)) {
      if (name.rfind(prefix, 0) == 0) kept.push_back(name.substr(prefix.size()));
    }
    EXPECT_EQ(kept, test.kept);
  }
}

// What a unit has written reads back as written, by position and by unique
// key, after its key moved and after it was deleted; once the unit is
// committed, a change by another workstation is what a later unit reads.
TEST_P(RecmanTest, RecordsWrittenInAUnitReadBackAsWritten) {
  FileHandle f = Open(kAnag);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "GONE", 1, "G")).status, kOk);

  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "AAA", 1, "K1")).status, kOk) << c()->TextERRORSQL();
  const uint32_t a = f.Position();
  ASSERT_EQ(f.Update(AnagRecord("001", "BBB", 1, "K1", "moved")).status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("AAA")).status, kKeyNotFound) << "the old key value is gone";
  CallResult b = f.GetEqual(Key1("BBB"));
  ASSERT_EQ(b.status, kOk);
  EXPECT_EQ(b.data, AnagRecord("001", "BBB", 1, "K1", "moved"));
  EXPECT_EQ(f.Position(), a);
  ASSERT_EQ(f.Update(AnagRecord("001", "BBB", 1, "K1", "again")).status, kOk)
      << "the version read back is the current one: " << c()->TextERRORSQL();
  EXPECT_EQ(f.Direct(a).data, AnagRecord("001", "BBB", 1, "K1", "again"));

  ASSERT_EQ(f.GetEqual(Key1("GONE")).status, kOk);
  const uint32_t gone = f.Position();
  ASSERT_EQ(f.Update(AnagRecord("001", "GONE", 1, "G", "x")).status, kOk);
  ASSERT_EQ(f.GetEqual(Key1("GONE")).status, kOk);
  ASSERT_EQ(f.Delete(), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("GONE")).status, kKeyNotFound);
  EXPECT_EQ(f.Direct(gone).status, kInvalidRecordAddress);
  ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();

  ASSERT_EQ(g.GetEqual(Key1("BBB")).status, kOk);
  ASSERT_EQ(g.Update(AnagRecord("001", "BBB", 1, "K1", "theirs")).status, kOk) << other->TextERRORSQL();
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "CCC", 1, "K3")).status, kOk);
  EXPECT_EQ(f.GetEqual(Key1("BBB")).data, AnagRecord("001", "BBB", 1, "K1", "theirs"));
  EXPECT_EQ(f.Direct(a).data, AnagRecord("001", "BBB", 1, "K1", "theirs"));
  ASSERT_EQ(c()->CommitWork(), kOk);
}

// Nobody else changes a record while this component holds its lock; after
// its own change, or once the lock is given back, reading it again shows
// what is stored.
TEST_P(RecmanTest, RecordReadUnderItsLockReadsAgainAsStored) {
  FileHandle f = Open(kAnag);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);
  const uint32_t a = f.Position();

  ASSERT_EQ(f.Direct(a, 0, 400).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(g.GetEqual(Key1("A")).status, kOk);
  EXPECT_EQ(g.Update(AnagRecord("001", "A", 1, "1", "theirs")).status, kRecordInUse);
  EXPECT_EQ(f.Direct(a).data, AnagRecord("001", "A", 1, "1"));
  ASSERT_EQ(f.Update(AnagRecord("001", "A", 1, "1", "mine")).status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.Direct(a).data, AnagRecord("001", "A", 1, "1", "mine")) << "its own change";
  ASSERT_EQ(f.Unlock(), kOk);

  ASSERT_EQ(g.GetEqual(Key1("A")).status, kOk);
  ASSERT_EQ(g.Update(AnagRecord("001", "A", 1, "1", "theirs")).status, kOk) << other->TextERRORSQL();
  EXPECT_EQ(f.Direct(a).data, AnagRecord("001", "A", 1, "1", "theirs")) << "the lock was given back";

  // The same found by its unique key.
  ASSERT_EQ(f.GetEqual(Key1("A"), 0, 400).status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("A")).data, AnagRecord("001", "A", 1, "1", "theirs"));
  ASSERT_EQ(f.Update(AnagRecord("001", "B", 1, "1", "moved")).status, kOk) << c()->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("A")).status, kKeyNotFound) << "its own change moved the key";
  EXPECT_EQ(f.GetEqual(Key1("B")).data, AnagRecord("001", "B", 1, "1", "moved"));
  ASSERT_EQ(f.Unlock(), kOk);
  ASSERT_EQ(g.GetEqual(Key1("B")).status, kOk);
  ASSERT_EQ(g.Update(AnagRecord("001", "C", 1, "1", "theirs")).status, kOk) << other->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(Key1("B")).status, kKeyNotFound) << "the lock was given back";
  EXPECT_EQ(f.GetEqual(Key1("C")).data, AnagRecord("001", "C", 1, "1", "theirs"));
}

// Updates of a record this component holds locked inside a unit of work
// (which the PostgreSQL store may send later, with the unit's next write or
// its commit) read back as written, by key and in a range, are undone with
// their step, are seen by nobody else before the commit and all of them
// after it. Steps: "uN" puts N in the record's payload, "+X" inserts a
// record X, "|" marks, "<" undoes, "r" checks the payload read in a range.
TEST_P(RecmanTest, UpdatesOfALockedRecordLandWithTheirUnit) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string committed;
  };
  const std::vector<Case> cases = {
      {"updates one after another", {"u1", "u2", "u3"}, "3"},
      {"read in a range between them", {"u1", "u2", "r", "u3", "r"}, "3"},
      {"a later step undone", {"u1", "|", "u2", "<"}, "1"},
      {"undone after an insert of the step", {"u1", "|", "u2", "+X", "<", "r"}, "1"},
      {"undone, then updated again", {"u1", "|", "u2", "|", "u3", "<", "u4"}, "4"},
      {"an insert before them", {"+X", "u1", "|", "u2", "<", "r"}, "1"},
      {"the first step undone", {"u1", "u2", "<"}, "0"},
  };
  FileHandle f = Open(kAnag);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string prefix = std::to_string(++n);
    const std::string name = prefix + "A";
    auto record = [&](const std::string& payload) { return AnagRecord("001", name, 1, prefix + "C", payload); };
    auto in_range = [&]() {
      CallResult r = f.Get(&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 9, Key1(name));
      return r.status == kOk ? r.data : "status " + std::to_string(r.status);
    };
    ASSERT_EQ(f.Insert(record("0")).status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(c()->BeginWork(), kOk);
    ASSERT_EQ(f.GetEqual(Key1(name), 0, 400).status, kOk) << c()->TextERRORSQL();
    std::string current = "0";
    std::vector<std::string> marks;  // the payload as each step began
    for (const std::string& step : test.steps) {
      if (step == "|") {
        ASSERT_EQ(c()->MarkWork(), kOk);
        marks.push_back(current);
      } else if (step == "<") {
        ASSERT_EQ(c()->UndoWork(), kOk) << c()->TextERRORSQL();
        current = marks.empty() ? "0" : marks.back();
      } else if (step == "r") {
        EXPECT_EQ(in_range(), record(current)) << "read in a range";
      } else if (step[0] == '+') {
        ASSERT_EQ(f.Insert(AnagRecord("001", prefix + step.substr(1), 1, prefix + "X")).status, kOk)
            << c()->TextERRORSQL();
      } else {
        ASSERT_EQ(f.GetEqual(Key1(name)).status, kOk) << c()->TextERRORSQL();
        ASSERT_EQ(f.Update(record(step.substr(1))).status, kOk) << step << ": " << c()->TextERRORSQL();
        current = step.substr(1);
        EXPECT_EQ(f.GetEqual(Key1(name)).data, record(step.substr(1))) << "read back by key";
      }
    }
    EXPECT_EQ(g.GetEqual(Key1(name)).data, record("0")) << "nobody else sees the unit before it commits";
    ASSERT_EQ(f.Unlock(), kOk);
    ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
    EXPECT_EQ(g.GetEqual(Key1(name), 0, 400).data, record(test.committed))
        << "committed, and the lock given back with the commit";
    EXPECT_EQ(g.Unlock(), kOk);
  }
}

// When an update held back to be sent later is refused by the server when
// it is sent (here with the commit), the commit fails and undoes the whole
// unit: nothing of it is kept, and the record's lock is given back.
// Searches told ahead (ReadAheadEqual) answer what they answer without it:
// the first of equal keys by position, none where none is stored, a key
// compared without regard to case, and Get Next going on from the record
// found. PostgreSQL reads them at once (0); SQLite has no round trip to
// save (1). A key number or position block that names nothing is refused.
TEST_P(RecmanTest, SearchesToldAheadAnswerAsWithout) {
  FileHandle f = Open(kAnag);
  const std::string first = AnagRecord("001", "Alpha", 7, "A1"), second = AnagRecord("001", "Beta", 7, "B1"),
                    other = AnagRecord("001", "Gamma", 8, "C1");
  for (const std::string& record : {first, second, other}) ASSERT_EQ(f.Insert(record).status, kOk);
  ASSERT_EQ(c()->BeginWork(), kOk);
  EXPECT_EQ(c()->ReadAheadEqual(f.block(), 1, {Position4(7), Position4(8), Position4(9)}),
            GetParam() == Backend::kPostgres ? kOk : kInvalidOperation)
      << c()->TextERRORSQL();
  EXPECT_EQ(c()->ReadAheadEqual(f.block(), 0, {AnagRecord("001", "gamma", 0, "").substr(0, kAnagKey1Length)}),
            GetParam() == Backend::kPostgres ? kOk : kInvalidOperation);
  EXPECT_EQ(f.GetEqual(Position4(9), 1).status, kKeyNotFound);
  EXPECT_EQ(f.GetEqual(Position4(8), 1).data, other);
  EXPECT_EQ(f.GetEqual(AnagRecord("001", "gamma", 0, "").substr(0, kAnagKey1Length)).data, other);
  EXPECT_EQ(f.GetEqual(Position4(7), 1).data, first);
  EXPECT_EQ(f.Get(&RecmanComponent::MyBtrCall_GetNext, 6, "", 1).data, second);
  ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();

  EXPECT_EQ(c()->ReadAheadEqual(f.block(), 5, {Position4(7)}), kInvalidKeyNumber);
  std::string unknown(kRecmanPositionBlockSize, '\0');
  EXPECT_EQ(c()->ReadAheadEqual(unknown, 1, {Position4(7)}), kFileNotOpen);
}

TEST_P(RecmanTest, UpdateRefusedWhenSentLaterUndoesTheUnit) {
  if (GetParam() != Backend::kPostgres) GTEST_SKIP() << "SQLite sends every write at once";
  FileHandle f = Open(kAnag);
  FileHandle m = Open(kMultiWork);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kMultiWork);
  ASSERT_EQ(m.Insert("M001     0").status, kOk) << c()->TextERRORSQL();
  ASSERT_TRUE(RefuseWritesCarrying(*inst_, "MULTI_WRK.DAT", "BAD", "UPDATE"));

  struct Case {
    const char* what;
    bool insert_after;  // another write of the unit after the refused update
  };
  for (const Case& test : {Case{"sent with the commit", false}, Case{"sent with the next write", true}}) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(c()->BeginWork(), kOk);
    ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(m.GetEqual("M001", 0, 400).status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(m.Update("M001     1").status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(c()->MarkWork(), kOk);
    ASSERT_EQ(m.GetEqual("M001").status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(m.Update("M001   BAD").status, kOk) << "held back: " << c()->TextERRORSQL();
    if (test.insert_after) {
      // The unit's first insert into the file waits for its answer (later
      // ones are sent ahead too): the held update goes with it.
      EXPECT_NE(m.Insert("M002     0").status, kOk);
      EXPECT_NE(m.Insert("M003     0").status, kOk) << "the unit can only be undone";
    }
    ASSERT_EQ(m.Unlock(), kOk);
    EXPECT_EQ(c()->WorkRefusedAhead(), test.insert_after) << "known once it reached the server";
    EXPECT_NE(c()->CommitWork(), kOk);
    EXPECT_FALSE(c()->TextERRORSQL().empty());
    EXPECT_TRUE(c()->WorkRefusedAhead()) << "the unit's work may be done again";
    EXPECT_EQ(g.GetEqual("M001", 0, 400).data, "M001     0") << "the unit undone whole, the lock given back";
    EXPECT_EQ(g.Unlock(), kOk);
    EXPECT_EQ(f.GetEqual(Key1("A")).status, kKeyNotFound);
    EXPECT_EQ(f.GetEqual(Key1("B")).status, kKeyNotFound);
  }
  ASSERT_EQ(m.GetEqual("M001").status, kOk);
  EXPECT_EQ(m.Update("M001     3").status, kOk) << "the component goes on: " << c()->TextERRORSQL();

  // Done again waiting for every answer: the update is refused at once and
  // undone alone; the rest of the unit is committed.
  ASSERT_EQ(c()->SetSendAhead(false), kOk);
  ASSERT_EQ(c()->BeginWork(), kOk);
  EXPECT_FALSE(c()->WorkRefusedAhead()) << "a new unit";
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(m.GetEqual("M001", 0, 400).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(m.Update("M001     4").status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(c()->MarkWork(), kOk);
  ASSERT_EQ(m.GetEqual("M001").status, kOk) << c()->TextERRORSQL();
  EXPECT_NE(m.Update("M001   BAD").status, kOk) << "refused at once";
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 2, "2")).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(m.Unlock(), kOk);
  EXPECT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
  EXPECT_FALSE(c()->WorkRefusedAhead());
  EXPECT_EQ(g.GetEqual("M001").data, "M001     4");
  EXPECT_EQ(f.GetEqual(Key1("B")).status, kOk);
  ASSERT_EQ(c()->SetSendAhead(true), kOk);
}

TEST_P(RecmanTest, ProgressRecordsCommitWithTheUnitOfWork) {
  FileHandle f = Open(kAnag);
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  auto seen = [&other](const std::string& name) {
    std::string value;
    int16_t status = other->GetProgress(name, value);
    return status == kOk ? value : "status " + std::to_string(status);
  };

  EXPECT_EQ(seen("run-a"), "status 4") << "nothing stored yet";
  ASSERT_EQ(c()->PutProgress("run-a", std::string("begun\0\xff", 7)), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(seen("run-a"), std::string("begun\0\xff", 7)) << "outside a unit: committed at once, bytes as they are";

  // Inside a unit: seen with the unit's records, at its commit.
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(c()->MarkWork(), kOk);
  ASSERT_EQ(c()->PutProgress("run-a", "line 1"), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(seen("run-a"), std::string("begun\0\xff", 7));
  std::string mine;
  ASSERT_EQ(c()->GetProgress("run-a", mine), kOk);
  EXPECT_EQ(mine, "line 1") << "the unit sees its own write";
  ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(seen("run-a"), "line 1");
  EXPECT_EQ(g.GetEqual(Key1("A")).status, kOk);

  // Undone with the step it was written in.
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 2, "2")).status, kOk);
  ASSERT_EQ(c()->PutProgress("run-a", "line 2"), kOk);
  ASSERT_EQ(c()->UndoWork(), kOk);
  ASSERT_EQ(c()->CommitWork(), kOk);
  EXPECT_EQ(seen("run-a"), "line 1");
  EXPECT_EQ(g.GetEqual(Key1("B")).status, kKeyNotFound);

  // A progress record that cannot be written keeps the whole unit out.
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "C", 3, "3")).status, kOk);
  ASSERT_EQ(c()->MarkWork(), kOk);
  EXPECT_EQ(c()->PutProgress(std::string(201, 'n'), "line 3"), kDataLength);
  EXPECT_EQ(c()->CommitWork(), kIoError);
  EXPECT_NE(c()->TextERRORSQL().find("progress record"), std::string::npos) << c()->TextERRORSQL();
  EXPECT_EQ(g.GetEqual(Key1("C")).status, kKeyNotFound) << "undone whole, before the mark too";
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "C", 3, "3")).status, kOk);
  ASSERT_EQ(c()->CommitWork(), kOk) << "the next unit goes on as usual: " << c()->TextERRORSQL();

  // One set of records per archive number.
  auto second = inst_->NewComponent("002");
  std::string value;
  EXPECT_EQ(second->GetProgress("run-a", value), kKeyNotFound);
  ASSERT_EQ(second->PutProgress("run-a", "archive 2"), kOk) << second->TextERRORSQL();
  EXPECT_EQ(seen("run-a"), "line 1");
}

// The run journal holds, per record a committed unit of the named run
// wrote, its state before the run and after the run's last write; a step
// undone, a refused write and a refused commit leave nothing in it, and
// writes before the run was named are not in it. Temporary files are never
// journaled.
TEST_P(RecmanTest, JournalHoldsWhatTheCommittedUnitsOfARunChanged) {
  FileHandle f = Open(kAnag);
  FileHandle w = Open(kWork);
  auto other = inst_->NewComponent();
  const std::string old_record = AnagRecord("001", "OLD", 1, "O");
  ASSERT_EQ(f.Insert(old_record).status, kOk);
  const uint32_t old_at = f.Position();
  auto journal = [&other](const std::string& run) {
    std::string chunks;
    std::vector<JournalEntry> entries;
    int16_t status = other->ReadJournal(run, chunks);
    EXPECT_TRUE(status == kOk || status == kKeyNotFound) << other->TextERRORSQL();
    EXPECT_TRUE(DecodeJournal(chunks, &entries));
    return CoalesceJournal(entries);
  };

  ASSERT_EQ(c()->SetJournalRun("run-1"), kOk);
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "A")).status, kOk) << c()->TextERRORSQL();
  const uint32_t a_at = f.Position();
  EXPECT_EQ(f.Insert(AnagRecord("001", "A", 2, "X")).status, kDuplicateKey);
  ASSERT_EQ(f.GetEqual(Key1("OLD"), 0, 400).status, kOk);
  ASSERT_EQ(f.Update(AnagRecord("001", "OLD", 1, "O", "changed"), 7).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(w.Insert("W1").status, kOk) << "a temporary file";
  ASSERT_EQ(c()->MarkWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "B", 1, "B")).status, kOk);
  ASSERT_EQ(c()->UndoWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "C", 1, "C")).status, kOk);
  ASSERT_EQ(f.Delete(), kOk);
  EXPECT_TRUE(journal("run-1").empty()) << "nothing before the commit";
  ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();

  std::vector<JournalEntry> entries = journal("run-1");
  ASSERT_EQ(entries.size(), 3u) << "A, OLD, and C added and deleted again; B undone";
  EXPECT_EQ(entries[0].file_index, kAnag);
  EXPECT_EQ(entries[0].position, a_at);
  EXPECT_FALSE(entries[0].had_before);
  EXPECT_TRUE(entries[0].after_hashed) << "an inserted record is kept by its hash";
  EXPECT_TRUE(entries[0].LeftAs(AnagRecord("001", "A", 1, "A")));
  EXPECT_FALSE(entries[0].LeftAs(AnagRecord("001", "A", 1, "B")));
  EXPECT_EQ(entries[1].position, old_at);
  EXPECT_EQ(entries[1].before, old_record);
  EXPECT_EQ(entries[1].before_ilin, 1);
  EXPECT_EQ(entries[1].after, AnagRecord("001", "OLD", 1, "O", "changed"));
  EXPECT_EQ(entries[1].after_ilin, 7);
  EXPECT_FALSE(entries[2].had_before || entries[2].has_after);

  // A later unit: the record keeps its state before the run, and its last.
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.GetEqual(Key1("OLD"), 0, 400).status, kOk);
  ASSERT_EQ(f.Update(AnagRecord("001", "OLD", 1, "O", "again")).status, kOk);
  ASSERT_EQ(c()->CommitWork(), kOk);
  entries = journal("run-1");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].before, old_record);
  EXPECT_EQ(entries[1].after, AnagRecord("001", "OLD", 1, "O", "again"));

  // A record inserted and then rewritten in one unit is kept by the hash of
  // its last bytes (the insert's hash, taken at the write, gives way).
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "G", 1, "G")).status, kOk);
  const uint32_t g_at = f.Position();
  ASSERT_EQ(f.Update(AnagRecord("001", "G", 1, "G", "rewritten")).status, kOk) << c()->TextERRORSQL();
  ASSERT_EQ(c()->CommitWork(), kOk);
  entries = journal("run-1");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].position, g_at);
  EXPECT_FALSE(entries[3].had_before);
  EXPECT_TRUE(entries[3].after_hashed);
  EXPECT_TRUE(entries[3].LeftAs(AnagRecord("001", "G", 1, "G", "rewritten")));
  EXPECT_FALSE(entries[3].LeftAs(AnagRecord("001", "G", 1, "G")));

  // A refused commit leaves no entry.
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "D", 1, "D")).status, kOk);
  EXPECT_EQ(c()->PutProgress(std::string(201, 'n'), "x"), kDataLength);
  EXPECT_NE(c()->CommitWork(), kOk);
  EXPECT_EQ(journal("run-1").size(), 4u);

  // Runs are listed oldest first and dropped one by one.
  ASSERT_EQ(c()->SetJournalRun("run-0"), kOk);
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "E", 1, "E")).status, kOk);
  ASSERT_EQ(c()->CommitWork(), kOk);
  ASSERT_EQ(c()->SetJournalRun(""), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "F", 1, "F")).status, kOk) << "no run named: not journaled";
  std::string runs;
  ASSERT_EQ(other->JournalRuns(runs), kOk);
  EXPECT_EQ(runs, "run-1\nrun-0\n");
  ASSERT_EQ(other->DropJournal("run-1"), kOk);
  ASSERT_EQ(other->JournalRuns(runs), kOk);
  EXPECT_EQ(runs, "run-0\n");
  EXPECT_EQ(journal("run-0").size(), 1u);
  std::string chunks;
  EXPECT_EQ(other->ReadJournal("run-1", chunks), kKeyNotFound);
}

TEST_P(RecmanTest, ProgressRecordsAreListedByNamePrefix) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  auto other = inst_->NewComponent();
  auto listed = [](RecmanComponent* component, const std::string& prefix) {
    Entries entries;
    int16_t status = component->ListProgress(prefix, entries);
    EXPECT_EQ(status, kOk) << component->TextERRORSQL();
    return entries;
  };
  // Stored out of order, with a name that only shares part of the prefix
  // and one whose name holds the bytes a LIKE pattern would read as wildcards.
  ASSERT_EQ(c()->PutProgress("history-20261213-150000-B-2", "second"), kOk) << c()->TextERRORSQL();
  ASSERT_EQ(c()->PutProgress("history-20261213-145959-A-1", std::string("first\0\xff", 7)), kOk);
  ASSERT_EQ(c()->PutProgress("histor_-x", "not of the prefix"), kOk);
  ASSERT_EQ(c()->PutProgress("run-0123", "progress"), kOk);
  EXPECT_EQ(listed(other.get(), "history-"),
            (Entries{{"history-20261213-145959-A-1", std::string("first\0\xff", 7)},
                     {"history-20261213-150000-B-2", "second"}}))
      << "in the order of their names, values byte for byte";
  EXPECT_EQ(listed(other.get(), "").size(), 4u) << "an empty prefix lists every one";
  EXPECT_TRUE(listed(other.get(), "nothing-").empty());

  // A unit of work in progress is seen by its own component only.
  ASSERT_EQ(c()->BeginWork(), kOk);
  ASSERT_EQ(c()->PutProgress("history-20261213-150001-C-3", "third"), kOk);
  EXPECT_EQ(listed(c(), "history-").size(), 3u);
  EXPECT_EQ(listed(other.get(), "history-").size(), 2u);
  ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
  EXPECT_EQ(listed(other.get(), "history-").size(), 3u);

  // Each archive number keeps its own.
  auto second = inst_->NewComponent("002");
  ASSERT_EQ(second->PutProgress("history-x", "archive 2"), kOk) << second->TextERRORSQL();
  EXPECT_EQ(listed(second.get(), "history-"), (Entries{{"history-x", "archive 2"}}));
  Entries entries;
  EXPECT_EQ(c()->ListProgress(std::string(201, 'n'), entries), kDataLength);
}

TEST_P(RecmanTest, DataSetsFollowTheArchiveNumberAndTheSharedKind) {
  FileHandle f = Open(kAnag);
  FileHandle t = Open(kComuni);
  ASSERT_EQ(f.Insert(AnagRecord("001", "IN001", 1, "1")).status, kOk);
  ASSERT_EQ(t.Insert(std::string("MILAN") + std::string(15, ' ')).status, kOk);

  auto second = inst_->NewComponent("002");
  FileHandle f2 = OpenFile(second.get(), kAnag);
  FileHandle t2 = OpenFile(second.get(), kComuni);
  EXPECT_EQ(f2.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "").status, kEndOfFile)
      << "archive 002 has its own ANAG.DAT";
  EXPECT_EQ(t2.GetEqual("MILAN").status, kOk) << "TAB files are shared by every archive number";

  // Changing the archive number affects files opened afterwards only.
  c()->SetSys_NumArc("002");
  FileHandle f3 = Open(kAnag);
  EXPECT_EQ(f3.GetEqual(Key1("IN001")).status, kKeyNotFound);
  EXPECT_EQ(f.GetEqual(Key1("IN001")).status, kOk);
}

TEST_P(RecmanTest, TemporaryFilesAreDroppedButSharedOnesStay) {
  FileHandle w = Open(kWork);
  FileHandle m = Open(kMultiWork);
  ASSERT_EQ(w.Insert("W001      ").status, kOk);
  ASSERT_EQ(m.Insert("M001      ").status, kOk);

  // Another process (another process number) has its own work file.
  auto other = inst_->NewComponent();
  other->SetSys_ProcessId(getpid() + 100000);
  FileHandle w2 = OpenFile(other.get(), kWork);
  EXPECT_EQ(w2.GetEqual("W001").status, kKeyNotFound);
  FileHandle m2 = OpenFile(other.get(), kMultiWork);
  EXPECT_EQ(m2.GetEqual("M001").status, kOk);

  c()->DeleteFromTabTmp(false);
  EXPECT_EQ(w.GetEqual("W001").status, kFileNotOpen) << "closed";
  EXPECT_EQ(m.GetEqual("M001").status, kOk) << "MULTI_ files are not temporary";
  std::string block(kRecmanPositionBlockSize, ' ');
  EXPECT_EQ(c()->MyBtrCall_OpenExt(kWork, 0, block), kFileNotFound) << "removed";
  EXPECT_EQ(w2.GetEqual("W001").status, kKeyNotFound) << "the other process's file stays";

  // Created again in this process: empty.
  FileHandle again = Open(kWork);
  EXPECT_EQ(again.GetEqual("W001").status, kKeyNotFound);
}

TEST_P(RecmanTest, LeftoverTemporaryFileOfAnEndedProcessStartsEmpty) {
  {
    auto ended = inst_->NewComponent();
    FileHandle w = OpenFile(ended.get(), kWork);
    ASSERT_EQ(w.Insert("OLD1      ").status, kOk);
    ended->Dispose();  // ended without clearing its temporary files
  }
  // A new process that happens to get the same process number.
  FileHandle w = Open(kWork);
  EXPECT_EQ(w.Get(&RecmanComponent::MyBtrCall_GetFirst, 12, "").status, kEndOfFile);
}

TEST_P(RecmanTest, BusyFileAnswers85AndARetrySucceeds) {
  FileHandle f = Open(kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);
  {
    BusyHolder busy(*inst_, "ANAG.DAT");
    ASSERT_TRUE(busy.held());
    auto start = std::chrono::steady_clock::now();
    CallResult r = f.Insert(AnagRecord("001", "B", 1, "2"));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, kFileInUse);
    EXPECT_FALSE(c()->TextERRORSQL().empty());
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "a short wait first";
    EXPECT_LT(waited, std::chrono::milliseconds(5000)) << "held without a commit: the busy timeout, no longer";
    EXPECT_EQ(f.GetEqual(Key1("A")).status, kOk) << "readers are not held up";
    ASSERT_EQ(f.GetEqual(Key1("A")).status, kOk);
    EXPECT_EQ(f.Update(AnagRecord("001", "A", 1, "1", "x")).status, kFileInUse);
  }
  // The program's retry after 85.
  EXPECT_EQ(f.Insert(AnagRecord("001", "B", 1, "2")).status, kOk);
  EXPECT_TRUE(c()->TextERRORSQL().empty());
  ASSERT_EQ(f.GetEqual(Key1("A")).status, kOk);
  EXPECT_EQ(f.Update(AnagRecord("001", "A", 1, "1", "x")).status, kOk);
  EXPECT_EQ(Walk(f), (std::vector<std::string>{"A", "B"}));
}

TEST_P(RecmanTest, KeyLayoutChangeIsRefusedOnOpen) {
  FileHandle f = Open(kAnag);
  f.Close();
  c()->Dispose();
  std::string ind = kIndXml;
  ind.replace(ind.find("LEN=\"10\""), 8, "LEN=\"12\"");
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(inst_->proc() + "/IND_TST.XML", ind).ok());
  auto changed = inst_->NewComponent();
  std::string block(kRecmanPositionBlockSize, ' ');
  EXPECT_EQ(changed->MyBtrCall_OpenExt(kAnag, 0, block), kIoError);
  EXPECT_NE(changed->TextERRORSQL().find("other keys"), std::string::npos) << changed->TextERRORSQL();
}

TEST_P(RecmanTest, WithoutCatalogueEveryOperationAnswers20) {
  auto c2 = std::make_unique<RecmanComponentImpl>(Env::Default(), nullptr);
  std::string block(kRecmanPositionBlockSize, ' ');
  EXPECT_EQ(c2->MyBtrCall_OpenExt(kAnag, 0, block), kNotInitialized) << "before Initialize";
  c2->SetPathProgramma(inst_->root());  // no catalogue there
  c2->Initialize(inst_->root(), "TST", "");
  EXPECT_EQ(c2->MyBtrCall_CreateExt(kAnag, -1, block), kNotInitialized);
  EXPECT_NE(c2->TextERRORSQL().find("FIL_TST.XML"), std::string::npos) << c2->TextERRORSQL();
}

TEST_P(RecmanTest, FieldCodeMapIsLoaded) {
  auto* impl = static_cast<RecmanComponentImpl*>(c());
  std::string path = inst_->proc() + "/CODCAMPIIMP.XML";
  EXPECT_FALSE(impl->LoadCodCampiAlternativo(path, "CODCAMPIIMP"));
  EXPECT_FALSE(impl->TextERRORSQL().empty());
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(
      path, "<CodCampi><Campo Ilin='001' Ip='003' Codice='CF'/><Campo Ilin='4' Ip='1' Codice='NOME'/></CodCampi>").ok());
  ASSERT_TRUE(impl->LoadCodCampiAlternativo(path, "CODCAMPIIMP"));
  const auto* map = impl->CodCampiMap("codcampiimp");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at({1, 3}), "CF");
}

}  // namespace
}  // namespace zefora::recman::testing

namespace zefora::recman::testing {
namespace {

TEST(RecmanPathsTest, WindowsPathsGoThroughTheDriveTable) {
  Installation inst(Backend::kSqlite);
  TempDir prefix;
  DriveMap drives(Env::Default(), prefix.path());
  // Drive C is the folder holding the installation's root and procedure.
  std::string base = inst.root().substr(0, inst.root().find_last_of('/'));
  ASSERT_TRUE(drives.MapDrive('C', base).ok());

  RecmanComponentImpl c(Env::Default(), &drives);
  c.SetPartialNameDB(inst.partial_name());
  c.SetSys_NumArc("005");
  c.SetPathProgramma("C:\\Proc");  // the folder is "proc": matched without regard to case
  ASSERT_TRUE(c.Initialize("c:\\ROOT", "TST", "")) << c.TextERRORSQL();
  FileHandle f = OpenFile(&c, kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "WIN", 1, "W")).status, recman_status::kOk) << c.TextERRORSQL();
  FileInfo info;
  EXPECT_TRUE(Env::Default()->GetFileInfo(base + "/proc/ARCHIVI/005/" + inst.partial_name() + ".sqlite", &info).ok());

  RecmanComponentImpl unmapped(Env::Default(), &drives);
  unmapped.SetPathProgramma("Q:\\Proc");
  ASSERT_TRUE(unmapped.Initialize("c:\\root", "TST", ""));
  std::string block(kRecmanPositionBlockSize, ' ');
  EXPECT_EQ(unmapped.MyBtrCall_OpenExt(kAnag, 0, block), recman_status::kNotInitialized);
  EXPECT_NE(unmapped.TextERRORSQL().find("Q:"), std::string::npos) << unmapped.TextERRORSQL();
  c.Dispose();
}

}  // namespace
}  // namespace zefora::recman::testing

namespace zefora::recman::testing {
namespace {

TEST(RecmanPostgresTest, LostConnectionAnswers2ThenReconnectsWithoutItsLocks) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << kNoPostgres;
  Installation inst(Backend::kPostgres);
  std::string application = "zefora-test-" + std::to_string(getpid());
  ASSERT_TRUE(Env::Default()
                  ->WriteFileAtomic(inst.root() + "/RecMan.ini",
                                    "[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=" +
                                        std::string(PgConnInfo()) + "\r\nApplicationName=" + application + "\r\n")
                  .ok());
  auto c = inst.NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "A", 1, "1")).status, recman_status::kOk) << c->TextERRORSQL();
  ASSERT_EQ(f.GetEqual(AnagRecord("001", "A", 0, "").substr(0, kAnagKey1Length), 0, 400).status,
            recman_status::kOk);

  PGconn* admin = PQconnectdb(PgConnInfo());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
  const char* values[1] = {application.c_str()};
  PQclear(PQexecParams(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1",
                       1, nullptr, values, nullptr, nullptr, 0));
  PQfinish(admin);

  std::string key = AnagRecord("001", "A", 0, "").substr(0, kAnagKey1Length);
  CallResult lost = f.GetEqual(key);
  EXPECT_EQ(lost.status, recman_status::kIoError);
  EXPECT_NE(c->TextERRORSQL().find("lost"), std::string::npos) << c->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(key).status, recman_status::kOk) << c->TextERRORSQL();

  auto other = inst.NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  EXPECT_EQ(g.GetEqual(key, 0, 400).status, recman_status::kOk) << "the lock went with the session";
}

// A private snapshot is the data set as one commit left it: a file first
// opened after another workstation committed to it still reads as it was
// when the snapshot's first file was opened.
TEST_P(RecmanTest, PrivateSnapshotIsTheDataSetAsOneCommitLeftIt) {
  FileHandle anag = Open(kAnag);
  ASSERT_EQ(anag.Insert(AnagRecord("001", "A", 1, "1")).status, kOk);
  FileHandle work = Open(kMultiWork);
  ASSERT_EQ(work.Insert("0001 work").status, kOk);

  const std::string folder = inst_->root() + "/snapshot";
  ASSERT_TRUE(Env::Default()->CreateDir(folder).ok());
  auto snap = inst_->NewComponent();
  bool shared = false;
  ASSERT_EQ(snap->UsePrivateSnapshot(folder, &shared), kOk) << snap->TextERRORSQL();
  FileHandle snap_anag = OpenFile(snap.get(), kAnag);
  EXPECT_EQ(snap_anag.GetEqual(Key1("A")).status, kOk);

  // Committed by another after the snapshot began, to a file it has not
  // opened yet.
  ASSERT_EQ(work.Insert("0002 late").status, kOk);
  FileHandle snap_work = OpenFile(snap.get(), kMultiWork);
  EXPECT_EQ(snap_work.GetEqual("0001").status, kOk);
  EXPECT_EQ(snap_work.GetEqual("0002").status, kKeyNotFound) << "the snapshot saw a later commit";
  // Its own record of that key is new to it, and stays its own.
  ASSERT_EQ(snap_work.Insert("0002 mine").status, kOk) << snap->TextERRORSQL();
  EXPECT_EQ(work.GetEqual("0002").data.substr(0, 9), "0002 late");
}

// The schemas of the server, among `names`, that exist.
std::set<std::string> ExistingSchemas(const std::vector<std::string>& names) {
  std::set<std::string> found;
  PGconn* conn = PQconnectdb(PgConnInfo());
  for (const std::string& name : names) {
    const char* values[1] = {name.c_str()};
    PGresult* r = PQexecParams(conn, "SELECT 1 FROM pg_namespace WHERE nspname = $1", 1, nullptr, values, nullptr,
                               nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) found.insert(name);
    PQclear(r);
  }
  PQfinish(conn);
  return found;
}

// Installations with another Schema= in one database keep their archives
// and progress records apart, and one without it keeps the data set's own
// schema name, as installations made before schema names were chosen.
TEST(RecmanSchemaTest, InstallationsWithOtherSchemasStayApart) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << kNoPostgres;
  Installation inst(Backend::kPostgres);
  const std::string ini = inst.root() + "/RecMan.ini";
  std::string plain;
  ASSERT_TRUE(Env::Default()->ReadFile(ini, &plain).ok());
  const std::string tag = std::to_string(getpid());
  const std::string first = "first" + tag, second = "second" + tag;
  auto use_schema = [&](const std::string& schema) {
    std::string text = plain + (schema.empty() ? "" : "Schema=" + schema + "\r\n");
    ASSERT_TRUE(Env::Default()->WriteFileAtomic(ini, text).ok());
  };
  struct Cleanup {
    std::vector<std::string> like;
    ~Cleanup() {
      for (const std::string& l : like) DropPgDataSets(PgConnInfo(), l);
    }
  } cleanup{{first + "_" + inst.partial_name(), second + "_" + inst.partial_name()}};

  struct Case {
    std::string schema;
    const char* agent;
  };
  const Case cases[] = {{first, "ROSSI"}, {second, "BIANCHI"}, {"", "VERDI"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    use_schema(c.schema);
    auto component = inst.NewComponent();
    FileHandle f = OpenFile(component.get(), kAnag);
    ASSERT_EQ(f.Insert(AnagRecord("001", c.agent, 1, c.agent)).status, kOk) << component->TextERRORSQL();
    ASSERT_EQ(component->PutProgress("run", c.agent), kOk) << component->TextERRORSQL();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    use_schema(c.schema);
    auto component = inst.NewComponent();
    FileHandle f = OpenFile(component.get(), kAnag);
    for (const Case& other : cases) {
      EXPECT_EQ(f.GetEqual(Key1(other.agent)).status, other.agent == c.agent ? kOk : kKeyNotFound) << other.agent;
    }
    std::string progress;
    EXPECT_EQ(component->GetProgress("run", progress), kOk);
    EXPECT_EQ(progress, c.agent);
  }
  const std::string own = SqlIdentifier(inst.partial_name() + "_tst_001", 63);
  const std::set<std::string> expected = {first + "_" + own, second + "_" + own, own};
  EXPECT_EQ(ExistingSchemas({first + "_" + own, second + "_" + own, own}), expected);
}


// Every data set of a database has a schema of its own, however long the
// names it is made of: an installation's schema name in front (20
// characters at most) must not cut off the procedure code or the archive
// number of a long partial name (a workspace's name), which would put
// several archive numbers in one schema. A name that fits keeps its form.
TEST(PostgresSchemaNameTest, DataSetsWithLongNamesKeepSchemasOfTheirOwn) {
  struct Case {
    const char* what;
    std::string installation;
    std::string partial;
  };
  const Case cases[] = {
      {"short names", "studio_rossi", "vqstudio"},
      {"a long workspace", "studio_rossi_milano", "vqstudio-Studio Commercialista Rossi"},
      {"the longest schema, a longer workspace", "abcdefghijklmnopqrst", "vqstudio-" + std::string(60, 'w')},
      {"no installation schema", "", "vqstudio-Studio Commercialista Rossi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::string> names;
    for (const char* set : {"", "001", "002", "010", "011", "999"}) {
      for (const char* procedure : {"CER", "CEX"}) {
        const std::string name = PostgresSchemaName(DataSetId{c.partial, procedure, set, c.installation});
        EXPECT_LE(name.size(), 63u) << name;
        EXPECT_TRUE(names.insert(name).second) << "two data sets in schema " << name;
        if (!c.installation.empty()) {
          EXPECT_EQ(name.rfind(c.installation + "_vqstudio", 0), 0u) << name;
        }
      }
    }
  }
  EXPECT_EQ(PostgresSchemaName(DataSetId{"vqstudio", "CER", "001", "studio_rossi"}), "studio_rossi_vqstudio_cer_001");
  EXPECT_EQ(PostgresSchemaName(DataSetId{"vqstudio-WS", "CER", "", ""}), "vqstudio_ws_cer_shared");
}

}  // namespace
// An entry whose state after is kept by its length and hash from the start
// (a record the run inserted) encodes as the same bytes as one that still
// holds those bytes; either form reads back as the same entry.
TEST(RunJournalTest, AnInsertKeptByItsHashEncodesAsTheBytesWouldHave) {
  for (const std::string& bytes : {std::string(), std::string("x"), std::string(1062, 'r') + "\0\x1a"}) {
    JournalEntry with_bytes;
    with_bytes.file_index = 3;
    with_bytes.position = 77;
    with_bytes.has_after = true;
    with_bytes.after_ilin = 26;
    with_bytes.after = bytes;
    JournalEntry hashed = with_bytes;
    KeepAfterHashed(&hashed, bytes);
    EXPECT_TRUE(hashed.after.empty());
    std::string a, b;
    EncodeJournalEntry(with_bytes, &a);
    EncodeJournalEntry(hashed, &b);
    EXPECT_EQ(a, b) << bytes.size() << " bytes";
    std::vector<JournalEntry> decoded;
    ASSERT_TRUE(DecodeJournal(b, &decoded));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0].after_hashed);
    EXPECT_TRUE(decoded[0].LeftAs(bytes));
    // Encoded again as read (kept by its hash, no bytes): the same chunk.
    std::string again;
    EncodeJournalEntry(decoded[0], &again);
    EXPECT_EQ(again, b);
  }
}

}  // namespace zefora::recman::testing
