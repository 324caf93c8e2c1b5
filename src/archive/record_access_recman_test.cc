// The record access through the real record-manager component (the shared
// library of components/recman, embedded SQLite storage) in a temporary
// installation. Skipped when the library has not been built.
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/record_access.h"
#include "archive/record_access_fixture.h"
#include "platform/component_loader.h"
#include "platform/registry.h"

namespace zefora {
namespace {

using namespace std::string_literals;

constexpr char kLibrary[] = ZEFORA_BINARY_DIR "/components/recman/libzefora_recman.so";

class RecordAccessRecmanTest : public RecordAccessFixture {
 protected:
  void SetUp() override {
    FileInfo info;
    if (!Env::Default()->GetFileInfo(kLibrary, &info).ok()) {
      GTEST_SKIP() << "record-manager library not built: " << kLibrary;
    }
    registry_ = std::make_unique<Registry>(proc_.host()->env, Registry::FileInPrefix(proc_.host()->drives->prefix()));
    ASSERT_TRUE(RegisterComponent(registry_.get(), kRecmanProgId, kLibrary).ok());
    proc_.host()->registry = registry_.get();
    component_.DisposeDbSqlComponent();  // the fake goes: the real one is made by the init
    fake_ = nullptr;
    root_ = HostPath("C:\\");
    component_.hooks().RootFolder = [this] { return root_; };
    component_.InitDbSqlComponent();
    ASSERT_TRUE(component_.exists()) << (proc_.boxes().empty() ? "" : proc_.boxes()[0].text);
    // The component resolves Windows paths through the default prefix; give
    // it the procedure folder as a host path.
    component_.component()->SetPathProgramma(HostPath("C:\\PROC"));
    access_.hooks().FormKey = [this](int16_t k) {
      return k == 1 ? areas_.GetRecordPart(current_.TabCorrente, 2, 4) : ""s;
    };
  }

  void TearDown() override {
    if (component_.exists()) {
      access_.BtrCloseAll();
      component_.DisposeDbSqlComponent();
    }
  }

  // A second record manager on the same archives: another program.
  std::unique_ptr<RecmanComponent> OtherProgram() {
    void* object = nullptr;
    EXPECT_TRUE(ComponentLoader(proc_.host()->env, registry_.get()).Create(kRecmanProgId, &object).ok());
    std::unique_ptr<RecmanComponent> other(static_cast<RecmanComponent*>(object));
    RecmanComponent* mine = component_.component();
    other->SetPartialNameDB(mine->PartialNameDB());
    other->SetSys_NumArc(mine->Sys_NumArc());
    other->SetSys_UserNumber(8);
    other->SetSys_ProcessId(4343);
    other->SetPathProgramma(mine->PathProgramma());
    other->Initialize(root_, "CER", "IMP");
    return other;
  }

  // A record of table 1: "I", the code at 2-5, key 2 at 6-13, text after.
  // Keys 2 and 3 are unique too: they default to values of the code's own.
  static std::string Agent(const std::string& code, const std::string& key2 = "") {
    std::string r = "I" + code + (key2.empty() ? "k" + code + "XYZ" : key2) + code.substr(2) + "\x01\x02\x03\x04" + "20230101" + "NOTE";
    r.resize(40, ' ');
    return r;
  }

  int16_t Insert(const std::string& record, std::string* position = nullptr) {
    current_.TabCorrente = 1;
    areas_.SetRecord(1, record);
    std::string pos, found;
    int16_t status = access_.BtrInsert(&pos, 1, &found);
    if (position != nullptr) *position = pos;
    return status;
  }

  std::unique_ptr<Registry> registry_;
  std::string root_;
};

TEST_F(RecordAccessRecmanTest, InsertedRecordsAreReadByKeyAndByPosition) {
  std::string position;
  ASSERT_EQ(Insert(Agent("0001"), &position), 0);
  ASSERT_EQ(position.size(), 4u);
  areas_.ClearArea(1);
  std::string read_position, found;
  EXPECT_EQ(access_.BtrGetEqual(&read_position, 1, "0001", &found), 0);
  EXPECT_EQ(found, "0001");
  EXPECT_EQ(read_position, position);
  EXPECT_EQ(areas_.GetRecord(1), Agent("0001"));
  areas_.ClearArea(1);
  EXPECT_EQ(access_.BtrGetDirect(position, 1, &found), 0);
  EXPECT_EQ(found, "0001");
  EXPECT_EQ(areas_.GetRecord(1), Agent("0001"));
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(RecordAccessRecmanTest, InsertBlanksTextFieldsButKeepsBinaryOnes) {
  std::string record = "I0002" + std::string(35, '\0');
  ASSERT_EQ(Insert(record), 0);
  std::string position, found;
  ASSERT_EQ(access_.BtrGetEqual(&position, 1, "0002", &found), 0);
  EXPECT_EQ(areas_.GetRecord(1), "I0002" + std::string(8, ' ') + std::string(6, '\0') + std::string(21, ' '));
}

TEST_F(RecordAccessRecmanTest, KeyOrderStatusesAndDuplicates) {
  for (const char* code : {"0010", "0001", "0002"}) ASSERT_EQ(Insert(Agent(code)), 0);
  std::string position, found, key;
  EXPECT_EQ(access_.BtrGetFirst(&position, 1, &found), 0);
  EXPECT_EQ(found, "0001");
  key = "0002";
  EXPECT_EQ(access_.BtrGetGreaterOrEqual(&position, 1, &key, &found), 0);
  EXPECT_EQ(found, "0002");
  key = "001";  // padded with NULs: before "0010"
  EXPECT_EQ(access_.BtrGetGreaterOrEqual(&position, 1, &key, &found), 0);
  EXPECT_EQ(found, "0010");
  key = "0010";
  EXPECT_EQ(access_.BtrGetLessThan(&position, 1, &key, &found), 0);
  EXPECT_EQ(found, "0002");
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "9999", &found), 4);
  EXPECT_EQ(found, "");
  key = "9999";
  EXPECT_EQ(access_.BtrGetGreaterOrEqual(&position, 1, &key, &found), 9);
  EXPECT_EQ(access_.BtrGetLessOrEqualKey(1, "0005", &found), 0);
  EXPECT_EQ(found, "0002");
  EXPECT_TRUE(proc_.TakeBoxes().empty());

