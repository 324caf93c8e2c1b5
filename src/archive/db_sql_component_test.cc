/*
 * Checks DbSqlComponent against the fixture's fake component. Every mapped operation code must
 * reach its method with the caller's code, key length, key number and data length, and with ILIN
 * set except for Close. Unmapped codes must touch nothing, and every call must degrade when there
 * is no component. Further tests check how PartialNameDB picks its suffix, that InitDbSqlComponent
 * runs its steps in order only once, and that a component that cannot be made is reported.
 */
#include "archive/db_sql_component.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/record_access_fixture.h"

namespace zefora {
namespace {

using namespace std::string_literals;

class DbSqlComponentTest : public RecordAccessFixture {};

TEST_F(DbSqlComponentTest, OperationCodesReachTheirMethods) {
  struct Case {
    int16_t code;
    const char* method;
  } cases[] = {{1, "Close"},       {2, "Insert"},        {3, "Update"},         {4, "Delete"},
               {5, "GetEqual"},    {55, "GetEqual"},     {405, "GetEqual"},     {6, "GetNext"},
               {56, "GetNext"},    {7, "GetPrevious"},   {57, "GetPrevious"},   {8, "GetGreater"},
               {58, "GetGreater"}, {9, "GetGreaterOrEqual"}, {50, "GetGreaterOrEqual"},
               {59, "GetGreaterOrEqual"}, {409, "GetGreaterOrEqual"}, {10, "GetLessThan"},
               {60, "GetLessThan"}, {11, "GetLessOrEqual"}, {61, "GetLessOrEqual"}, {12, "GetFirst"},
               {62, "GetFirst"},   {13, "GetLast"},      {63, "GetLast"},       {22, "GetPosition"},
               {23, "GetDirect"},  {423, "GetDirect"},   {27, "Unlock"},        {36, "GetNextExt"},
               {86, "GetNextExt"}, {40, "InsertExt"}};
  // 26 differs from the 0 written before each call, so the ILIN check tells a set value from an
  // untouched one.
  current_.TabCorrente = 26;
  for (const Case& c : cases) {
    fake_->ilin = 0;
    std::string block = "pb", data = "data", key = "key12";
    int32_t length = 4;
    // The scripted status 7 is what MyBtrCall must hand back, proving the answer comes from the
    // fake and not from the dispatcher.
    fake_->script.push_back(FakeRecmanComponent::Reply{7});
    EXPECT_EQ(component_.MyBtrCall(c.code, &block, &data, &length, &key, 3), 7) << c.code;
    const auto& call = fake_->calls.back();
    EXPECT_EQ(call.method, c.method) << c.code;
    EXPECT_EQ(call.op, c.code);
    // Five is the size of "key12", kept apart from key number 3 so a mix-up between the two fails.
    EXPECT_EQ(call.key_length, 5);
    EXPECT_EQ(call.key_number, 3);
    EXPECT_EQ(call.data_length, 4);
    // ILIN is the current table, except for Close.
    EXPECT_EQ(call.ilin, c.code == 1 ? 0 : 26) << c.code;
  }
}

TEST_F(DbSqlComponentTest, UnknownCodesCallNothingAndChangeNothing) {
  // Codes next to mapped ones, biases without a base method and a negative code must all fall to
  // the default branch.
  for (int16_t code : {0, 14, 15, 24, 28, 64, 100, 400, 427, -1}) {
    std::string block = "pb", data = "data", key = "key";
    int32_t length = 4;
    EXPECT_EQ(component_.MyBtrCall(code, &block, &data, &length, &key, 0), 0) << code;
    EXPECT_EQ(block + data + key, "pbdatakey");
    EXPECT_EQ(length, 4);
  }
  // Methods() staying empty shows that no record method ran for any of these codes.
  EXPECT_TRUE(fake_->Methods().empty());
}

TEST_F(DbSqlComponentTest, WithoutAComponentEveryCallAnswers20) {
  // Dropping the fixture's component puts every method on its no-component path.
  component_.DisposeDbSqlComponent();
  std::string block, data, key;
  int32_t length = 0;
  EXPECT_EQ(component_.MyBtrCall(5, &block, &data, &length, &key, 0), kNoRecordManager);
  EXPECT_EQ(component_.OpenExt(1, 0, &block), kNoRecordManager);
  EXPECT_EQ(component_.CreateExt(1, 0, &block), kNoRecordManager);
  EXPECT_EQ(component_.TextERRORSQL(), "");
  // Both calls must simply return when there is no component.
  component_.ClearTmpTables(false);  // nothing to clear
  component_.SetSysNumArc("002");
}

TEST_F(DbSqlComponentTest, PartialNameDB) {
  EXPECT_EQ(DbSqlComponent::PartialNameDB({}, ""), "vqstudio");
  EXPECT_EQ(DbSqlComponent::PartialNameDB({}, "WS1"), "vqstudio-WS1");
  // With DbUnico the studio code wins over the workspace; without it the studio code is ignored.
  EXPECT_EQ(DbSqlComponent::PartialNameDB({true, "ST01"}, "WS1"), "vqstudio-ST01");
  EXPECT_EQ(DbSqlComponent::PartialNameDB({false, "ST01"}, ""), "vqstudio");
}

TEST_F(DbSqlComponentTest, InitCreatesTheFoldersAndTheComponentOnce) {
  // Init returns at once while a component exists, so the fixture's component is dropped first.
  component_.DisposeDbSqlComponent();
  int created = 0;
  FakeRecmanComponent* made = nullptr;
  std::vector<std::string> steps;
  auto& hooks = component_.hooks();
  hooks.CreateComponent = [&]() -> std::unique_ptr<RecmanComponent> {
    ++created;
    steps.push_back("create");
    auto fake = std::make_unique<FakeRecmanComponent>();
    made = fake.get();
    return fake;
  };
  hooks.DatabaseAccess = [&] {
    steps.push_back("database");
    return DatabaseNaming{false, "ST"};
  };
  hooks.WorkspaceName = [] { return "WS"s; };
  hooks.RootFolder = [] { return "C:\\NARO-STD\\"s; };
  hooks.BeginTiming = [&] { steps.push_back("begin"); };
  hooks.EndTiming = [&](const std::string& text) { steps.push_back(text); };
  state_.SysNumArc = "003";

  component_.InitDbSqlComponent();
  // The second call must neither create again nor add steps, which the created count and the step
  // count check.
  component_.InitDbSqlComponent();
  EXPECT_EQ(created, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->partial_name_db, "vqstudio-WS");
  EXPECT_EQ(made->sys_num_arc, "003");
  EXPECT_EQ(made->sys_user_number, 7);
  EXPECT_EQ(made->sys_process_id, kPid);
  // The procedure folder, with the current drive when the working folder
  // lies on one (the test runs outside every drive).
  EXPECT_EQ(made->path_programma, "\\PROC");
  ASSERT_EQ(made->calls.size(), 1u);
  EXPECT_EQ(made->calls[0].method, "Initialize");
  EXPECT_EQ(made->calls[0].position_block, "C:\\NARO-STD\\");  // root folder
  EXPECT_EQ(made->calls[0].data, "CER");
  EXPECT_EQ(made->calls[0].key, "IMP");
  // Four steps: timing opens, the component is made, the database naming is asked for, and timing
  // closes with the executable name.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], "begin");
  EXPECT_EQ(steps[1], "create");
  EXPECT_EQ(steps[2], "database");
  EXPECT_EQ(steps[3].rfind("Caricamento del componente DB Sql -> ", 0), 0u);
  // The executable name is the test binary's file name.
  EXPECT_NE(steps[3].find("zefora_archive_tests"), std::string::npos);
  FileInfo info;
  // The archive folders under the procedure folder must exist, the first named after SysNumArc
  // 003.
  for (const char* folder : {"C:\\PROC\\ARCHIVI\\003", "C:\\PROC\\ARCHIVI\\LOG", "C:\\PROC\\ARCHIVI\\CFG"}) {
    EXPECT_TRUE(proc_.host()->env->GetFileInfo(HostPath(folder), &info).ok()) << folder;
  }
}

TEST_F(DbSqlComponentTest, AComponentThatCannotBeCreatedIsShownOnce) {
  component_.DisposeDbSqlComponent();
  // With no registry CreateComponent fails with NotFound and shows its box.
  component_.InitDbSqlComponent();  // no registry in this host
  EXPECT_FALSE(component_.exists());
  ASSERT_EQ(proc_.boxes().size(), 1u);
  // 16 is the style CreateComponent passes: OK with the error icon.
  EXPECT_EQ(proc_.boxes()[0].style, 16);
  // The text names the component's program identifier.
  EXPECT_NE(proc_.boxes()[0].text.find("Qex.Framework.Base.Serv_InteropDBSql_v2.clsBtrv"), std::string::npos);
}

TEST_F(DbSqlComponentTest, ClearAndDispose) {
  bool disposed = false;
  fake_->disposed = &disposed;
  component_.ClearTmpTables(true);
  EXPECT_EQ(fake_->calls.back().method, "DeleteFromTabTmp");
  // The fake records the true flag as -1 in key_number.
  EXPECT_EQ(fake_->calls.back().key_number, -1);
  component_.DisposeDbSqlComponent();
  EXPECT_TRUE(disposed);
  EXPECT_FALSE(component_.exists());
  // The component is already gone, so Dispose is not called again.
  component_.DisposeDbSqlComponent();  // a second time: nothing
}

}  // namespace
}  // namespace zefora
