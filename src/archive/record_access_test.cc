/*
 * Runs the record access against a scripted fake record manager supplied by RecordAccessFixture.
 * Each test fills record areas, queues replies in fake_->script and calls one Btr operation. It
 * then checks what the fake recorded (method, op code, key, data, lengths, key number and position
 * block) and what came back in found, the position and the area. Message boxes are drained with
 * proc_.TakeBoxes(), so a test sees only the reports its own steps caused. The tests cover key
 * padding, status handling and reporting, insert and update retries, lock files through hooks,
 * catalogue and vector-table loads, and open, create, close and exit.
 */
#include "archive/record_access.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/record_access_fixture.h"

namespace zefora {
namespace {

using namespace std::string_literals;
using Reply = FakeRecmanComponent::Reply;

// The fake's position bytes for record position n. Tests compare returned positions, and the first
// four data bytes of a Get Direct, against it.
std::string Pos(uint32_t n) { return FakeRecmanComponent::PositionBytes(n); }

class RecordAccessTest : public RecordAccessFixture {
 protected:
  // A record of table 1 (40 bytes).
  static std::string AgentRecord(const std::string& code) {
    // "I", a four-character code and "abcdeXYZ" fill 13 bytes. The rest up to 40, the table 1
    // record length the calls' data_length is checked against, is NULs.
    std::string r = "I" + code + "abcdeXYZ";
    r.resize(40, '\0');
    return r;
  }
};

TEST_F(RecordAccessTest, FirstOperationCreatesAndOpensTheFileTheSecondDoesNot) {
  std::string position, found;
  fake_->create_status = 59;  // the file exists: not reported
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), 0);
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0002", &found), 0);
  // Only the first operation creates and opens. The second finds a position block already stored
  // and goes straight to Get Equal.
  EXPECT_EQ(fake_->Methods(), (std::vector<std::string>{"CreateExt", "OpenExt", "GetEqual", "GetEqual"}));
  const auto& create = fake_->calls[0];
  EXPECT_EQ(create.op, 1);            // file index
  EXPECT_EQ(create.key_number, -1);   // flag True
  EXPECT_EQ(create.position_block, std::string(128, ' '));
  EXPECT_EQ(fake_->calls[1].key_number, 0);  // open mode
  // The fake's OpenExt hands back a block starting "FILE". Seeing it on the Get Equal shows the
  // stored block is the one passed on.
  EXPECT_EQ(fake_->calls[2].position_block.substr(0, 4), "FILE");
  EXPECT_EQ(fake_->calls[2].ilin, 1);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  // The archive number's folder is made before the create.
  FileInfo info;
  EXPECT_TRUE(proc_.host()->env->GetFileInfo(HostPath("C:\\PROC\\ARCHIVI\\001"), &info).ok());
  EXPECT_TRUE(info.is_directory);
}

TEST_F(RecordAccessTest, KeyValueIsCutOrCompletedWithNulsNeverBlanks) {
  struct Case {
    std::string key;
    std::string sent;
  } cases[] = {{"AB", "AB\0\0"s}, {"ABCDEF", "ABCD"}, {"", "\0\0\0\0"s}, {"A  ", "A  \0"s}};
  for (const Case& c : cases) {
    std::string position, found;
    access_.BtrGetEqual(&position, 1, c.key, &found);
    const auto& call = fake_->calls.back();
    EXPECT_EQ(call.key, c.sent) << c.key;
    EXPECT_EQ(call.key_length, 4);
    EXPECT_EQ(call.key_number, 0);
    // Get Equal sends a fresh 40-byte buffer of NULs, not the record held in the area.
    EXPECT_EQ(call.data, std::string(40, '\0'));
    EXPECT_EQ(call.data_length, 40);
  }
  // Get Greater Or Equal and Get Less Than hand the padded key back.
  std::string position, found, key = "abc";
  // Key 2 goes out as key number 1, and its value is eight bytes long. The caller's string is
  // overwritten with the padded form.
  access_.BtrGetGreaterOrEqual(&position, 2, &key, &found);
  EXPECT_EQ(key, "abc\0\0\0\0\0"s);
  EXPECT_EQ(fake_->calls.back().key_number, 1);
  key = "abcdefghijk";
  // Eleven characters are cut to the key's eight, and the cut value is handed back in key.
  access_.BtrGetLessThan(&position, 2, &key, &found);
  EXPECT_EQ(key, "abcdefgh");
  EXPECT_EQ(fake_->calls.back().op, 10);
}

TEST_F(RecordAccessTest, GetFirstGetDirectInsertAndUpdateSendBlankKeys) {
  std::string position = Pos(3), first, found;
  areas_.SetRecord(1, AgentRecord("0001"));
  access_.BtrGetFirst(&first, 1, &found);
  access_.BtrGetDirect(position, 1, &found);
  access_.BtrInsert(&position, 1, &found);
  access_.BtrUpdate(&position, 1, &found);
  // Only the four record calls are checked here, not the create and open that come before them.
  auto calls = RecordCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].method, "GetFirst");
  EXPECT_EQ(calls[1].method, "GetDirect");
  EXPECT_EQ(calls[2].method, "Insert");
  EXPECT_EQ(calls[3].method, "Update");
  // These operations send four blanks as the key, unlike the NUL-padded values of the key
  // searches.
  for (const auto& call : calls) EXPECT_EQ(call.key, "    ") << call.method;
  // Get Direct carries the position in the first four data bytes, followed by NULs up to the
  // record length.
  EXPECT_EQ(calls[1].data.substr(0, 4), Pos(3));
  EXPECT_EQ(calls[1].data.size(), 40u);
}

