// What the PostgreSQL backend waits for: the answers a unit of work costs,
// counted by the backend itself (ZEFORA_PG_COUNTS), and the reads and
// updates it answers without the server staying what the server would say.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/run_journal.h"
#include "postgres_storage.h"
#include "recman_test_support.h"

namespace zefora::recman::testing {
namespace {

using namespace recman_status;

std::string Key1(const std::string& name) { return AnagRecord("001", name, 0, "").substr(0, kAnagKey1Length); }

// The exchange counts a component wrote when it was destroyed.
struct Counts {
  uint64_t answers = 0;
  uint64_t statements = 0;
};

class PostgresRoundTripsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PgConnInfo() == nullptr) GTEST_SKIP() << kNoPostgres;
    inst_ = std::make_unique<Installation>(Backend::kPostgres);
    counts_file_ = dir_.Sub("counts");
    // Make the file and its tables once, so that no run below pays for it.
    auto c = inst_->NewComponent();
    OpenFile(c.get(), kAnag);
  }

  // Runs `body` with a fresh component and answers what its connection
  // exchanged with the server. Components made before are not counted.
  Counts Counted(const std::function<void(RecmanComponent*)>& body) {
    Env::Default()->RemoveFile(counts_file_);
    setenv("ZEFORA_PG_COUNTS", counts_file_.c_str(), 1);
    auto c = inst_->NewComponent();
    FileHandle opened = OpenFile(c.get(), kAnag);  // the backend is made: the file is named
    unsetenv("ZEFORA_PG_COUNTS");
    body(c.get());
    c.reset();
    std::string text;
    Counts counts;
    EXPECT_TRUE(Env::Default()->ReadFile(counts_file_, &text).ok());
    EXPECT_EQ(sscanf(text.c_str(), "answers_waited=%lu statements_sent=%lu", &counts.answers, &counts.statements), 2)
        << text;
    return counts;
  }

  std::unique_ptr<Installation> inst_;
  TempDir dir_;
  std::string counts_file_;
};

// A record the open unit wrote, read back and updated again without its
// record lock (as an import rewrites the agent's status record on each
// line): every update after the first rides with the next write or the
// commit, so more updates cost no more answers; what is committed is the
// last update, or what an undone step goes back to.
TEST_F(PostgresRoundTripsTest, UpdatesOfARecordTheUnitWroteWaitForNoAnswer) {
  struct Case {
    const char* what;
    bool inserted;  // inserted by the unit, else stored before it and updated by it
    int updates;
    bool undo_last;  // the last update is a step of its own, undone
  };
  const Case cases[] = {
      {"inserted, updated once", true, 1, false},   {"inserted, updated five times", true, 5, false},
      {"stored, updated twice", false, 2, false},   {"stored, updated six times", false, 6, false},
      {"inserted, last step undone", true, 4, true}, {"stored, last step undone", false, 4, true},
  };
  int n = 0;
  std::vector<uint64_t> answers(2 * 2, 0);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string name = "U" + std::to_string(++n);
    auto record = [&](int version) { return AnagRecord("001", name, 1, "C" + name, "v" + std::to_string(version)); };
    if (!test.inserted) {
      auto c = inst_->NewComponent();
      ASSERT_EQ(OpenFile(c.get(), kAnag).Insert(record(0)).status, kOk) << c->TextERRORSQL();
    }
    int committed = -1;
    auto other = inst_->NewComponent();
    FileHandle g = OpenFile(other.get(), kAnag);
    Counts counts = Counted([&](RecmanComponent* c) {
      FileHandle f = OpenFile(c, kAnag);
      ASSERT_EQ(c->BeginWork(), kOk);
      if (test.inserted) {
        ASSERT_EQ(f.Insert(record(0)).status, kOk) << c->TextERRORSQL();
      }
      for (int v = 1; v <= test.updates; ++v) {
        if (test.undo_last && v == test.updates) {
          ASSERT_EQ(c->MarkWork(), kOk);
        }
        ASSERT_EQ(f.GetEqual(Key1(name)).data, v == 1 && !test.inserted ? record(0) : record(v - 1));
        ASSERT_EQ(f.Update(record(v)).status, kOk) << c->TextERRORSQL();
        if (!test.inserted) {  // its first update took the record lock's transaction form
          EXPECT_EQ(g.GetEqual(Key1(name), 0, 400).status, kRecordInUse)
              << "nobody else may lock a record the unit wrote";
        }
      }
      EXPECT_EQ(f.GetEqual(Key1(name)).data, record(test.updates)) << "read back as written";
      committed = test.updates;
      if (test.undo_last) {
        ASSERT_EQ(c->UndoWork(), kOk) << c->TextERRORSQL();
        committed = test.updates - 1;
        EXPECT_EQ(f.GetEqual(Key1(name)).data, record(committed)) << "read back after the undo";
      }
      ASSERT_EQ(f.Insert(AnagRecord("001", name + "N", 2, "D" + name)).status, kOk) << c->TextERRORSQL();
      EXPECT_EQ(g.GetEqual(Key1(name)).status, test.inserted ? kKeyNotFound : kOk) << "not seen before the commit";
      ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
      CallResult seen = g.GetEqual(Key1(name), 0, 400);
      EXPECT_EQ(seen.data, record(committed)) << "committed, its lock free";
      EXPECT_EQ(g.Unlock(), kOk);
    });
    if (!test.undo_last) answers[(test.inserted ? 0 : 2) + (test.updates > 2 ? 1 : 0)] = counts.answers;
  }
  EXPECT_EQ(answers[0], answers[1]) << "inserted: more updates, no more answers";
  EXPECT_EQ(answers[2], answers[3]) << "stored: more updates after the first, no more answers";
}

