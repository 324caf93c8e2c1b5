// The check of the input files and the reading of their records.
#include "run/input_files.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/test_procedure.h"

namespace zefora {
namespace {

constexpr int kRecordLength = 10;  // L
constexpr int kRecordSize = kRecordLength + 2;

class InputFilesTest : public ::testing::Test {
 protected:
  InputFilesTest() { Reset(); }

  // A fresh input folder C:\PROC\ holding only the message file.
  void Reset() {
    proc_ = std::make_unique<TestProcedure>();
    proc_->Write("MESSAGGI.XML",
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Messaggi>\r\n"
                 "<Messaggio Id=\"113\" Btns=\"48\">ext %1</Messaggio>\r\n"
                 "<Messaggio Id=\"95147\" Btns=\"48\">len %1</Messaggio>\r\n"
                 "</Messaggi>\r\n");
    proc_->messages()->LoadMessages("C:\\PROC\\MESSAGGI.XML");
    proc_->TakeBoxes();
  }

  // A file of the input folder C:\PROC\ (bytes as given).
  void File(const std::string& name, const std::string& bytes) { proc_->Write(name, bytes); }

  static std::string Records(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(kRecordLength, static_cast<char>('A' + i)) + "\r\n";
    return s;
  }

  // The error flag after checking `name`, and the boxes shown.
  int16_t Check(const std::string& name, std::vector<std::string>* boxes = nullptr) {
    int16_t flag = 0;
    CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", name, kRecordSize, &flag);
    std::vector<std::string> shown = proc_->TakeBoxes();
    if (boxes != nullptr) *boxes = shown;
    return flag;
  }

  std::string HostPath(const std::string& name) {
    std::string path;
    EXPECT_TRUE(proc_->host()->drives->ToHostPath("C:\\PROC\\" + name, &path).ok());
    return path;
  }

  std::unique_ptr<TestProcedure> proc_;
};

TEST(WindowsNameLessTest, UpperCasedCodePointOrder) {
  EXPECT_TRUE(WindowsNameLess("CU-ANA", "CU-ANA.TXT"));
  EXPECT_FALSE(WindowsNameLess("CU-ANA.TXT", "CU-ANA"));
  EXPECT_TRUE(WindowsNameLess("cu-ana.a", "CU-ANA.B"));
  EXPECT_FALSE(WindowsNameLess("x", "X"));
  // "_" (0x5F) sorts after the upper-case letters, before nothing else here.
  EXPECT_TRUE(WindowsNameLess("CU-ANA.Z", "CU-ANA._"));
  // The euro sign is U+20AC: after every Latin-1 letter.
  EXPECT_TRUE(WindowsNameLess("CU-ANA.\xE9", "CU-ANA.\x80"));
}

TEST_F(InputFilesTest, AbsentFileChangesNothing) {
  EXPECT_EQ(Check("CU-ANA"), 0);
}

TEST_F(InputFilesTest, FileCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    int16_t flag;
    std::string box;
  };
  const std::string eof(1, kEndOfFileMark);
  const Case cases[] = {
      {"whole records", {{"CU-ANA", Records(3)}}, 0, ""},
      {"empty file", {{"CU-ANA", ""}}, 0, ""},
      {"one end-of-file mark", {{"CU-ANA", Records(3) + eof}}, 0, ""},
      {"only the mark", {{"CU-ANA", eof}}, 0, ""},
      {"another last byte", {{"CU-ANA", Records(3) + "x"}}, 1, "len CU-ANA"},
      {"two marks", {{"CU-ANA", Records(3) + eof + eof}}, 1, "len CU-ANA"},
      {"cut record", {{"CU-ANA", Records(2) + "ABC"}}, 1, "len CU-ANA"},
      {"extension alone", {{"CU-ANA.TXT", Records(1)}}, 1, "ext CU-ANA"},
      {"file without extension first", {{"CU-ANA", Records(1)}, {"CU-ANA.TXT", Records(1)}}, 0, ""},
      {"other case", {{"cu-ana", Records(2)}}, 0, ""},
      {"longer name is another file", {{"CU-ANAX", Records(1) + "x"}}, 0, ""},
      // A folder is no input file, whatever its name (a trailing "/" makes
      // one here).
      {"folder with extension alone", {{"CU-ANA.OLD/", ""}}, 0, ""},
      {"folder before a file with extension", {{"CU-ANA.A/", ""}, {"CU-ANA.B", Records(1)}}, 1, "ext CU-ANA"},
  };
  for (const Case& c : cases) {
    Reset();
    for (const auto& [name, bytes] : c.files) {
      if (!name.empty() && name.back() == '/') {
        ASSERT_TRUE(Env::Default()->CreateDir(HostPath(name.substr(0, name.size() - 1))).ok()) << c.what;
      } else {
        File(name, bytes);
      }
    }
    std::vector<std::string> boxes;
    EXPECT_EQ(Check("CU-ANA", &boxes), c.flag) << c.what;
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes[0], c.box) << c.what;
    }
  }
}

TEST_F(InputFilesTest, FlagIsShared) {
  File("CU-ANA", Records(1) + "x");
  File("CU-AUT", Records(1));
  int16_t flag = 0;
  CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", "CU-ANA", kRecordSize, &flag);
  CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", "CU-AUT", kRecordSize, &flag);
  EXPECT_EQ(flag, 1);
}

TEST_F(InputFilesTest, ReaderTurnsNulsIntoBlanksAndDropsTheShortEnd) {
  std::string bytes = std::string("AB\0\0CDEFGH", kRecordLength) + "\r\n" + std::string(kRecordLength, 'Z') + "\r\n";
  File("CU-AUT", bytes + std::string(1, kEndOfFileMark));
  InputRecordReader reader;
  ASSERT_TRUE(reader.Open(Env::Default(), HostPath("CU-AUT"), kRecordSize).ok());
  EXPECT_EQ(reader.file_size(), bytes.size() + 1);
  std::vector<std::string> records;
  std::string record;
  while (reader.Next(&record)) records.push_back(record);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "AB  CDEFGH");
  EXPECT_EQ(records[1], std::string(kRecordLength, 'Z'));
  EXPECT_EQ(reader.bytes_read(), bytes.size());
  EXPECT_TRUE(reader.status().ok());
}

TEST_F(InputFilesTest, ReaderOfAMissingFileFails) {
  InputRecordReader reader;
  EXPECT_FALSE(reader.Open(Env::Default(), HostPath("NONE"), kRecordSize).ok());
  std::string record;
  EXPECT_FALSE(reader.Next(&record));
}

}  // namespace
}  // namespace zefora
