/*
 * Checks that PreviewRecorder's notes hold exactly what the run's commits kept. Recorded drives a
 * recorder over a scripted fake that answers each read or write from a queue of replies. It then
 * turns PreviewChanges::Changes into short strings, and a table of step lists compares those
 * strings with the expected ones. A second test checks that progress writes stop at the recorder
 * while progress reads still reach the component.
 */
#include "run/preview_recorder.h"

#include <sstream>

#include <gtest/gtest.h>

#include "archive/fake_recman_component.h"

namespace zefora {
namespace {

// A scripted record manager with units of work; CommitWork answers
// `commit_status`.
class FakeWithUnits : public FakeRecmanComponent {
 public:
  // Every unit call except CommitWork succeeds, so each case's outcome rests on the recorder's own
  // bookkeeping and on commit_status.
  int16_t BeginWork() override { return 0; }
  int16_t MarkWork() override { return 0; }
  int16_t UndoWork() override { return 0; }
  int16_t CommitWork() override { return commit_status; }
  int16_t AbortWork() override { return 0; }
  // Nonzero answers a refused commit; the steps set it just before each commit.
  int16_t commit_status = 0;
};

// Runs `steps` through a recorder on file 3, table 1, and answers its
// changes, one "position created|updated|deleted before>after" each.
// Steps: "read P BYTES", "insert P BYTES", "update P BYTES", "delete P",
// "begin", "mark", "undo", "commit", "refused-commit", "abort", "dispose".
std::vector<std::string> Recorded(const std::vector<std::string>& steps) {
  auto fake = std::make_unique<FakeWithUnits>();
  // The raw pointer stays usable after the move because the recorder owns the fake, and both live
  // until Recorded returns.
  FakeWithUnits* script = fake.get();
  auto changes = std::make_shared<PreviewChanges>();
  PreviewRecorder recorder(std::move(fake), changes);
  std::string block;
  // Opening file 3 fills block with the handle that the recorder maps to file index 3. The checks
  // at the end expect that index, and table 1, on every change.
  recorder.MyBtrCall_OpenExt(3, 0, block);
  recorder.SetILIN(1);
  std::string key(20, '\0');
  for (const std::string& step : steps) {
    std::istringstream in(step);
    std::string verb, bytes;
    // Verbs without a position, such as begin or commit, leave position at 0 and bytes empty. A
    // delete has no bytes, so its data is empty with length 0.
    uint32_t position = 0;
    in >> verb >> position >> bytes;
    std::string data = bytes;
    int32_t length = static_cast<int32_t>(data.size());
    if (verb == "read") {
      // The fake's reply carries the stored bytes and the position, which the recorder notes as
      // the record read.
      script->script.push_back(FakeRecmanComponent::Reply(0, bytes, std::nullopt, position));
      // The read passes a zeroed 64-byte buffer, so the bytes noted come from the fake's reply and
      // not from the step text.
      data = std::string(64, '\0');
      length = 64;
      recorder.MyBtrCall_GetEqual(5, block, data, length, key, 20, 0);
    } else if (verb == "insert" || verb == "update" || verb == "delete") {
      // Writes answer status 0 with no data; the reply's position tells the recorder which record
      // was written.
      script->script.push_back(FakeRecmanComponent::Reply(0, std::nullopt, std::nullopt, position));
      if (verb == "insert") recorder.MyBtrCall_Insert(2, block, data, length, key, 20, 0);
      if (verb == "update") recorder.MyBtrCall_Update(3, block, data, length, key, 20, 0);
      if (verb == "delete") {
        // The block's currency is the record deleted.
        block.replace(kRecmanPositionBlockSize - 4, 4, FakeRecmanComponent::PositionBytes(position));
        recorder.MyBtrCall_Delete(4, block, data, length, key, 20, 0);
      }
    } else if (verb == "begin") {
      recorder.BeginWork();
    } else if (verb == "mark") {
      recorder.MarkWork();
    } else if (verb == "undo") {
      recorder.UndoWork();
    } else if (verb == "commit" || verb == "refused-commit") {
      // Status 2 stands for any nonzero answer, and the recorder must then take back the unit the
      // commit refused.
      script->commit_status = verb == "commit" ? 0 : 2;
      recorder.CommitWork();
    } else if (verb == "abort") {
      recorder.AbortWork();
    } else if (verb == "dispose") {
      recorder.Dispose();
    }
  }
  std::vector<std::string> out;
  for (const PreviewRecordChange& c : changes->Changes()) {
    EXPECT_EQ(c.file_index, 3);
    EXPECT_EQ(c.ilin, 1);
    // Example: inserting NEW at 9 gives "9 created >NEW", since before is empty for a created
    // record.
    out.push_back(std::to_string(c.position) + " " +
                  (c.created ? "created" : c.deleted ? "deleted" : "updated") + " " + c.before + ">" + c.after);
  }
  return out;
}

TEST(PreviewRecorderTest, KeepsWhatTheCommitsKeep) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> changes;
  };
  // Each case pairs steps with the changes that must remain. In the refused-commit case, record 9
  // from the first committed unit stays while the update of 7 in the refused unit vanishes. An
  // insert later deleted leaves nothing at all.
  const Case cases[] = {
      {"update without units: as read, as written", {"read 7 OLD", "update 7 NEW"}, {"7 updated OLD>NEW"}},
      {"two updates: the first read, the last write",
       {"read 7 OLD", "update 7 MID", "read 7 MID", "update 7 NEW"},
       {"7 updated OLD>NEW"}},
      {"insert committed", {"begin", "insert 9 NEW", "mark", "commit"}, {"9 created >NEW"}},
      {"a line undone back to its mark",
       {"begin", "read 7 OLD", "update 7 A", "mark", "insert 9 NEW", "undo", "mark", "commit"},
       {"7 updated OLD>A"}},
      {"a refused commit takes its unit back, not the one before",
       {"begin", "insert 9 NEW", "mark", "commit", "begin", "read 7 OLD", "update 7 X", "mark", "refused-commit"},
       {"9 created >NEW"}},
      {"an aborted unit", {"begin", "insert 9 NEW", "mark", "abort"}, {}},
      {"disposed inside a unit", {"begin", "insert 9 NEW", "mark", "dispose"}, {}},
      {"created and deleted again", {"insert 9 NEW", "delete 9"}, {}},
      {"deleted", {"read 7 OLD", "delete 7"}, {"7 deleted OLD>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Recorded(c.steps), c.changes) << c.name;
  }
}

TEST(PreviewRecorderTest, KeepsNoProgressRecord) {
  auto fake = std::make_unique<FakeWithUnits>();
  FakeWithUnits* script = fake.get();
  PreviewRecorder recorder(std::move(fake), std::make_shared<PreviewChanges>());
  // PutProgress answers kOk without calling the component, so the fake's call log stays empty.
  EXPECT_EQ(recorder.PutProgress("run", "state"), 0);
  EXPECT_TRUE(script->calls.empty()) << "the write is not passed on";
  // Reads go to the archives as they are (this fake keeps no progress).
  std::string value;
  // GetProgress reaches the fake, and the fake's kInvalidOperation shows that the read was passed
  // on.
  EXPECT_EQ(recorder.GetProgress("run", value), recman_status::kInvalidOperation);
}

}  // namespace
}  // namespace zefora
