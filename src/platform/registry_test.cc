/*
 * Tests Registry against a real registry.ini in a fresh temporary prefix per test. Values go in
 * through SetString and SetDword, come back through Query, and Raw reads the whole file so a test
 * can compare its exact text. The tests cover round trips with case-blind lookup, lenient reading
 * of a hand-edited file kept intact on write, refused inputs and a read-only file, the file's
 * mode, and two processes writing at once.
 */
#include "platform/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

constexpr char kRootPath[] = "SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\RootPath";

class RegistryTest : public ::testing::Test {
 protected:
  // Every path below is built from the temporary folder, so a failed mkdtemp (empty path) stops
  // the test here.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
  // return void.
  std::string Raw() {
    std::string contents;
    EXPECT_TRUE(env_->ReadFile(reg_.file_path(), &contents).ok());
    return contents;
  }
  // Folds absence and the dword type into markers so one string comparison tells them apart from
  // any text, including the empty string.
  std::string QueryString(const std::string& key, const std::string& name) {
    std::optional<RegistryValue> v = reg_.Query(key, name);
    if (!v) return "<missing>";
    if (v->type != RegistryValue::Type::kString) return "<dword>";
    return v->text;
  }

  Env* env_ = Env::Default();
  TempDir dir_;
  // Declared after dir_, so dir_ is already built when its path is used here.
  Registry reg_{env_, Registry::FileInPrefix(dir_.path())};
};

TEST_F(RegistryTest, StringsAndDwordsRoundTrip) {
  // Nothing has been written yet, so there is no file, no value and no key.
  EXPECT_FALSE(reg_.Query(kRootPath, "C:").has_value());  // no file yet
  EXPECT_FALSE(reg_.KeyExists("SOFTWARE"));

  ASSERT_TRUE(reg_.SetString(kRootPath, "C:", "NARO-STD").ok());
  ASSERT_TRUE(reg_.SetDword("SOFTWARE\\Acme", "Count", 42).ok());
  // The empty name is the key's default value, which the file stores as "@".
  ASSERT_TRUE(reg_.SetString("SOFTWARE\\Acme", "", "default value").ok());
  // Sections appear in the order they were first written, lines end in CRLF, and 42 becomes the
  // eight hex digits 0000002a.
  EXPECT_EQ(Raw(),
            "[SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\RootPath]\r\n"
            "C:=NARO-STD\r\n"
            "[SOFTWARE\\Acme]\r\n"
            "Count=dword:0000002a\r\n"
            "@=default value\r\n");

  // Texts that must be quoted or could be misread: empty, surrounding blanks, already quoted,
  // dword-like, bytes outside ASCII, section and equals characters, and a long value.
  const std::string tricky[] = {"", "  blanks around  ", "\"quoted\"", "dword:00000001", "citt\xE0 \x80",
                                "a=b;c[d]", std::string(2000, 'x')};
  for (const std::string& text : tricky) {
    ASSERT_TRUE(reg_.SetString("SOFTWARE\\Acme", "Text", text).ok());
    // Key path and name are looked up in a different case from the one they were written in.
    EXPECT_EQ(QueryString("software\\ACME", "TEXT"), text);
  }

  // Surrounding backslashes are dropped and case is ignored, so this finds the "SOFTWARE\\Acme"
  // key.
  std::optional<RegistryValue> count = reg_.Query("\\Software\\acme\\", "count");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->type, RegistryValue::Type::kDword);
  EXPECT_EQ(count->dword, 42u);
  // The top of the 32-bit range, ffffffff, round-trips.
  ASSERT_TRUE(reg_.SetDword("SOFTWARE\\Acme", "Count", 0xFFFFFFFFu).ok());
  EXPECT_EQ(reg_.Query("SOFTWARE\\Acme", "Count")->dword, 0xFFFFFFFFu);
  // The default value survives the later writes to the same key.
  EXPECT_EQ(QueryString("SOFTWARE\\Acme", ""), "default value");

  EXPECT_TRUE(reg_.KeyExists("software\\acme"));
  EXPECT_TRUE(reg_.KeyExists("SOFTWARE"));  // a parent key exists too
  // A string prefix of a key path is not a key: only whole path components count.
  EXPECT_FALSE(reg_.KeyExists("SOFTWARE\\Ac"));
  EXPECT_EQ(QueryString("SOFTWARE\\Acme", "Missing"), "<missing>");
  EXPECT_EQ(QueryString("SOFTWARE\\Other", "Count"), "<missing>");
}