TEST_F(RecordAccessTest, GetEqualStatuses) {
  struct Case {
    int16_t status;
    std::string reply_key;
    std::string found;
    bool moves_position;
    // Status 0 moves the position and fills found. Status 4 clears found. Status 9 still gives the
    // reply key as found but keeps the position. Status 2 clears found and is reported with op 5
    // and the component's SQL error text on a second line.
    std::vector<std::string> boxes;
  } cases[] = {
      {0, "0001", "0001", true, {}},
      {4, "", "", false, {}},
      {9, "0009", "0009", false, {}},
      {2, "0001", "", false, {"90016 1 5 2\r\ndisk I/O error"}},
  };
  // Appended to the report only for the failure that is reported, status 2.
  fake_->text_error_sql = "disk I/O error";
  for (const Case& c : cases) {
    // Sentinel values, so each case shows whether the position and found were overwritten.
    std::string position = "keep", found = "old";
    // Reply: status, no data of its own, the key the component returns, and record position 17.
    fake_->script.push_back(Reply{c.status, std::nullopt, c.reply_key, 17});
    EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), c.status);
    EXPECT_EQ(found, c.found) << c.status;
    EXPECT_EQ(position, c.moves_position ? Pos(17) : "keep") << c.status;
    EXPECT_EQ(proc_.TakeBoxes(), c.boxes) << c.status;
  }
}

TEST_F(RecordAccessTest, ReadsStoreTheDataInTheAreaWhateverTheStatus) {
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 1});
  std::string position, found;
  access_.BtrGetEqual(&position, 1, "0001", &found);
  EXPECT_EQ(areas_.GetRecord(1), AgentRecord("0001"));
  // Key not found: the component leaves the buffer of NULs, which is stored.
  fake_->script.push_back(Reply{4});
  access_.BtrGetEqual(&position, 1, "0002", &found);
  EXPECT_EQ(areas_.GetRecord(1), std::string(40, '\0'));
  // Get Direct also stores what comes back.
  fake_->script.push_back(Reply{43});
  // Status 43 from Get Direct is reported with op 23. The area then holds the position bytes that
  // went out in the buffer.
  access_.BtrGetDirect(Pos(9), 1, &found);
  EXPECT_EQ(areas_.GetRecord(1), Pos(9) + std::string(36, '\0'));
  EXPECT_EQ(found, "");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 23 43"});
}

TEST_F(RecordAccessTest, KeyFoundHasCaseInsensitiveSegmentsUpperCased) {
  // Key 2: 5 characters compared without regard to case, then 3 compared as
  // they are.
  fake_->script.push_back(Reply{0, std::nullopt, "ab\xe0" "dexyz", 5});
  std::string position, found;
  EXPECT_EQ(access_.BtrGetEqual(&position, 2, "AB", &found), 0);
  EXPECT_EQ(found, "AB\xc0" "DExyz");
  fake_->script.push_back(Reply{0, std::nullopt, "abcdexyz", 5});
  // The key-only read upper-cases the first segment in the same way.
  EXPECT_EQ(access_.BtrGetEqualKey(2, "AB", &found), 0);
  EXPECT_EQ(found, "ABCDExyz");
}

TEST_F(RecordAccessTest, KeysAndSegmentsAddedByALaterCatalogueLoadAreUsedFromThenOn) {
  // Key 4 of file 1 is not in CER: its key is empty, nothing is upper-cased,
  // and bytes 16-19 (binary in the vector table) are left to the area.
  std::string position, found;
  fake_->script.push_back(Reply{0, std::nullopt, "abc"});
  EXPECT_EQ(access_.BtrGetEqual(&position, 4, "xyzw", &found), 0);
  // A key the catalogue does not define goes out with an empty value.
  EXPECT_EQ(fake_->calls.back().key, "");
  EXPECT_EQ(found, "abc");
  areas_.SetRecord(1, AgentRecord("0001"));
  access_.BtrInsert(&position, 1, &found);
  // Bytes 16-19 are not in any known key segment and are binary in the vector table, so the insert
  // leaves their NULs in the area.
  EXPECT_EQ(areas_.GetRecord(1).substr(15, 4), std::string(4, '\0'));

  // IMP adds key 4 to file 1: one text segment at 16, 4 characters,
  // compared without regard to case.
  proc_.Write("FIL_IMP.XML", P::Document("F", ""));
  proc_.Write("IND_IMP.XML", P::Document("I", P::IndFile("001", P::Key("04", P::Seg("01", 16, 4, 32)))));
  proc_.Write("TAB_IMP.XML", P::Document("T", ""));
  // The later IMP load must change later operations without reopening anything.
  ASSERT_TRUE(catalogue_.LoadCatalogue("IMP", P::kProcFolder, P::kDrive));
  fake_->script.push_back(Reply{0, std::nullopt, "abc"});
  EXPECT_EQ(access_.BtrGetEqual(&position, 4, "xy", &found), 0);
  // The new key's value is now four bytes, NUL-padded, and its segment upper-cases the key found.
  EXPECT_EQ(fake_->calls.back().key, "xy\0\0"s);
  EXPECT_EQ(found, "ABC");
  areas_.SetRecord(1, AgentRecord("0001"));
  access_.BtrInsert(&position, 1, &found);
  // The same bytes are now a text key segment, so the insert blanks them in the area.
  EXPECT_EQ(areas_.GetRecord(1).substr(15, 4), std::string(4, ' '));
}