// A key-only search reads only the key's bytes of the record: what it
// leaves behind (the current record, what the connection knows of records
// it holds the lock of) never stands for the whole record.
TEST_F(PostgresRoundTripsTest, KeyOnlySearchNeverStandsForTheWholeRecord) {
  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  const std::string rec = AnagRecord("001", "Kappa", 3, "K1", "the rest of the record");
  ASSERT_EQ(f.Insert(rec).status, kOk) << c->TextERRORSQL();
  const uint32_t position = f.Position();
  ASSERT_EQ(c->SetJournalRun("run-k"), kOk);
  ASSERT_EQ(c->BeginWork(), kOk);
  ASSERT_EQ(f.GetEqual(Key1("KAPPA"), 0, 400).status, kOk) << "locked: its reads are known from now on";

  CallResult k = f.Do(&RecmanComponent::MyBtrCall_GetLessOrEqual, 61, "", Key1("KAPPA"), 0, 0);
  ASSERT_EQ(k.status, kOk) << c->TextERRORSQL();
  EXPECT_EQ(k.key, rec.substr(0, kAnagKey1Length)) << "the record's own case";
  EXPECT_EQ(f.Position(), position);
  EXPECT_EQ(f.Direct(position).data, rec) << "the whole record, not the key's bytes";

  ASSERT_EQ(f.Do(&RecmanComponent::MyBtrCall_GetGreaterOrEqual, 59, "", Key1("KAPPA"), 0, 0).status, kOk);
  const std::string changed = AnagRecord("001", "Kappa", 3, "K1", "changed");
  ASSERT_EQ(f.Update(changed).status, kOk) << "an update from the key-only currency: " << c->TextERRORSQL();
  ASSERT_EQ(f.Unlock(), kOk);
  ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();

  std::string chunks;
  std::vector<JournalEntry> entries;
  ASSERT_EQ(c->ReadJournal("run-k", chunks), kOk) << c->TextERRORSQL();
  ASSERT_TRUE(DecodeJournal(chunks, &entries));
  entries = CoalesceJournal(entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].before, rec) << "the journal keeps the whole record as it was";
  EXPECT_EQ(entries[0].after, changed);
}