  EXPECT_EQ(Insert(Agent("0002")), 5);
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 2 5"});
}

TEST_F(RecordAccessRecmanTest, CaseInsensitiveSegmentsFindAndReturnUpperCase) {
  ASSERT_EQ(Insert(Agent("0001", "rossiABC")), 0);
  std::string position, found;
  EXPECT_EQ(access_.BtrGetEqual(&position, 2, "ROSSIABC", &found), 0);
  EXPECT_EQ(found, "ROSSIABC");
  EXPECT_EQ(access_.BtrGetEqual(&position, 2, "ROSSIabc", &found), 4);  // the second segment keeps its case
}

TEST_F(RecordAccessRecmanTest, UpdateAfterAConflictKeepsWhatAnotherProcessWroteMeanwhile) {
  std::string position;
  ASSERT_EQ(Insert(Agent("0001")), 0);
  std::string found;
  ASSERT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), 0);
  const std::string base = areas_.GetRecord(1);

  // Another process changes the note (positions 28-31) after we read the
  // record.
  pid_t child = fork();
  if (child == 0) {
    auto other = OtherProgram();
    std::string block(128, ' '), data(40, '\0'), key = "0001";
    int32_t length = 40;
    int code = other->MyBtrCall_OpenExt(1, 0, block) != 0 ? 2 : 0;
    other->SetILIN(1);
    if (code == 0 && other->MyBtrCall_GetEqual(5, block, data, length, key, 4, 0) != 0) code = 3;
    data.replace(27, 4, "OTHR");
    if (code == 0 && other->MyBtrCall_Update(3, block, data, length, key, 4, 0) != 0) code = 4;
    other->Dispose();
    _exit(code);
  }
  ASSERT_GT(child, 0);
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;

  // Our change is to the key 2 field (positions 6-13). A plain update is
  // refused: the record changed since we read it.
  std::string mine = Agent("0001", "mineeXYZ"), block1 = access_.GetPosBlk(1), key1 = "    ";
  int32_t length1 = 40;
  EXPECT_EQ(component_.MyBtrCall(3, &block1, &mine, &length1, &key1, 0), 80);
  // BtrUpdate reads it again by position, puts our change on it and goes
  // through: both changes are kept.
  areas_.SetRecord(1, Agent("0001", "mineeXYZ"));
  EXPECT_EQ(access_.BtrUpdate(&position, 1, &found, &base), 0);
  EXPECT_EQ(found, "0001");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  std::string expected = Agent("0001", "mineeXYZ");
  expected.replace(27, 4, "OTHR");
  EXPECT_EQ(areas_.GetRecord(1), expected);
  areas_.ClearArea(1);
  ASSERT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), 0);
  EXPECT_EQ(areas_.GetRecord(1), expected);
}

TEST_F(RecordAccessRecmanTest, LockingReadHoldsTheRecordUntilUnlock) {
  ASSERT_EQ(Insert(Agent("0001")), 0);
  std::string position, found;
  ASSERT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400), 0);

  auto other = OtherProgram();
  std::string block(128, ' '), data(40, '\0'), key = "0001";
  int32_t length = 40;
  ASSERT_EQ(other->MyBtrCall_OpenExt(1, 0, block), 0);
  EXPECT_EQ(other->MyBtrCall_GetEqual(405, block, data, length, key, 4, 0), 84);

  EXPECT_EQ(access_.BtrUnlock(), 0);
  EXPECT_EQ(other->MyBtrCall_GetEqual(405, block, data, length, key, 4, 0), 0);
  // Now we are the ones refused, and told so.
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found, 400), 84);
  EXPECT_EQ(found, "");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90016 1 405 84"});
  other->Dispose();
}

TEST_F(RecordAccessRecmanTest, CloseAllClosesAndDropsThisProcessTemporaryFiles) {
  current_.TabCorrente = 4;
  areas_.SetRecord(4, "TMP001" + std::string(24, 'x'));
  std::string position, found;
  ASSERT_EQ(access_.BtrInsert(&position, 1, &found), 0);
  EXPECT_EQ(found, "TMP001");
  ASSERT_EQ(Insert(Agent("0001")), 0);
  EXPECT_TRUE(state_.POSBLK.AnyOpen());

  access_.BtrCloseAll();
  EXPECT_FALSE(state_.POSBLK.AnyOpen());
  // Archive files keep their records; the temporary file starts empty again.
  current_.TabCorrente = 1;
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "0001", &found), 0);
  current_.TabCorrente = 4;
  EXPECT_EQ(access_.BtrGetEqual(&position, 1, "TMP001", &found), 4);
  // Table 4 has a field of a type that no write expects.
  for (const std::string& box : proc_.TakeBoxes()) EXPECT_EQ(box, "90055");
}

}  // namespace
}  // namespace zefora