TEST_F(RecordAccessTest, InsertAnswered85FourTimesIsReportedOnceWithCode2) {
  areas_.SetRecord(1, AgentRecord("0001"));
  // Five replies are queued but only four are used. The fifth shows that no fifth attempt is made.
  for (int i = 0; i < 5; ++i) fake_->script.push_back(Reply{85});
  std::string position = "keep", found = "old";
  EXPECT_EQ(access_.BtrInsert(&position, 1, &found), 85);
  EXPECT_EQ(RecordCalls().size(), 4u);
  EXPECT_EQ(found, "");
  // A failed insert clears found but leaves the caller's position untouched.
  EXPECT_EQ(position, "keep");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 2 85"});
}

TEST_F(RecordAccessTest, InsertSucceedsOnARetry) {
  areas_.SetRecord(1, AgentRecord("0001"));
  fake_->script = {Reply{85}, Reply{85}, Reply{0, std::nullopt, "0001", 12}};
  std::string position, found;
  EXPECT_EQ(access_.BtrInsert(&position, 1, &found), 0);
  // Two answers of 85 and then 0: the third attempt goes through, with nothing reported.
  EXPECT_EQ(RecordCalls().size(), 3u);
  EXPECT_EQ(found, "0001");
  EXPECT_EQ(position, Pos(12));
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  EXPECT_EQ(fake_->calls.back().data_length, 40);
  EXPECT_EQ(fake_->calls.back().op, 2);
}

TEST_F(RecordAccessTest, InsertBlanksTextKeySegmentsInTheAreaAndTextFieldsInWhatItSends) {
  std::string record = "I" + std::string(39, '\0');
  areas_.SetRecord(1, record);
  std::string position, found;
  access_.BtrInsert(&position, 1, &found);
  // Sent: NULs blanked in the text fields (1-13, date 20-27, text 28-40),
  // kept in the integer (14-15) and the long (16-19).
  std::string sent = "I" + std::string(12, ' ') + std::string(6, '\0') + std::string(21, ' ');
  EXPECT_EQ(fake_->calls.back().data, sent);
  // The area: only the text key segments (2-5, 6-10, 11-13) are blanked;
  // the binary segment at 14 stays.
  std::string area = "I" + std::string(12, ' ') + std::string(27, '\0');
  EXPECT_EQ(areas_.GetRecord(1), area);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  // The insert works on the current table's area without changing which table is current.
  EXPECT_EQ(current_.TabCorrente, 1);
}

TEST_F(RecordAccessTest, InsertReportsAFieldOfAnUnexpectedType) {
  current_.TabCorrente = 4;
  areas_.SetRecord(4, std::string(30, '\0'));
  std::string position, found;
  access_.BtrInsert(&position, 1, &found);
  // Table 4 has a field whose type the write does not expect, and the write reports 90055. Its
  // text key segment (the first six bytes) is still blanked, and the rest is sent as it is.
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90055"});
  EXPECT_EQ(fake_->calls.back().data, std::string(6, ' ') + std::string(24, '\0'));
}

// The report is repeated at every write, not given once per run.
TEST_F(RecordAccessTest, InsertReportsTheUnexpectedFieldAtEveryWrite) {
  current_.TabCorrente = 4;
  std::string position, found;
  for (int write = 0; write < 2; ++write) {
    areas_.SetRecord(4, std::string(30, '\0'));
    access_.BtrInsert(&position, 1, &found);
    EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90055"}) << "write " << write;
  }
}

TEST_F(RecordAccessTest, InsertBlanksTheTextFieldsOfVectorTablesLoadedAfterEarlierWrites) {
  // Table 9 has no vector table in CER: only its text key segment (1-2) is
  // blanked. Once IMP describes it as one text field, all of it is.
  current_.TabCorrente = 9;
  std::string position, found;
  areas_.SetRecord(9, std::string(10, '\0'));
  access_.BtrInsert(&position, 1, &found);
  EXPECT_EQ(fake_->calls.back().data, std::string(2, ' ') + std::string(8, '\0'));

  // The IMP vector tables describe table 9 as one text field. Loading them after earlier writes
  // must take effect at the next insert.
  proc_.Write("VET_IMP.TAB", P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(1, 1, 10, 0, 0));
  proc_.Write("ILI_IMP.TAB", P::IliFile({{9, {1, 1}}}));
  ASSERT_TRUE(vectors_.LoadVectorTables("IMP", P::kDrive, P::kProcFolder));
  areas_.SetRecord(9, std::string(10, '\0'));
  access_.BtrInsert(&position, 1, &found);
  EXPECT_EQ(fake_->calls.back().data, std::string(10, ' '));
}