// Searches read ahead (ReadAheadEqual) on key 2, which allows duplicates:
// answered from the read without a round trip, and each answer checked
// with the unit's later writes. What another connection changes between
// the read ahead and the write fails the unit as a refused write sent
// ahead (WorkRefusedAhead), nothing of it stored; what the unit writes
// itself is found as written.
TEST_F(PostgresRoundTripsTest, SearchesReadAheadAreCheckedWithTheUnitsWrites) {
  enum class Meanwhile { kNothing, kOtherUpdates, kOtherDeletes, kOtherMovesLowerRecordIn, kOtherInsertsMissing,
                         kUnitInsertsMissing };
  struct Case {
    const char* what;
    Meanwhile meanwhile;
    bool unit_fails;
    // The unit writes before it reads ahead, and nothing after its
    // searches: their checks go with the commit.
    bool written_first = false;
  };
  const Case cases[] = {
      {"nothing changes", Meanwhile::kNothing, false},
      {"another changes the first record of the value", Meanwhile::kOtherUpdates, true},
      {"another deletes it", Meanwhile::kOtherDeletes, true},
      {"another gives the value to a record at a lower position", Meanwhile::kOtherMovesLowerRecordIn, true},
      {"another stores the value that had no record", Meanwhile::kOtherInsertsMissing, true},
      {"the unit stores the value that had no record", Meanwhile::kUnitInsertsMissing, false},
      {"another changes the first record, checked with the commit", Meanwhile::kOtherUpdates, true, true},
      {"another stores the value that had no record, checked with the commit", Meanwhile::kOtherInsertsMissing,
       true, true},
      {"nothing changes, checked with the commit", Meanwhile::kNothing, false, true},
  };
  uint32_t group = 1000;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    group += 10;
    const std::string tag = std::to_string(group);
    const std::string lower = AnagRecord("001", "L" + tag, group + 5, "L" + tag);  // another value first
    const std::string first = AnagRecord("001", "F" + tag, group, "F" + tag);
    const std::string second = AnagRecord("001", "S" + tag, group, "S" + tag);
    auto other = inst_->NewComponent();
    FileHandle g = OpenFile(other.get(), kAnag);
    ASSERT_EQ(g.Insert(lower).status, kOk) << other->TextERRORSQL();
    ASSERT_EQ(g.Insert(first).status, kOk) << other->TextERRORSQL();
    ASSERT_EQ(g.Insert(second).status, kOk) << other->TextERRORSQL();
    const std::string missing = Position4(group + 1);

    auto c = inst_->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    ASSERT_EQ(c->BeginWork(), kOk);
    const std::string written = AnagRecord("001", "W" + tag, group + 2, "W" + tag);
    if (test.written_first) {
      ASSERT_EQ(f.Insert(written).status, kOk) << c->TextERRORSQL();
    }
    ASSERT_EQ(c->ReadAheadEqual(f.block(), 1, {Position4(group), missing}), kOk) << c->TextERRORSQL();
    switch (test.meanwhile) {
      case Meanwhile::kNothing: break;
      case Meanwhile::kOtherUpdates:
        ASSERT_EQ(g.GetEqual(Position4(group), 1).status, kOk);
        ASSERT_EQ(g.Update(AnagRecord("001", "F" + tag, group, "F" + tag, "changed")).status, kOk);
        break;
      case Meanwhile::kOtherDeletes:
        ASSERT_EQ(g.GetEqual(Position4(group), 1).status, kOk);
        ASSERT_EQ(g.Delete(), kOk);
        break;
      case Meanwhile::kOtherMovesLowerRecordIn:
        ASSERT_EQ(g.GetEqual(Position4(group + 5), 1).status, kOk);
        ASSERT_EQ(g.Update(AnagRecord("001", "L" + tag, group, "L" + tag)).status, kOk);
        break;
      case Meanwhile::kOtherInsertsMissing:
        ASSERT_EQ(g.Insert(AnagRecord("001", "M" + tag, group + 1, "M" + tag)).status, kOk);
        break;
      case Meanwhile::kUnitInsertsMissing:
        ASSERT_EQ(f.Insert(AnagRecord("001", "M" + tag, group + 1, "M" + tag)).status, kOk) << c->TextERRORSQL();
        break;
    }
    // Answered as read ahead (the first record of the value by position),
    // or, after the unit's own write, as the server holds it now.
    EXPECT_EQ(f.GetEqual(Position4(group), 1).data, first);
    CallResult none = f.GetEqual(missing, 1);
    if (test.meanwhile == Meanwhile::kUnitInsertsMissing) {
      EXPECT_EQ(none.data, AnagRecord("001", "M" + tag, group + 1, "M" + tag)) << "what the unit wrote";
    } else {
      EXPECT_EQ(none.status, kKeyNotFound);
    }
    if (!test.written_first) f.Insert(written);
    int16_t committed = c->CommitWork();
    if (test.unit_fails) {
      EXPECT_NE(committed, kOk);
      EXPECT_TRUE(c->WorkRefusedAhead()) << c->TextERRORSQL();
      EXPECT_EQ(g.GetEqual(Key1("W" + tag)).status, kKeyNotFound) << "nothing of the unit is stored";
    } else {
      EXPECT_EQ(committed, kOk) << c->TextERRORSQL();
      EXPECT_FALSE(c->WorkRefusedAhead());
      EXPECT_EQ(g.GetEqual(Key1("W" + tag)).data, written);
    }
  }
}

