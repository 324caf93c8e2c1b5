/*
 * Tests UserStore against a real database file in a temporary folder, mostly through a fixture
 * that creates a fresh store with the access code "123456" before each test. The tests cover
 * refusing to replace or open a wrong file, keeping the access code only as a hash, user and
 * program round trips, grants and administrator rights, attribute fallback from a user's own value
 * to the shared one, and two connections on one file seeing each other's writes.
 */
#include "user_store.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

class UserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Every TEST_F starts from this store and code, so later tests compare against "123456" and
    // build on an empty user and program list.
    ASSERT_TRUE(UserStore::Create(dir_.path(), "123456", &store_).ok());
  }

  // Fills every field with fixed values, so uniqueness tests only need to vary the code and the
  // id.
  StoredProgram Program(const std::string& code, int32_t id) {
    StoredProgram p;
    p.code = code;
    p.id = id;
    p.name = "Certificazione Unica";
    p.drive = "C:";
    p.archive_drive = "D:";
    p.key_drive = "E:";
    p.complete_path = "\\NARO-STD\\2023\\CU-2023";
    p.key = "CER";
    p.year = "2023";
    p.flag_program = 3;
    return p;
  }

  TempDir dir_;
  std::unique_ptr<UserStore> store_;
};

TEST_F(UserStoreTest, CreateNeverReplacesAStore) {
  std::unique_ptr<UserStore> again;
  // A second Create on the same folder must fail and leave the first store, with its code,
  // untouched.
  EXPECT_TRUE(UserStore::Create(dir_.path(), "654321", &again).IsAlreadyExists());
  // The first code still holds.
  std::unique_ptr<UserStore> opened;
  ASSERT_TRUE(UserStore::Open(dir_.path(), &opened).ok());
  EXPECT_TRUE(opened->CheckAccessCode("123456"));
  EXPECT_FALSE(opened->CheckAccessCode("654321"));
}

TEST_F(UserStoreTest, AccessCodeIsKeptOnlyAsAHash) {
  // Closes the fixture's connection before the raw file bytes are read.
  store_.reset();
  std::string bytes;
  ASSERT_TRUE(Env::Default()->ReadFile(UserStore::PathIn(dir_.path()), &bytes).ok());
  // The plain code must not appear anywhere in the file's bytes.
  EXPECT_EQ(bytes.find("123456"), std::string::npos);

  std::unique_ptr<UserStore> opened;
  ASSERT_TRUE(UserStore::Open(dir_.path(), &opened).ok());
  EXPECT_TRUE(opened->CheckAccessCode("123456"));
  // Empty, one digit short, one digit long, a trailing space and a different six digits must all
  // be refused, so only an exact match passes.
  for (const char* wrong : {"", "12345", "1234567", "123456 ", "000000"}) {
    EXPECT_FALSE(opened->CheckAccessCode(wrong)) << wrong;
  }
  ASSERT_TRUE(opened->SetAccessCode("999999").ok());
  EXPECT_TRUE(opened->CheckAccessCode("999999"));
  EXPECT_FALSE(opened->CheckAccessCode("123456"));
  // An empty code is refused here just as Create refuses it.
  EXPECT_FALSE(opened->SetAccessCode("").ok());
}