TEST_F(RecordAccessTest, UpdateRetriesWithGetDirectBetween) {
  areas_.SetRecord(1, AgentRecord("0001"));
  // Update answers 80, a Get Direct rereads, Update answers 85, another reread, and then Update
  // succeeds with key "0001" at position 7.
  fake_->script = {Reply{80}, Reply{0}, Reply{85}, Reply{0}, Reply{0, std::nullopt, "0001", 7}};
  std::string position = Pos(7), found;
  EXPECT_EQ(access_.BtrUpdate(&position, 1, &found), 0);
  auto calls = RecordCalls();
  ASSERT_EQ(calls.size(), 5u);
  std::vector<std::string> methods;
  for (const auto& c : calls) methods.push_back(c.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"Update", "GetDirect", "Update", "GetDirect", "Update"}));
  EXPECT_EQ(calls[1].op, 23);
  // The reread is a Get Direct, op 23, at the caller's position, carried in the data with a blank
  // key.
  EXPECT_EQ(calls[1].data, Pos(7) + std::string(36, '\0'));
  EXPECT_EQ(calls[1].key, "    ");
  EXPECT_EQ(calls[1].key_number, 0);
  // Update sends the area's record as it is (no text-field blanking).
  EXPECT_EQ(calls[4].data, AgentRecord("0001"));
  EXPECT_EQ(found, "0001");
  EXPECT_EQ(position, Pos(7));
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(RecordAccessTest, UpdateGivesUpAfterFourAttempts) {
  areas_.SetRecord(1, AgentRecord("0001"));
  // Update answers 80 and Get Direct answers 0 in turn. Only seven of the eight replies are used:
  // four updates with three rereads between them.
  for (int i = 0; i < 8; ++i) fake_->script.push_back(Reply{static_cast<int16_t>(i % 2 == 0 ? 80 : 0)});
  std::string position = Pos(7), found = "old";
  EXPECT_EQ(access_.BtrUpdate(&position, 1, &found), 80);
  std::vector<std::string> methods;
  for (const auto& c : RecordCalls()) methods.push_back(c.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"Update", "GetDirect", "Update", "GetDirect", "Update", "GetDirect",
                                               "Update"}));
  EXPECT_EQ(found, "");
  // The last 80 is reported once, with op 3 for Update, and found is cleared.
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 3 80"});
}

TEST_F(RecordAccessTest, UpdateDoesNotRetryOtherStatuses) {
  // Only the conflict statuses are retried. 5, 2 and 46 come back after one call and are reported
  // at once.
  for (int16_t status : {int16_t{5}, int16_t{2}, int16_t{46}}) {
    SCOPED_TRACE(status);
    fake_->calls.clear();
    areas_.SetRecord(1, AgentRecord("0001"));
    fake_->script = {Reply{status}};
    std::string position = Pos(7), found;
    EXPECT_EQ(access_.BtrUpdate(&position, 1, &found), status);
    EXPECT_EQ(RecordCalls().size(), 1u);
    EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 3 " + std::to_string(status)});
  }
}

// A clock that moves only when the record access sleeps.
class SleepClockEnv : public EnvWrapper {
 public:
  // Time advances only through SleepMs. Waits cost no real time, and every pause is recorded for
  // the test.
  explicit SleepClockEnv(Env* target) : EnvWrapper(target) {}
  uint64_t TickCountMs() override { return now; }
  void SleepMs(int ms) override {
    sleeps.push_back(ms);
    now += static_cast<uint64_t>(ms);
  }
  // A start of 1000 lets a test read the total time slept as now - 1000.
  uint64_t now = 1000;
  std::vector<int> sleeps;
};

// Table 1's fields: the long at 15-18 and the date at 19-26.
std::string WithLong(std::string record, const std::string& bytes) { return record.replace(15, 4, bytes); }
// Zero-based indexes: replace(15, 4) writes the long and replace(19, 8) writes the date.
std::string WithDate(std::string record, const std::string& date) { return record.replace(19, 8, date); }

TEST_F(RecordAccessTest, UpdateWaitsForARecordAnotherHoldsAndPutsItsFieldsOnWhatIsStoredThen) {
  SleepClockEnv clock(&env_);
  proc_.host()->env = &clock;
  std::vector<int16_t> derived;
  // Counts calls per table. The test expects three calls for table 1, as many as there are
  // rereads.
  access_.hooks().FillSearchFields = [&](int16_t table) { derived.push_back(table); };
  std::vector<size_t> sleeps_before_wait_hook;
  access_.hooks().BeforeRecordWait = [&] { sleeps_before_wait_hook.push_back(clock.sleeps.size()); };
  // The record as this line first read it. It is passed to BtrUpdate as the base to compare
  // changes against.
  const std::string base = WithDate(WithLong(AgentRecord("0001"), "\x01\x01\x00\x00"s), "20230101");
  // This line changes the long's low byte; the other workstation, while it
  // holds the record, changes its high byte and the date, then commits.
  const std::string mine = WithLong(base, "\x07\x01\x00\x00"s);
  const std::string stored = WithDate(WithLong(base, "\x01\x01\x00\x09"s), "20241231");
  areas_.SetRecord(1, mine);
  // 84 twice, each followed by a reread of the unchanged base. Then 80 with a reread of the stored
  // record, and finally a successful update.
  fake_->script = {Reply{84}, Reply{0, base}, Reply{84}, Reply{0, base},
                   Reply{80}, Reply{0, stored}, Reply{0, std::nullopt, "0001", 7}};
  std::string position = Pos(7), found;
  EXPECT_EQ(access_.BtrUpdate(&position, 1, &found, &base), 0);
  std::vector<std::string> methods;
  for (const auto& c : RecordCalls()) methods.push_back(c.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"Update", "GetDirect", "Update", "GetDirect", "Update", "GetDirect",
                                               "Update"}));
  // A pause before each read after 84, none after 80; the caller is told
  // once, before the first pause.
  EXPECT_EQ(clock.sleeps, (std::vector<int>{10, 10}));
  EXPECT_EQ(sleeps_before_wait_hook, std::vector<size_t>{0});
  // The long is this line's whole, the date the other's.
  const std::string expected = WithDate(mine, "20241231");
  EXPECT_EQ(RecordCalls().back().data, expected);
  EXPECT_EQ(areas_.GetRecord(1), expected);
  EXPECT_EQ(derived, (std::vector<int16_t>{1, 1, 1}));
  EXPECT_EQ(found, "0001");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  // The clock is local to this test, so the fixture's own env is put back before the clock goes
  // out of scope.
  proc_.host()->env = &env_;
}