// A search answered from what was read ahead costs no answer of its own;
// with sending ahead off, or outside a unit, nothing is read ahead and
// every search asks the server.
TEST_F(PostgresRoundTripsTest, SearchesReadAheadCostNoAnswer) {
  {
    auto c = inst_->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    for (uint32_t n = 0; n < 8; ++n) {
      ASSERT_EQ(f.Insert(AnagRecord("001", "R" + std::to_string(n), 500 + n, "R" + std::to_string(n))).status, kOk);
    }
  }
  auto run = [&](int searches, bool send_ahead, bool in_unit) {
    return Counted([&](RecmanComponent* c) {
      FileHandle f = OpenFile(c, kAnag);
      c->SetSendAhead(send_ahead);
      if (in_unit) {
        ASSERT_EQ(c->BeginWork(), kOk);
      }
      std::vector<std::string> keys;
      for (uint32_t n = 0; n < 10; ++n) keys.push_back(Position4(500 + n));  // 8, 9: no record
      ASSERT_EQ(c->ReadAheadEqual(f.block(), 1, keys), kOk) << c->TextERRORSQL();
      for (int n = 0; n < searches; ++n) {
        CallResult r = f.GetEqual(keys[static_cast<size_t>(n)], 1);
        if (n < 8) {
          EXPECT_EQ(r.data, AnagRecord("001", "R" + std::to_string(n), 500 + n, "R" + std::to_string(n)));
        } else {
          EXPECT_EQ(r.status, kKeyNotFound);
        }
      }
      const std::string name = "X" + std::to_string(searches) + (send_ahead ? "a" : "w") + (in_unit ? "u" : "o");
      ASSERT_EQ(f.Insert(AnagRecord("001", name, 600, name)).status, kOk) << c->TextERRORSQL();
      if (in_unit) {
        ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
      }
    }).answers;
  };
  EXPECT_EQ(run(10, true, true), run(1, true, true)) << "ten searches answered as one";
  EXPECT_EQ(run(6, false, true), run(1, false, true) + 5) << "sending ahead off: each search asks";
  EXPECT_EQ(run(6, true, false), run(1, true, false) + 5) << "outside a unit: each search asks";
}