// Plain TEST with no fixture, so the folder starts with no store in it.
TEST(UserStoreOpenTest, MissingForeignAndDamagedStoresAreRefusedClearly) {
  TempDir dir;
  std::unique_ptr<UserStore> store;
  Status s = UserStore::Open(dir.path(), &store);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  // A failed Open leaves the output pointer null.
  EXPECT_EQ(store, nullptr);

  // Text in place of a database.
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(UserStore::PathIn(dir.path()), std::string(4096, 'x')).ok());
  s = UserStore::Open(dir.path(), &store);
  // A 4096-byte text file must give kInvalid, and the message must name the store file.
  EXPECT_EQ(s.code(), Status::Code::kInvalid) << s.ToString();
  EXPECT_NE(s.message().find(UserStore::kFileName), std::string::npos) << s.message();

  // A store cut short: its header promises pages that are not there.
  TempDir dir2;
  {
    // The inner scope closes this store before its file is read back.
    std::unique_ptr<UserStore> good;
    ASSERT_TRUE(UserStore::Create(dir2.path(), "123456", &good).ok());
    ASSERT_TRUE(good->AddUser({1, "Rossi", "MR", true}).ok());
  }
  std::string bytes;
  ASSERT_TRUE(Env::Default()->ReadFile(UserStore::PathIn(dir2.path()), &bytes).ok());
  ASSERT_GT(bytes.size(), 4096u);
  // Keeps the first 100 bytes and overwrites the rest with one filler byte, so the length stays
  // the same; only failure and a null store are required, not a particular code.
  std::string damaged = bytes.substr(0, 100) + std::string(bytes.size() - 100, '\x5a');
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(UserStore::PathIn(dir2.path()), damaged).ok());
  s = UserStore::Open(dir2.path(), &store);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(store, nullptr);
}

TEST_F(UserStoreTest, UsersRoundTripWithCp1252Texts) {
  // This name has a byte outside ASCII, which must come back unchanged.
  ASSERT_TRUE(store_->AddUser({7, "Nicol\xE0 Bianchi", "NB", false}).ok());
  ASSERT_TRUE(store_->AddUser({2, "Admin", "", true}).ok());
  EXPECT_TRUE(store_->AddUser({7, "Other", "", false}).IsAlreadyExists());
  // Number 0 is below 1 and must be refused.
  EXPECT_FALSE(store_->AddUser({0, "Zero", "", false}).ok());

  std::optional<StoredUser> u;
  ASSERT_TRUE(store_->FindUser(7, &u).ok());
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->name, "Nicol\xE0 Bianchi");
  EXPECT_EQ(u->alias, "NB");
  EXPECT_FALSE(u->administrator);
  // A missing user is OK with an empty optional, not an error.
  ASSERT_TRUE(store_->FindUser(99, &u).ok());
  EXPECT_FALSE(u.has_value());

  std::vector<StoredUser> all;
  ASSERT_TRUE(store_->ListUsers(&all).ok());
  ASSERT_EQ(all.size(), 2u);
  // ListUsers orders by number: user 2 comes first although it was added second.
  EXPECT_EQ(all[0].number, 2);
  EXPECT_EQ(all[1].number, 7);

  ASSERT_TRUE(store_->UpdateUser({7, "Nicol\xE0", "N", true}).ok());
  ASSERT_TRUE(store_->FindUser(7, &u).ok());
  EXPECT_TRUE(u->administrator);
  EXPECT_TRUE(store_->UpdateUser({8, "x", "", false}).IsNotFound());
  ASSERT_TRUE(store_->RemoveUser(7).ok());
  // A second removal of the same user gives NotFound.
  EXPECT_TRUE(store_->RemoveUser(7).IsNotFound());
}