TEST_F(RecordAccessTest, UpdateOfARecordHeldTooLongAnswers84Once) {
  SleepClockEnv clock(&env_);
  proc_.host()->env = &clock;
  areas_.SetRecord(1, AgentRecord("0001"));
  // Update answers 84 and the reread answers 0, in turn. There are far more replies than the time
  // limit lets the update use.
  for (int i = 0; i < 1000; ++i) fake_->script.push_back(Reply{static_cast<int16_t>(i % 2 == 0 ? 84 : 0)});
  std::string position = Pos(7), found = "old";
  EXPECT_EQ(access_.BtrUpdate(&position, 1, &found), 84);
  // Every 10 ms for 3 seconds, then given up.
  EXPECT_EQ(clock.sleeps.size(), 300u);
  EXPECT_EQ(clock.now - 1000, 3000u);
  size_t updates = 0;
  for (const auto& c : RecordCalls()) updates += c.method == "Update" ? 1 : 0;
  // 300 pauses of 10 ms make the 3 seconds. That gives one update at the start plus one after each
  // pause, 301 in all.
  EXPECT_EQ(updates, 301u);
  EXPECT_EQ(found, "");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 3 84"});
  proc_.host()->env = &env_;
}

TEST_F(RecordAccessTest, LockingReadTakesTheLockFileOfTheRecord) {
  std::vector<std::string> asked;
  int16_t answer = 1;
  // The lock key comes from key 1, formed here as "0001". Other key numbers give nothing.
  access_.hooks().FormKey = [&](int16_t k) { return k == 1 ? "0001"s : ""s; };
  access_.hooks().LockOperation = [&](const std::string& key, int32_t program, int32_t year,
                                      const std::string& archive) {
    asked.push_back(key + "/" + std::to_string(program) + "/" + std::to_string(year) + "/" + archive);
    return answer;
  };
  // Program 46, year 1 and archive "002" reach the lock hook as they are, as the asked string
  // shows.
  LockArguments lock{46, 1, "002"};
  std::string position, found;
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 4});
  // A bias of 400 turns Get Equal (5) into 405.
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400, lock), 0);
  EXPECT_EQ(fake_->calls.back().op, 405);
  EXPECT_EQ(found, "0001");
  EXPECT_EQ(asked, std::vector<std::string>{"0001/46/1/002"});

  // Refused lock file: 84, no key found, the record stays in the area, and
  // nothing is reported by the record access.
  answer = 0;
  position = "keep";
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 4});
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400, lock), 84);
  EXPECT_EQ(found, "");
  EXPECT_EQ(areas_.GetRecord(1), AgentRecord("0001"));
  EXPECT_TRUE(proc_.TakeBoxes().empty());

  // The same for the other locking reads.
  std::string key = "0001";
  fake_->script.push_back(Reply{0, std::string(60, 'R'), "0001", 4});
  EXPECT_EQ(access_.BtrGetGreaterOrEqual(&position, 1, &key, &found, 400, lock), 84);
  // Get Greater Or Equal with the bias goes out as 409, and Get Direct as 423.
  EXPECT_EQ(fake_->calls.back().op, 409);
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 4});
  EXPECT_EQ(access_.BtrGetDirect(Pos(4), 1, &found, 400, lock), 84);
  EXPECT_EQ(fake_->calls.back().op, 423);

  // Without the bias no lock file is asked for.
  asked.clear();
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 4});
  // Bias 0 means a plain read: the record comes back and no lock hook is called.
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 0, lock), 0);
  EXPECT_TRUE(asked.empty());
}

TEST_F(RecordAccessTest, RecordInUseFromTheComponentIsReported) {
  fake_->script.push_back(Reply{84});
  std::string position, found;
  // Here the 84 comes from the component itself, not from a refused lock file, so it is reported
  // with the biased op 405.
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400), 84);
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 405 84"});
}

TEST_F(RecordAccessTest, LockKeyFallsBackToTheParentKeyThenReports) {
  std::string formed;
  access_.hooks().FormKey = [&](int16_t) { return formed; };
  formed = "0001";
  EXPECT_EQ(access_.GetLockKey(true), "0001");
  // A formed key of only blanks and NULs counts as empty, so the parent key of table 1 is used.
  formed = " \0 "s;
  areas_.SetKeyPadre(1, "0042");
  EXPECT_EQ(access_.GetLockKey(true), "0042");
  areas_.SetKeyPadre(1, "  ");
  // With false, an empty result is silent. With true, it reports 95256.
  EXPECT_EQ(access_.GetLockKey(false), "");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  EXPECT_EQ(access_.GetLockKey(true), "");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"95256"});
  // A locking read of a record without lock key is granted, after the report.
  bool asked = false;
  access_.hooks().LockOperation = [&](const std::string&, int32_t, int32_t, const std::string&) {
    asked = true;
    return int16_t{0};
  };
  // With no lock key, the locking read is granted with 0 after the 95256 report, and the lock hook
  // is never called.
  EXPECT_EQ(access_.CheckRootLock(400, {}), 0);
  EXPECT_FALSE(asked);
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"95256"});
  // Without the bias there is no lock check at all, so nothing is reported.
  EXPECT_EQ(access_.CheckRootLock(0, {}), 0);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(RecordAccessTest, Unlock) {
  struct Case {
    std::string lock_key;
    int16_t unlock_status;
    int16_t released;
    int16_t result;
    bool asks_release;
  } cases[] = {
      {"", 3, -1, 0, false},      // no lock key: 0 even though the Unlock failed
      {"0001", 0, -1, 0, true},   // released: the Unlock's status
      {"0001", 3, -1, 3, true},   // ... even an error, not reported
      {"0001", 0, 0, 81, true},   // lock file not released
  };
  for (const Case& c : cases) {
    fake_->calls.clear();
    std::string released_key;
    access_.hooks().FormKey = [&](int16_t) { return c.lock_key; };
    access_.hooks().UnlockOperation = [&](const std::string& key, int32_t program, int32_t, const std::string&) {
      released_key = key + "/" + std::to_string(program);
      return c.released;
    };
    fake_->script.push_back(Reply{c.unlock_status});
    // The release hook receives the lock key and program 46 from these arguments.
    EXPECT_EQ(access_.BtrUnlock(LockArguments{46, 1, ""}), c.result) << c.lock_key << c.unlock_status;
    const auto& call = fake_->calls.back();
    EXPECT_EQ(call.method, "Unlock");
    EXPECT_EQ(call.op, 27);
    EXPECT_EQ(call.key, c.lock_key);
    // Unlock is op 27 with key number -2, the lock key as its key, and no data.
    EXPECT_EQ(call.key_number, -2);
    EXPECT_EQ(call.data_length, 0);
    EXPECT_EQ(released_key, c.asks_release ? c.lock_key + "/46" : "");
    EXPECT_TRUE(proc_.TakeBoxes().empty());
  }
}