// Inserts of the unit after the one that waits for its answer (which
// brings positions taken ahead from the file's sequence) wait for none:
// more inserts cost no more answers. Each answers its position at once; the
// records are read back by position and by their unique key before the
// commit, unseen by others; a step undone forgets its insert, whose
// position is never given again; what is committed sits at the positions
// the inserts answered, in insert order.
TEST_F(PostgresRoundTripsTest, InsertsAfterTheFirstOfAUnitWaitForNoAnswer) {
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  std::vector<uint64_t> answers;
  for (int inserts : {2, 7}) {
    SCOPED_TRACE(inserts);
    const std::string prefix = "I" + std::to_string(inserts);
    std::vector<std::pair<std::string, uint32_t>> kept;  // record, position
    Counts counts = Counted([&](RecmanComponent* c) {
      FileHandle f = OpenFile(c, kAnag);
      ASSERT_EQ(c->BeginWork(), kOk);
      for (int i = 0; i < inserts; ++i) {
        const std::string name = prefix + "N" + std::to_string(i);
        const std::string rec = AnagRecord("001", name, 5, name);
        ASSERT_EQ(f.Insert(rec).status, kOk) << c->TextERRORSQL();
        ASSERT_TRUE(kept.empty() || f.Position() > kept.back().second) << "positions in insert order";
        kept.emplace_back(rec, f.Position());
      }
      for (const auto& [rec, position] : kept) {
        EXPECT_EQ(f.Direct(position).data, rec) << "read back by position";
        CallResult found = f.GetEqual(rec.substr(0, kAnagKey1Length));
        EXPECT_EQ(found.data, rec) << "read back by its unique key";
        EXPECT_EQ(f.Position(), position);
      }
      // A step undone: its insert is forgotten, and its position not given
      // again.
      ASSERT_EQ(c->MarkWork(), kOk);
      const std::string undone = AnagRecord("001", prefix + "UNDO", 5, prefix + "U");
      ASSERT_EQ(f.Insert(undone).status, kOk) << c->TextERRORSQL();
      const uint32_t undone_at = f.Position();
      EXPECT_EQ(f.Direct(undone_at).data, undone);
      ASSERT_EQ(c->UndoWork(), kOk) << c->TextERRORSQL();
      EXPECT_EQ(f.GetEqual(Key1(prefix + "UNDO")).status, kKeyNotFound);
      EXPECT_EQ(f.Direct(undone_at).status, kInvalidRecordAddress);
      const std::string last = AnagRecord("001", prefix + "LAST", 5, prefix + "L");
      ASSERT_EQ(f.Insert(last).status, kOk) << c->TextERRORSQL();
      EXPECT_GT(f.Position(), undone_at) << "the undone insert's position is not given again";
      kept.emplace_back(last, f.Position());
      EXPECT_EQ(g.GetEqual(Key1(prefix + "N0")).status, kKeyNotFound) << "not seen before the commit";
      ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
    });
    answers.push_back(counts.answers);
    for (const auto& [rec, position] : kept) {
      EXPECT_EQ(g.Direct(position).data, rec) << "committed at the position its insert answered";
    }
  }
  EXPECT_EQ(answers[0], answers[1]) << "more inserts, no more answers";
}