TEST_F(UserStoreTest, ProgramsGrantsAndAdministrators) {
  ASSERT_TRUE(store_->AddProgram(Program("CER2023", 46)).ok());
  ASSERT_TRUE(store_->AddProgram(Program("BDU", 16)).ok());
  // Codes that differ only in case count as duplicates.
  EXPECT_TRUE(store_->AddProgram(Program("cer2023", 99)).IsAlreadyExists());  // codes ignore case
  EXPECT_TRUE(store_->AddProgram(Program("OTHER", 46)).IsAlreadyExists());    // ids are unique
  ASSERT_TRUE(store_->AddUser({1, "Admin", "", true}).ok());
  ASSERT_TRUE(store_->AddUser({2, "Clerk", "", false}).ok());

  std::optional<StoredProgram> p;
  // Lookup ignores case, but the code comes back as it was stored.
  ASSERT_TRUE(store_->FindProgram("cer2023", &p).ok());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->code, "CER2023");
  EXPECT_EQ(p->id, 46);
  EXPECT_EQ(p->archive_drive, "D:");
  EXPECT_EQ(p->key_drive, "E:");
  EXPECT_EQ(p->complete_path, "\\NARO-STD\\2023\\CU-2023");
  EXPECT_EQ(p->flag_program, 3);

  std::vector<StoredProgram> list;
  ASSERT_TRUE(store_->ProgramsOfUser(1, &list).ok());
  // The administrator gets both programs without any grant.
  EXPECT_EQ(list.size(), 2u) << "an administrator may run every program";
  ASSERT_TRUE(store_->ProgramsOfUser(2, &list).ok());
  EXPECT_TRUE(list.empty());
  ASSERT_TRUE(store_->GrantProgram(2, "cer2023").ok());
  // A repeated grant with a different case is no error and adds no second entry, so the list below
  // has size 1.
  ASSERT_TRUE(store_->GrantProgram(2, "CER2023").ok());  // repeated grant
  ASSERT_TRUE(store_->ProgramsOfUser(2, &list).ok());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, "CER2023");
  // An unknown user lists no programs, yet granting to that user fails with NotFound.
  ASSERT_TRUE(store_->ProgramsOfUser(42, &list).ok());
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(store_->GrantProgram(42, "CER2023").IsNotFound());
  EXPECT_TRUE(store_->GrantProgram(2, "NOPE").IsNotFound());

  ASSERT_TRUE(store_->RemoveProgram("CER2023").ok());
  ASSERT_TRUE(store_->ProgramsOfUser(2, &list).ok());
  // Removing the program must also remove user 2's grant.
  EXPECT_TRUE(list.empty()) << "grants go with their program";
}

TEST_F(UserStoreTest, AttributesPerUserFallBackToShared) {
  StoredValue shared;
  shared.text = "001";
  // User 0 holds the value shared by every user.
  ASSERT_TRUE(store_->SetAttribute("CER2023", 0, "FileLav", shared).ok());
  StoredValue own;
  own.text = "005";
  ASSERT_TRUE(store_->SetAttribute("CER2023", 7, "FileLav", own).ok());
  StoredValue number;
  number.is_integer = true;
  number.integer = -12;
  // The name "12" is a text; the value is the integer -12.
  ASSERT_TRUE(store_->SetAttribute("CER2023", 7, "12", number).ok());

  std::optional<StoredValue> v;
  // User 7's own value wins over the shared one, and the program code matches without regard to
  // case.
  ASSERT_TRUE(store_->GetAttribute("cer2023", 7, "FileLav", &v).ok());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->text, "005");
  // User 3 has no value of its own and falls back to the shared "001".
  ASSERT_TRUE(store_->GetAttribute("CER2023", 3, "FileLav", &v).ok());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->text, "001");
  ASSERT_TRUE(store_->GetAttribute("CER2023", 7, "12", &v).ok());
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->is_integer);
  EXPECT_EQ(v->integer, -12);
  ASSERT_TRUE(store_->GetAttribute("CER2023", 7, "Missing", &v).ok());
  EXPECT_FALSE(v.has_value());

  // Replacing keeps one value.
  own.text = "006";
  ASSERT_TRUE(store_->SetAttribute("CER2023", 7, "FileLav", own).ok());
  std::vector<StoredAttribute> all;
  ASSERT_TRUE(store_->ListAttributes("CER2023", &all).ok());
  // Three attributes: the shared FileLav, user 7's FileLav and user 7's "12"; replacing a value
  // did not add a fourth.
  EXPECT_EQ(all.size(), 3u);
  ASSERT_TRUE(store_->ListAttributes("OTHER", &all).ok());
  EXPECT_TRUE(all.empty());
}

TEST_F(UserStoreTest, TwoConnectionsSeeEachOthersWrites) {
  std::unique_ptr<UserStore> second;
  ASSERT_TRUE(UserStore::Open(dir_.path(), &second).ok());
  ASSERT_TRUE(store_->AddUser({3, "Verdi", "GV", false}).ok());
  std::optional<StoredUser> u;
  // The second connection sees a write made through the first without reopening.
  ASSERT_TRUE(second->FindUser(3, &u).ok());
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->name, "Verdi");
}

}  // namespace
}  // namespace zefora