TEST_F(RecordAccessTest, HeldReleasesWaitForTheCommitAndAHeldLockFileIsNotAskedForAgain) {
  // While the run's unit of work is open: the releases of lock files wait
  // for ReleaseHeldLockFiles (each once), a lock file granted in the unit is
  // held for the next line of the same key, and a refused one is asked for
  // again.
  std::string formed = "0001";
  std::vector<std::string> asked, released;
  int16_t grant = 1;
  access_.hooks().FormKey = [&](int16_t) { return formed; };
  access_.hooks().LockOperation = [&](const std::string& key, int32_t, int32_t, const std::string&) {
    asked.push_back(key);
    return grant;
  };
  access_.hooks().UnlockOperation = [&](const std::string& key, int32_t, int32_t, const std::string&) {
    released.push_back(key);
    return int16_t{-1};
  };
  // Switched on directly here; nothing else starts a unit of work in this test.
  access_.state().HoldLockFileReleases = true;
  std::string position, found;
  for (int line = 0; line < 2; ++line) {
    fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 4});
    EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400), 0);
    fake_->script.push_back(Reply{0});
    EXPECT_EQ(access_.BtrUnlock(), 0);
  }
  formed = "0002";
  grant = 0;
  for (int line = 0; line < 2; ++line) {
    fake_->script.push_back(Reply{0, AgentRecord("0002"), "0002", 4});
    // A refused "0002" is not remembered as held, so each line asks for it again and gets 84.
    EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0002", &found, 400), 84);
    fake_->script.push_back(Reply{0});
    access_.BtrUnlock();
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"0001", "0002", "0002"}));
  EXPECT_TRUE(released.empty()) << "nothing given back before the commit";
  // The flag is cleared before the release, so the held releases go through now instead of being
  // queued again.
  access_.state().HoldLockFileReleases = false;
  access_.ReleaseHeldLockFiles();
  // Both keys are released once each, although "0002" was unlocked on two lines.
  EXPECT_EQ(released, (std::vector<std::string>{"0001", "0002"}));
  // After the commit the lock file is asked for again.
  formed = "0001";
  grant = 1;
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 4});
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400), 0);
  EXPECT_EQ(asked.back(), "0001");
  // The held set is emptied by the release, so "0001" is asked for a fourth time.
  EXPECT_EQ(asked.size(), 4u);
}

TEST_F(RecordAccessTest, NoMsgLockSilencesEveryReport) {
  state_.NoMsgLock = true;
  // Open, create and the first record call all fail, yet with NoMsgLock set no box appears.
  fake_->open_status = 12;
  fake_->create_status = 2;
  fake_->script = {Reply{2}, Reply{85}, Reply{85}, Reply{85}, Reply{85}};
  std::string position, found;
  areas_.SetRecord(1, AgentRecord("0001"));
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), 2);
  EXPECT_EQ(access_.BtrInsert(&position, 1, &found), 85);
  // Even a direct call to the report routine stays silent while the flag is set.
  access_.BtrReportStatus(1, 5, 3);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  state_.NoMsgLock = false;
  access_.BtrReportStatus(1, 5, 3);
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 5 3"});
}

TEST_F(RecordAccessTest, ReportSkipsTheExpectedStatuses) {
  // Not found (4), end of file (9), 25 and 59 are expected answers and are never reported.
  for (int16_t status : {0, 4, 9, 25, 59}) access_.BtrReportStatus(1, 5, status);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  // Each of these gives exactly one box.
  for (int16_t status : {80, 81, 84, 85, 88, 1}) access_.BtrReportStatus(1, 5, status);
  EXPECT_EQ(proc_.TakeBoxes().size(), 6u);
}

TEST_F(RecordAccessTest, FailedOpenLeavesTheFileClosedAndIsReported) {
  fake_->open_status = 12;
  EXPECT_EQ(access_.BtrOpenFile(1, 0), 12);
  // A failed open stores no position block, so the next operation tries to open again.
  EXPECT_EQ(access_.GetPosBlk(1), "");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 0 12"});
  fake_->open_status = 0;
  EXPECT_EQ(access_.BtrOpenFile(1, 0), 0);
  EXPECT_EQ(access_.GetPosBlk(1).substr(0, 4), "FILE");
  fake_->calls.clear();
  // An open file makes BtrOpenFile answer 0 without calling the component.
  EXPECT_EQ(access_.BtrOpenFile(1, 0), 0);  // already open
  EXPECT_TRUE(fake_->calls.empty());
}