// Held-back inserts set no savepoint of their own: a refusal of one fails
// the whole unit, so there is nothing to go back to. Nor does a step whose
// writes are all still held back when the next step writes: only the
// current step can be undone, so its savepoint replaces the one before
// before the server sees either. Each insert more costs the server one
// statement. What was written is kept all the same: an insert that waits
// (a key the unit wrote already) and is refused goes back to its own
// savepoint or its step's, and an undone step only loses its own insert.
TEST_F(PostgresRoundTripsTest, HeldBackWritesSetNoSavepointOfTheirOwn) {
  struct Case {
    const char* what;
    bool step_each;  // each insert a step of its own (MarkWork before it)
    bool undo_last;  // a last step inserts and is undone, else a refused insert ends the unit
  };
  const Case cases[] = {
      {"one step, a refused insert last", false, false},
      {"a step each, a refused insert last", true, false},
      {"a step each, the last step undone", true, true},
  };
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<uint64_t> statements;
    for (int inserts : {2, 7}) {
      SCOPED_TRACE(inserts);
      const std::string prefix = "H" + std::to_string(++n);
      Counts counts = Counted([&](RecmanComponent* c) {
        FileHandle f = OpenFile(c, kAnag);
        ASSERT_EQ(c->BeginWork(), kOk);
        for (int i = 0; i < inserts; ++i) {
          if (test.step_each) {
            ASSERT_EQ(c->MarkWork(), kOk);
          }
          const std::string name = prefix + "N" + std::to_string(i);
          ASSERT_EQ(f.Insert(AnagRecord("001", name, 6, name)).status, kOk) << c->TextERRORSQL();
        }
        if (test.step_each) {
          ASSERT_EQ(c->MarkWork(), kOk);
        }
        if (test.undo_last) {
          ASSERT_EQ(f.Insert(AnagRecord("001", prefix + "U", 6, prefix + "U")).status, kOk) << c->TextERRORSQL();
          ASSERT_EQ(c->UndoWork(), kOk) << c->TextERRORSQL();
          EXPECT_EQ(f.GetEqual(Key1(prefix + "U")).status, kKeyNotFound) << "the undone step's insert";
        } else {
          EXPECT_EQ(f.Insert(AnagRecord("001", prefix + "N0", 6, prefix + "D")).status, kDuplicateKey)
              << c->TextERRORSQL();
        }
        EXPECT_EQ(f.GetEqual(Key1(prefix + "N1")).data, AnagRecord("001", prefix + "N1", 6, prefix + "N1"))
            << "an earlier step's insert, read back";
        ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
      });
      statements.push_back(counts.statements);
      for (int i = 0; i < inserts; ++i) {
        const std::string name = prefix + "N" + std::to_string(i);
        EXPECT_EQ(g.GetEqual(Key1(name)).data, AnagRecord("001", name, 6, name)) << "committed";
      }
      EXPECT_EQ(g.GetEqual(Key1(prefix + "U")).status, kKeyNotFound);
    }
    EXPECT_EQ(statements[1], statements[0] + 5) << "one statement for each insert more";
  }
}

// A step that searched, from what was read ahead, and wrote nothing, then a
// step whose first write begins the unit's transaction (an insert at a
// position taken ahead in an earlier unit, held back) and is undone: the
// first step's outcome rests on its search all the same, so the check of
// that answer is not dropped with the undone step. Another connection
// stores the value searched for meanwhile: the unit fails.
TEST_F(PostgresRoundTripsTest, AStepUndoneKeepsTheChecksOfTheStepsBeforeIt) {
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  auto c = inst_->NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  // Positions taken ahead: the first insert of a unit waits and takes them.
  ASSERT_EQ(c->BeginWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "UKBEFORE", 1900, "UKB")).status, kOk) << c->TextERRORSQL();
  ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();

  const std::string missing = Position4(1901);
  ASSERT_EQ(c->BeginWork(), kOk);
  ASSERT_EQ(c->ReadAheadEqual(f.block(), 1, {missing}), kOk) << c->TextERRORSQL();
  EXPECT_EQ(f.GetEqual(missing, 1).status, kKeyNotFound);  // the first step: nothing to write
  ASSERT_EQ(c->MarkWork(), kOk);
  ASSERT_EQ(f.Insert(AnagRecord("001", "UKUNDONE", 1902, "UKU")).status, kOk) << c->TextERRORSQL();
  ASSERT_EQ(c->UndoWork(), kOk) << c->TextERRORSQL();
  ASSERT_EQ(g.Insert(AnagRecord("001", "UKOTHER", 1901, "UKO")).status, kOk) << other->TextERRORSQL();
  EXPECT_NE(c->CommitWork(), kOk) << "the first step's search no longer holds";
  EXPECT_TRUE(c->WorkRefusedAhead());
}