TEST_F(RegistryTest, HandEditedFileIsReadLenientlyAndKeptOnWrite) {
  // LF line ends, junk before the first section, blanks around name and value, a line with no
  // equals sign, a bad dword before a good duplicate, nine hex digits, upper-case DWORD and an
  // unterminated section header.
  const std::string hand_edited =
      "garbage before any key\n"
      "[SOFTWARE\\Acme]\n"
      "  Path =  C:\\Acme  \n"
      "this line has no equals sign\n"
      "Bad=dword:xyz\n"
      "Bad=dword:000000ff\n"
      "Long=dword:123456789\n"
      "Upper=DWORD:0000000A\n"
      "[unterminated section\n"
      "Late=1\n"
      "\n"
      "[Other]\n"
      "x=y\n";
  ASSERT_TRUE(env_->WriteFileAtomic(reg_.file_path(), hand_edited).ok());

  // Blanks around the name and the value are trimmed.
  EXPECT_EQ(QueryString("SOFTWARE\\Acme", "path"), "C:\\Acme");
  ASSERT_TRUE(reg_.Query("SOFTWARE\\Acme", "Bad").has_value());
  EXPECT_EQ(reg_.Query("SOFTWARE\\Acme", "Bad")->dword, 255u);  // the malformed line is skipped
  // Nine hex digits do not fit 32 bits, so the value is not found at all.
  EXPECT_FALSE(reg_.Query("SOFTWARE\\Acme", "Long").has_value());
  // The prefix is matched without case; 0000000A gives 10.
  EXPECT_EQ(reg_.Query("SOFTWARE\\Acme", "Upper")->dword, 10u);
  // The unterminated header line is skipped, so Late still belongs to SOFTWARE\\Acme.
  EXPECT_EQ(QueryString("SOFTWARE\\Acme", "Late"), "1");

  ASSERT_TRUE(reg_.SetString("SOFTWARE\\Acme", "Path", "D:\\New").ok());
  ASSERT_TRUE(reg_.SetString("Other", "z", "w").ok());
  std::string expected = hand_edited;
  // 19 is the length of the original Path line; only that line changes, to the canonical
  // "Path=D:\\New".
  expected.replace(expected.find("  Path =  C:\\Acme  "), 19, "Path=D:\\New");
  // The new value goes at the end of its section, just after "x=y\n" (4 characters); everything
  // else stays byte for byte.
  expected.insert(expected.find("x=y\n") + 4, "z=w\n");
  EXPECT_EQ(Raw(), expected);
}

TEST_F(RegistryTest, RefusesWhatTheFileCannotHold) {
  // Creates the file so there is a snapshot to compare against.
  ASSERT_TRUE(reg_.SetString("K", "a", "1").ok());
  const std::string before = Raw();
  // A line break in the text would otherwise inject a section K2 with its own value.
  EXPECT_EQ(reg_.SetString("K", "a", "1\r\n[K2]\r\nb=2").code(), Status::Code::kInvalid);
  EXPECT_EQ(reg_.SetString("K]x", "a", "1").code(), Status::Code::kInvalid);
  EXPECT_EQ(reg_.SetString("K", "a=b", "1").code(), Status::Code::kInvalid);
  EXPECT_EQ(reg_.SetString("K", "[a]", "1").code(), Status::Code::kInvalid);
  // Stripping the backslashes leaves an empty key path.
  EXPECT_EQ(reg_.SetString("\\", "a", "1").code(), Status::Code::kInvalid);
  // Every refused write leaves the file as it was.
  EXPECT_EQ(Raw(), before);

  ASSERT_TRUE(env_->SetReadOnly(reg_.file_path(), true).ok());
  // The failed write keeps the stored value.
  EXPECT_FALSE(reg_.SetString("K", "a", "2").ok());
  EXPECT_EQ(QueryString("K", "a"), "1");
}

// The registry holds the installation's access code: only its owner may
// read it, whether the file is new or was left readable by an older release.
TEST_F(RegistryTest, FileIsReadableByItsOwnerOnly) {
  auto mode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(reg_.file_path().c_str(), &st), 0);
    // Keeps the permission bits, including setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
  };
  ASSERT_TRUE(reg_.SetString("K", "a", "1").ok());
  EXPECT_EQ(mode(), 0600u);
  // A file left readable by others must be tightened again on the next write.
  ASSERT_EQ(::chmod(reg_.file_path().c_str(), 0644), 0);
  ASSERT_TRUE(reg_.SetString("K", "a", "2").ok());
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(QueryString("K", "a"), "2");
}

TEST_F(RegistryTest, WritersOfTwoProcessesBothKeepTheirValues) {
  constexpr int kValues = 30;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes through its own Registry on the same file, as a second process would.
    Registry reg(Env::Default(), reg_.file_path());
    bool ok = true;
    for (int i = 0; i < kValues; ++i) ok = ok && reg.SetDword("Child", "v" + std::to_string(i), i).ok();
    // _exit skips destructors and atexit handlers, so the child neither removes the shared
    // temporary folder nor runs gtest's end of run.
    _exit(ok ? 0 : 1);
  }
  for (int i = 0; i < kValues; ++i) ASSERT_TRUE(reg_.SetDword("Parent", "v" + std::to_string(i), i).ok());
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  // The child must have ended normally with every write accepted.
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  // Each of the 30 values of both writers must be present: no read-modify-write lost the other's
  // entry.
  for (int i = 0; i < kValues; ++i) {
    for (const char* key : {"Parent", "Child"}) {
      std::optional<RegistryValue> v = reg_.Query(key, "v" + std::to_string(i));
      ASSERT_TRUE(v.has_value()) << key << i;
      EXPECT_EQ(v->dword, static_cast<uint32_t>(i));
    }
  }
}

}  // namespace
}  // namespace zefora