TEST_F(RecordAccessTest, CreateReportsUnder14ButNotAnExistingFile) {
  fake_->create_status = 59;
  EXPECT_EQ(access_.BtrCreateFile(1, 0), 59);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  fake_->create_status = 2;
  EXPECT_EQ(access_.BtrCreateFile(1, 0), 2);
  // A failed create is reported with op 14. Status 59 is not reported.
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 14 2"});
  std::string extra_made;
  paths_.hooks().ExtraArchiveFolder = [] { return "C:\\EXTRA\\ONE"s; };
  fake_->create_status = 0;
  access_.BtrCreateFile(1, 0);
  FileInfo info;
  // The folder given by the ExtraArchiveFolder hook is made by the create.
  EXPECT_TRUE(proc_.host()->env->GetFileInfo(HostPath("C:\\EXTRA\\ONE"), &info).ok());
}

TEST_F(RecordAccessTest, ExclusiveOpenFailsWhileAnotherHolderHasTheFile) {
  // File 8 has OPEN -4, whatever mode the caller asks for.
  ASSERT_TRUE(CreateDirs(proc_.host()->env, HostPath("C:\\PROC\\ARCHIVI\\001")).ok());
  const std::string file = HostPath("C:\\PROC\\ARCHIVI\\001") + "/EXCL.DAT";
  {
    std::unique_ptr<HeldLock> holder;
    // Another holder of an exclusive lock on EXCL.DAT makes the open answer 88 before any OpenExt
    // is sent.
    ASSERT_TRUE(proc_.host()->env->TryLockFile(file, true, &holder).ok());
    EXPECT_EQ(access_.BtrOpenFile(8, 0), 88);
    EXPECT_EQ(access_.GetPosBlk(8), "");
    EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 0 88"});
    for (const auto& c : fake_->calls) EXPECT_NE(c.method, "OpenExt");
  }
  // Once the holder's scope ends, the same open goes through with key number -4.
  EXPECT_EQ(access_.BtrOpenFile(8, 0), 0);
  EXPECT_EQ(fake_->calls.back().method, "OpenExt");
  EXPECT_EQ(fake_->calls.back().key_number, -4);
  // A file that nobody has: the test passes without leaving a file behind.
  EXPECT_EQ(access_.BtrOpenFile(1, -4), 0);
  EXPECT_EQ(fake_->calls.back().key_number, -4);
  FileInfo info;
  // The exclusive check on file 1 leaves no AGENTI.DAT behind.
  EXPECT_FALSE(proc_.host()->env->GetFileInfo(HostPath("C:\\PROC\\ARCHIVI\\001") + "/AGENTI.DAT", &info).ok());
}

TEST_F(RecordAccessTest, CloseAllClosesEveryOpenFileAndClearsTheTemporaryTables) {
  std::string position, found;
  access_.BtrGetEqual(&position, 1, "0001", &found);
  current_.TabCorrente = 4;
  // With table 4 current, the same call opens a second file, so two files are open before the
  // close.
  access_.BtrGetEqual(&position, 1, "000001", &found);
  fake_->calls.clear();
  // The first close answers 0 and the second answers 3.
  fake_->script = {Reply{0}, Reply{3}};
  access_.BtrCloseAll();
  EXPECT_EQ(fake_->Methods(), (std::vector<std::string>{"Close", "Close", "DeleteFromTabTmp"}));
  for (int i = 0; i < 2; ++i) {
    const auto& c = fake_->calls[static_cast<size_t>(i)];
    EXPECT_EQ(c.op, 1);
    EXPECT_EQ(c.key, "");
    EXPECT_EQ(c.data_length, 0);
    EXPECT_EQ(c.key_number, 0);
  }
  // Byte 4 of each position block shows the two files were closed in the order they were opened.
  EXPECT_EQ(fake_->calls[0].position_block[4], 1);
  EXPECT_EQ(fake_->calls[1].position_block[4], 2);
  EXPECT_EQ(fake_->calls[2].key_number, 0);  // flag False
  EXPECT_FALSE(state_.POSBLK.AnyOpen());
  // The failed close is reported with 4 as its first number, op 1 and status 3, and the closing
  // goes on.
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 4 1 3"});
  // Nothing open: only the temporary tables.
  fake_->calls.clear();
  access_.BtrCloseAll();
  // DeleteFromTabTmp runs even when nothing is open.
  EXPECT_EQ(fake_->Methods(), std::vector<std::string>{"DeleteFromTabTmp"});
}