// A search the server answers sends the writes held back for the file
// first, in the same round trip: it finds the insert sent ahead, and costs
// one answer, as without it.
TEST_F(PostgresRoundTripsTest, ASearchTheServerAnswersCarriesTheHeldBackInserts) {
  std::vector<uint64_t> answers;
  for (bool search : {false, true}) {
    SCOPED_TRACE(search);
    const std::string prefix = search ? "SS" : "SN";
    const std::string held = AnagRecord("001", prefix + "HELD", search ? 702 : 701, prefix + "H");
    const std::string group = held.substr(13, 4);  // key 2, with duplicates: the server answers
    Counts counts = Counted([&](RecmanComponent* c) {
      FileHandle f = OpenFile(c, kAnag);
      ASSERT_EQ(f.GetEqual(group, 1).status, kKeyNotFound) << "prepared before the unit";
      ASSERT_EQ(c->BeginWork(), kOk);
      ASSERT_EQ(f.Insert(AnagRecord("001", prefix + "FIRST", 700, prefix + "F")).status, kOk) << c->TextERRORSQL();
      ASSERT_EQ(f.Insert(held).status, kOk) << c->TextERRORSQL();
      if (search) {
        EXPECT_EQ(f.GetEqual(group, 1).data, held) << "the insert sent ahead is seen";
      }
      ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
    });
    answers.push_back(counts.answers);
  }
  EXPECT_EQ(answers[1], answers[0] + 1) << "the search alone costs an answer";
}

// An insert sent ahead that the server refuses (a unique key another
// connection stored, a trigger) fails the unit: the commit undoes it whole
// and WorkRefusedAhead says the work may be done again; waiting for every
// answer, the same insert is refused at once and alone. An insert whose
// unique key the unit wrote already is refused at once either way.
TEST_F(PostgresRoundTripsTest, InsertsRefusedWhenSentAheadUndoTheUnit) {
  auto other = inst_->NewComponent();
  FileHandle g = OpenFile(other.get(), kAnag);
  ASSERT_EQ(g.Insert(AnagRecord("001", "TAKEN", 1, "TAKEN")).status, kOk) << other->TextERRORSQL();
  ASSERT_TRUE(RefuseWritesCarrying(*inst_, "ANAG.DAT", "REFUSEME", "INSERT"));
  struct Case {
    const char* what;
    std::string refused;  // the name of the unit's last insert (empty: its first's)
    bool send_ahead;
    int16_t answer;       // what that insert answers
    bool unit_refused;    // the commit fails, refused ahead
  };
  const Case cases[] = {
      {"a key another connection stored, sent ahead", "TAKEN", true, kOk, true},
      {"a trigger's refusal, sent ahead", "REFUSEME", true, kOk, true},
      {"a key the unit wrote", "", true, kDuplicateKey, false},
      {"a key another connection stored, waiting", "TAKEN", false, kDuplicateKey, false},
      {"a trigger's refusal, waiting", "REFUSEME", false, kIoError, false},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string prefix = "R" + std::to_string(++n);
    auto c = inst_->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    ASSERT_EQ(c->SetSendAhead(test.send_ahead), kOk);
    ASSERT_EQ(c->BeginWork(), kOk);
    for (const char* name : {"FIRST", "SECOND", "THIRD"}) {  // the first waits, the others go ahead
      ASSERT_EQ(f.Insert(AnagRecord("001", prefix + name, 2, prefix + name)).status, kOk) << c->TextERRORSQL();
      ASSERT_EQ(c->MarkWork(), kOk);
    }
    const std::string refused = test.refused.empty() ? prefix + "FIRST" : test.refused;
    EXPECT_EQ(f.Insert(AnagRecord("001", refused, 2, prefix + "R")).status, test.answer)
        << c->TextERRORSQL();
    if (test.answer != kOk) {
      ASSERT_EQ(c->UndoWork(), kOk) << c->TextERRORSQL();
    }
    EXPECT_EQ(c->CommitWork() != kOk, test.unit_refused) << c->TextERRORSQL();
    EXPECT_EQ(c->WorkRefusedAhead(), test.unit_refused);
    EXPECT_EQ(g.GetEqual(Key1(prefix + "SECOND")).status, test.unit_refused ? kKeyNotFound : kOk);
    EXPECT_EQ(g.GetEqual(Key1("TAKEN")).data, AnagRecord("001", "TAKEN", 1, "TAKEN"));
  }
}

}  // namespace
}  // namespace zefora::recman::testing