TEST_F(RecordAccessTest, VariableLengthTablesReadByTheFileAndWriteByTheArea) {
  current_.TabCorrente = 7;
  std::string position, found;
  // Table 7 is variable-length: the read asks for 60 bytes and the reply fills them all.
  fake_->script.push_back(Reply{0, std::string(60, 'v'), "0001", 1});
  access_.BtrGetEqual(&position, 1, "0001", &found);
  EXPECT_EQ(fake_->calls.back().data_length, 60);
  // The area keeps LEN bytes; the rest of the length read reads as blanks.
  EXPECT_EQ(areas_.GetRecord(7), std::string(50, 'v') + std::string(10, ' '));
  EXPECT_TRUE(proc_.TakeBoxes().empty());  // no length report for a variable table
  // Near reads fit what they read to LEN.
  std::string key = "0001";
  fake_->script.push_back(Reply{0, std::string(20, 'w'), "0001", 1});
  access_.BtrGetGreaterOrEqual(&position, 1, &key, &found);
  EXPECT_EQ(fake_->calls.back().data_length, 60);
  // A short near read is stored and completed with NULs up to the area's 50 bytes.
  EXPECT_EQ(areas_.GetRecord(7), std::string(20, 'w') + std::string(30, '\0'));
  // Writes take the area's length.
  areas_.SetRecord(7, std::string(24, 'x'));
  access_.BtrInsert(&position, 1, &found);
  // A write sends the area's current length, here 24, not a fixed record length.
  EXPECT_EQ(fake_->calls.back().data_length, 24);
}

TEST_F(RecordAccessTest, KeyOnlyReadsLeaveTheAreaAlone) {
  areas_.SetRecord(1, AgentRecord("0007"));
  struct Case {
    int16_t code;
    std::string method;
  } cases[] = {{55, "GetEqual"}, {59, "GetGreaterOrEqual"}, {60, "GetLessThan"}, {61, "GetLessOrEqual"}};
  for (const Case& c : cases) {
    // Data is queued only to show that a key-only read never stores it in the area.
    fake_->script.push_back(Reply{0, "ignored", "0001", 2});
    std::string found;
    int16_t status = 0;
    switch (c.code) {
      case 55: status = access_.BtrGetEqualKey(1, "01", &found); break;
      case 59: status = access_.BtrGetGreaterOrEqualKey(1, "01", &found); break;
      case 60: status = access_.BtrGetLessThanKey(1, "01", &found); break;
      default: status = access_.BtrGetLessOrEqualKey(1, "01", &found); break;
    }
    EXPECT_EQ(status, 0);
    const auto& call = fake_->calls.back();
    EXPECT_EQ(call.method, c.method);
    EXPECT_EQ(call.op, c.code);
    EXPECT_EQ(call.key, "01\0\0"s);
    // Key-only calls send no data, only the NUL-padded key.
    EXPECT_EQ(call.data_length, 0);
    EXPECT_EQ(found, "0001");
  }
  EXPECT_EQ(areas_.GetRecord(1), AgentRecord("0007"));
  fake_->script.push_back(Reply{9});
  std::string found = "old";
  // Status 9 clears found and is not reported.
  EXPECT_EQ(access_.BtrGetGreaterOrEqualKey(1, "99", &found), 9);
  EXPECT_EQ(found, "");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(RecordAccessTest, GetFirstReportsEverythingButSuccess) {
  std::string position = "keep", found = "old";
  fake_->script.push_back(Reply{9});
  // Status 9 clears found and keeps the position.
  EXPECT_EQ(access_.BtrGetFirst(&position, 1, &found), 9);
  EXPECT_EQ(found, "");
  EXPECT_EQ(position, "keep");
  fake_->script.push_back(Reply{0, AgentRecord("0001"), "0001", 3});
  EXPECT_EQ(access_.BtrGetFirst(&position, 1, &found), 0);
  EXPECT_EQ(found, "0001");
  EXPECT_EQ(position, Pos(3));
  // Get First is op 12 and reads the whole 40-byte record.
  EXPECT_EQ(fake_->calls.back().op, 12);
  EXPECT_EQ(fake_->calls.back().data_length, 40);
}

TEST_F(RecordAccessTest, SysNumArcReachesTheComponentWhenItChanges) {
  access_.SetSysNumArc("001");
  // Setting the value already in use does not call the component.
  EXPECT_EQ(fake_->sys_num_arc_sets, 0);
  access_.SetSysNumArc("005");
  EXPECT_EQ(fake_->sys_num_arc, "005");
  EXPECT_EQ(access_.GetSysNumArc(), "005");
  EXPECT_EQ(access_.GetFilePath(1), "C:\\PROC\\ARCHIVI\\005\\AGENTI.DAT");
  // File paths are built under the archive number's folder. File 2's name carries the fixture's
  // own suffix.
  EXPECT_EQ(access_.GetFilePath(2), "C:\\PROC\\ARCHIVI\\005\\ABC07_4242.DAT");
}

TEST_F(RecordAccessTest, CatalogueLoadsAndTheEndAfterAFatalMessage) {
  access_.SetPosBlk(1, "open");
  // A later load (false) grows the table of position blocks and keeps the blocks already open.
  access_.CatalogueFilesResized(12, false);  // a later load grows the table
  EXPECT_EQ(state_.POSBLK.UpperBound(), 12);
  EXPECT_EQ(access_.GetPosBlk(1), "open");
  // A first load (true) sets the new size and drops every stored block.
  access_.CatalogueFilesResized(3, true);  // a first load forgets every file
  EXPECT_EQ(state_.POSBLK.UpperBound(), 3);
  EXPECT_EQ(access_.GetPosBlk(1), "");

  bool disposed = false;
  fake_->disposed = &disposed;
  access_.SetPosBlk(1, "open");
  // Disposes of the component and clears every open block at once.
  access_.ReleaseForExit();
  EXPECT_TRUE(disposed);
  EXPECT_FALSE(component_.exists());
  EXPECT_FALSE(state_.POSBLK.AnyOpen());
  // Without a component every operation answers 20.
  std::string position, found;
  // DimPosBlk(8) resizes the position blocks. Even so, with no component every operation answers
  // kNoRecordManager.
  access_.DimPosBlk(8);
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), kNoRecordManager);
}

}  // namespace
}  // namespace zefora
