// The check of the input files and the reading of their records.
#include "run/input_files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/test_procedure.h"

namespace zefora {
namespace {

// Ten content bytes and CR LF make records of 12 bytes, so Records(3) is 36 bytes and record k has
// its CR at offset 12·k+10.
constexpr int kRecordLength = 10;  // L
constexpr int kRecordSize = kRecordLength + 2;

class InputFilesTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh folder. The case loop below calls Reset again, so the files of
  // one case never reach the next.
  InputFilesTest() { Reset(); }

  // A fresh input folder C:\PROC\ holding only the message file.
  void Reset() {
    proc_ = std::make_unique<TestProcedure>();
    // Both messages carry %1, so the boxes read "ext CU-ANA" for message 113 and "len CU-ANA" for
    // message 95147.
    proc_->Write("MESSAGGI.XML",
                 "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Messaggi>\r\n"
                 "<Messaggio Id=\"113\" Btns=\"48\">ext %1</Messaggio>\r\n"
                 "<Messaggio Id=\"95147\" Btns=\"48\">len %1</Messaggio>\r\n"
                 "</Messaggi>\r\n");
    proc_->messages()->LoadMessages("C:\\PROC\\MESSAGGI.XML");
    // Empties the boxes shown during setup, so the TakeBoxes in Check returns only the boxes the
    // check itself showed.
    proc_->TakeBoxes();
  }

  // A file of the input folder C:\PROC\ (bytes as given).
  void File(const std::string& name, const std::string& bytes) { proc_->Write(name, bytes); }

  // Record i is ten copies of 'A'+i and CR LF, so a line named in a detail can be told by its
  // letter.
  static std::string Records(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(kRecordLength, static_cast<char>('A' + i)) + "\r\n";
    return s;
  }

  // The error flag after checking `name`, the boxes shown and the detail.
  int16_t Check(const std::string& name, std::vector<std::string>* boxes = nullptr, std::string* detail = nullptr,
                InputCheckOptions options = {}) {
    int16_t flag = 0;
    CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", name, kRecordSize, &flag, options, detail);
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

// Characters are upper-cased and compared by code point, and a prefix sorts first. "x" and "X"
// compare equal, so neither is less, and CU-ANA sorts before CU-ANA.TXT.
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
    std::vector<std::string> detail;  // what the run's own account says
    bool cp1252_known = false;
  };
  const std::string eof(1, kEndOfFileMark);
  // 24 NULs make two whole records, so only the NUL rule refuses them and no box is shown. One NUL
  // more (25) also breaks the length, and then the box is shown.
  const std::string nuls(2 * kRecordSize, '\0');
  // "caffè" and five blanks: ten characters in CP1252 and in UTF-8 bytes.
  const std::string cp1252 = "caff\xE8     \r\n";
  const std::string utf8_fits = "caff\xC3\xA8    \r\n";
  const std::string utf8_long = "caff\xC3\xA8     \r\n";
  // Trace of "another last byte": 37 bytes leave a remainder of 1 that is not the mark, and the
  // three records end correctly. So the wrong line is 37/12+1 = 4, with its CR expected at 3·12+10
  // = 46. The lone "x" read from offset 36 has no LF, hence "a cut last record".
  const Case cases[] = {
      {"whole records", {{"CU-ANA", Records(3)}}, 0, "", {}},
      {"empty file", {{"CU-ANA", ""}}, 0, "", {}},
      {"one end-of-file mark", {{"CU-ANA", Records(3) + eof}}, 0, "", {}},
      {"only the mark", {{"CU-ANA", eof}}, 0, "", {}},
      {"another last byte",
       {{"CU-ANA", Records(3) + "x"}},
       1,
       "len CU-ANA",
       {"C:\\PROC\\CU-ANA", "37 bytes", "line 4, byte offset 46", "found the end of the file", "cut last record"}},
      {"two marks", {{"CU-ANA", Records(3) + eof + eof}}, 1, "len CU-ANA", {"line 4"}},
      {"cut record",
       {{"CU-ANA", Records(2) + "ABC"}},
       1,
       "len CU-ANA",
       {"line 3, byte offset 34", "cut last record of 3 bytes"}},
      // A line a byte short and a later one a byte long: the length is right
      // and the lines between are shifted.
      {"misframed short and long",
       {{"CU-ANA", Records(1) + std::string(9, 'B') + "\r\n" + Records(1) + std::string(11, 'D') + "\r\n"}},
       1,
       "len CU-ANA",
       {"does not end with CR LF", "line 2, byte offset 22", "expected CR LF (0D 0A)", "found 0A 41",
        "trimmed trailing blanks (the line has 9 bytes"}},
      {"LF-only line ends",
       {{"CU-ANA", std::string(10, 'A') + "\n" + std::string(10, 'B') + "\n"}},
       1,
       "len CU-ANA",
       {"22 bytes", "line 1, byte offset 10", "found 0A 42", "LF-only line ends"}},
      {"LF-only line ends, a whole number of records long",
       {{"CU-ANA", [] {
           std::string lines;
           for (int i = 0; i < kRecordSize; ++i) lines += std::string(kRecordLength, 'A') + "\n";
           return lines;
         }()}},
       1,
       "len CU-ANA",
       {"does not end with CR LF", "line 1", "LF-only line ends"}},
      {"trimmed trailing blanks",
       {{"CU-ANA", Records(1) + "BBBBBBB\r\n" + Records(1)}},
       1,
       "len CU-ANA",
       {"line 2, byte offset 22", "trimmed trailing blanks (the line has 7 bytes before its CR LF instead of 10)"}},
      {"UTF-8 that breaks the length",
       {{"CU-ANA", Records(1) + utf8_long}},
       1,
       "len CU-ANA",
       {"line 2", "UTF-8 characters (the line has 11 bytes for 10 characters", "iconv -f UTF-8 -t CP1252 CU-ANA"}},
      {"UTF-8 of the right length",
       {{"CU-ANA", Records(1) + utf8_fits}},
       1,
       "",
       {"holds UTF-8 text", "line 2, byte offset 16", "iconv -f UTF-8 -t CP1252 CU-ANA", "InputCP1252"}},
      {"UTF-8 of files known to be CP1252", {{"CU-ANA", Records(1) + utf8_fits}}, 0, "", {}, true},
      {"CP1252 text", {{"CU-ANA", Records(1) + cp1252 + eof}}, 0, "", {}},
      {"nothing but NULs", {{"CU-ANA", nuls}}, 1, "", {"nothing but NUL bytes (24)", "not an input file"}},
      {"NULs of a wrong length", {{"CU-ANA", nuls + '\0'}}, 1, "len CU-ANA", {"nothing but NUL bytes (25)"}},
      {"FIFO", {{"CU-ANA", "<fifo>"}}, 1, "", {"not a regular file but a FIFO"}},
      {"link to /dev/zero",
       {{"CU-ANA", "<link>/dev/zero"}},
       1,
       "",
       {"not a regular file but a character device, reached through a link to /dev/zero"}},
      {"dangling link",
       {{"CU-ANA", "<link>/nonexistent/CU-ANA"}},
       1,
       "",
       {"C:\\PROC\\CU-ANA", "is a symbolic link to something that does not exist"}},
      {"extension alone", {{"CU-ANA.TXT", Records(1)}}, 1, "ext CU-ANA", {}},
      {"file without extension first", {{"CU-ANA", Records(1)}, {"CU-ANA.TXT", Records(1)}}, 0, "", {}},
      {"other case", {{"cu-ana", Records(2)}}, 0, "", {}},
      {"longer name is another file", {{"CU-ANAX", Records(1) + "x"}}, 0, "", {}},
      // A folder is no input file, whatever its name (a trailing "/" makes
      // one here).
      {"folder with extension alone", {{"CU-ANA.OLD/", ""}}, 0, "", {}},
      {"folder before a file with extension", {{"CU-ANA.A/", ""}, {"CU-ANA.B", Records(1)}}, 1, "ext CU-ANA", {}},
  };
  for (const Case& c : cases) {
    Reset();
    for (const auto& [name, bytes] : c.files) {
      // A name ending in "/" makes a folder, "<fifo>" makes a named pipe, and a "<link>" prefix
      // makes a symbolic link to the rest of the text. Anything else is written as its bytes.
      if (!name.empty() && name.back() == '/') {
        ASSERT_TRUE(Env::Default()->CreateDir(HostPath(name.substr(0, name.size() - 1))).ok()) << c.what;
      } else if (bytes == "<fifo>") {
        ASSERT_EQ(::mkfifo(HostPath(name).c_str(), 0600), 0) << c.what;
      } else if (bytes.rfind("<link>", 0) == 0) {
        ASSERT_TRUE(Env::Default()->CreateSymlink(bytes.substr(6), HostPath(name)).ok()) << c.what;
      } else {
        File(name, bytes);
      }
    }
    std::vector<std::string> boxes;
    std::string detail;
    InputCheckOptions options;
    options.cp1252_known = c.cp1252_known;
    // Every case checks the name CU-ANA whatever the files are called, so the matching of name and
    // extension is exercised too.
    EXPECT_EQ(Check("CU-ANA", &boxes, &detail, options), c.flag) << c.what;
    // The extension refusal sets the flag and shows message 113 but writes no detail. Every other
    // refusal writes a detail, and an accepted file leaves it empty.
    EXPECT_EQ(detail.empty(), c.flag == 0 || c.box == "ext CU-ANA") << c.what << ": " << detail;
    for (const std::string& part : c.detail) {
      EXPECT_NE(detail.find(part), std::string::npos) << c.what << ": no \"" << part << "\" in\n" << detail;
    }
    // Refusals for the extension or through message 95147 show one box. Links, FIFOs, NUL-only
    // whole files and right-length UTF-8 show none.
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes[0], c.box) << c.what;
    }
  }
}

// The check only ever sets the flag to 1 and never back to 0, so a good CU-AUT after a bad CU-ANA
// leaves the refusal standing.
TEST_F(InputFilesTest, FlagIsShared) {
  File("CU-ANA", Records(1) + "x");
  File("CU-AUT", Records(1));
  int16_t flag = 0;
  CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", "CU-ANA", kRecordSize, &flag);
  CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", "CU-AUT", kRecordSize, &flag);
  EXPECT_EQ(flag, 1);
}

// The check reads each file in pieces of 64 KiB: files of several pieces
// give the same identity as IdentifyInputFile and the same refusals as a
// file of one piece. Records of 16 bytes and CR LF put a record's CR at the
// first byte of the second piece.
TEST_F(InputFilesTest, LargeFilesGiveTheirIdentityAndTheirFirstWrongLine) {
  constexpr size_t kPiece = 64 * 1024;
  constexpr int kLength = 16, kSize = kLength + 2;
  // 2·65536/18 + 3 = 7284 records, 131112 bytes: two full pieces and a last piece of 40 bytes.
  const size_t records = kPiece * 2 / kSize + 3;
  const size_t split = kPiece / kSize;  // the record whose CR opens the second piece
  ASSERT_EQ(split * kSize + kLength, kPiece);
  struct Case {
    const char* what;
    size_t bad_byte;  // offset of a byte made wrong; SIZE_MAX: none
    char bad;
    int16_t flag;
    std::string said;  // in the detail
  };
  const std::vector<Case> cases = {
      {"well formed", SIZE_MAX, 0, 0, ""},
      {"the CR that opens a piece", kPiece, 'x', 1, "line " + std::to_string(split + 1) + ","},
      {"the LF after it", kPiece + 1, 'x', 1, "line " + std::to_string(split + 1) + ","},
      {"the LF before a piece's end", kPiece - kSize + 1, 'x', 1, "line " + std::to_string(split) + ","},
      {"in the last piece", (records - 1) * kSize + kLength, ' ', 1, "line " + std::to_string(records) + ","},
      {"a UTF-8 character in the second piece", kPiece + 5, '\xC3', 1, "UTF-8"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < records; ++i) bytes += std::string(kLength, static_cast<char>('A' + i % 26)) + "\r\n";
    if (c.bad_byte != SIZE_MAX) bytes[c.bad_byte] = c.bad;
    // C3 followed by A8 is one valid two-byte UTF-8 character and keeps the length, so the UTF-8
    // rule refuses the file, not the framing.
    if (c.bad == '\xC3') bytes[c.bad_byte + 1] = '\xA8';
    File("CU-AUT", bytes);
    int16_t flag = 0;
    std::string detail;
    InputIdentity checked;
    CheckInputFile(*proc_->host(), proc_->messages(), "C", "\\PROC\\", "CU-AUT", kSize, &flag, {}, &detail,
                   &checked);
    proc_->TakeBoxes();
    EXPECT_EQ(flag, c.flag) << c.what << ": " << detail;
    EXPECT_NE(detail.find(c.said), std::string::npos) << c.what << ": " << detail;
    InputIdentity identified;
    ASSERT_TRUE(IdentifyInputFile(proc_->host()->env, HostPath("CU-AUT"), &identified).ok());
    // Once the whole file is read, the check fills the identity before any refusal. So a refused
    // file must also match the separate reading by IdentifyInputFile.
    EXPECT_TRUE(checked == identified) << c.what;
    EXPECT_EQ(checked.size, bytes.size()) << c.what;
  }
}

TEST_F(InputFilesTest, ReaderTurnsNulsIntoBlanksAndDropsTheShortEnd) {
  // The (pointer, length) constructor keeps the two NULs at which a C string would end.
  std::string bytes = std::string("AB\0\0CDEFGH", kRecordLength) + "\r\n" + std::string(kRecordLength, 'Z') + "\r\n";
  File("CU-AUT", bytes + std::string(1, kEndOfFileMark));
  InputRecordReader reader;
  ASSERT_TRUE(reader.Open(Env::Default(), HostPath("CU-AUT"), kRecordSize).ok());
  EXPECT_EQ(reader.file_size(), bytes.size() + 1);
  std::vector<std::string> records;
  std::string record;
  while (reader.Next(&record)) records.push_back(record);
  // The final byte 26 is a one-byte read, shorter than 12, so it ends the file unprocessed. That
  // gives 2 records and 24 bytes read out of 25, with the status still ok.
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

// Records looked at ahead are given by Next afterwards, in order, as if
// never looked at: the same bytes, position and last-record mark, whatever
// the look-ahead met (the file's end, a cut last record, going back).
TEST_F(InputFilesTest, ReaderLookingAheadGivesTheSameRecords) {
  // Five records of 12 bytes and three x bytes make 63 bytes. The last read of 3 bytes is too
  // short to be a record.
  const std::string bytes = Records(5) + std::string(3, 'x');  // a cut last record
  File("CU-AUT", bytes);
  struct Case {
    const char* what;
    size_t look_after;  // records read before looking ahead
    size_t count;       // asked for
    size_t at_hand;     // answered
  };
  // After one record, asking for ten yields B to E, four in all, because the 3-byte read ends the
  // look-ahead. After all five records, nothing is at hand.
  const Case cases[] = {
      {"from the start, fewer than the file holds", 0, 3, 3},
      {"beyond the end, the cut record aside", 1, 10, 4},
      {"after the last record", 5, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputRecordReader reader;
    ASSERT_TRUE(reader.Open(Env::Default(), HostPath("CU-AUT"), kRecordSize).ok());
    std::string record;
    for (size_t i = 0; i < c.look_after; ++i) ASSERT_TRUE(reader.Next(&record));
    const uint64_t before = reader.bytes_read();
    ASSERT_EQ(reader.LookAhead(c.count), c.at_hand);
    for (size_t i = 0; i < c.at_hand; ++i) {
      EXPECT_EQ(reader.AheadRaw(i), std::string(kRecordLength, static_cast<char>('A' + c.look_after + i)) + "\r\n");
    }
    EXPECT_EQ(reader.bytes_read(), before) << "nothing consumed";
    std::vector<std::string> rest;
    while (reader.Next(&record)) {
      rest.push_back(record);
      // AtLastRecord holds only after the fifth record: 60 + 12 > 63, while after the fourth, 48 +
      // 12 = 60 is not.
      EXPECT_EQ(reader.AtLastRecord(), rest.size() + c.look_after == 5);
    }
    ASSERT_EQ(rest.size(), 5 - c.look_after);
    if (!rest.empty()) {
      EXPECT_EQ(rest.front(), std::string(kRecordLength, static_cast<char>('A' + c.look_after)));
    }
    EXPECT_EQ(reader.bytes_read(), 5u * kRecordSize);
    EXPECT_TRUE(reader.status().ok());
  }
  // Going back forgets what was looked at.
  InputRecordReader reader;
  ASSERT_TRUE(reader.Open(Env::Default(), HostPath("CU-AUT"), kRecordSize).ok());
  std::string record;
  ASSERT_TRUE(reader.Next(&record));
  ASSERT_EQ(reader.LookAhead(3), 3u);
  // GoBackTo(1) reopens at offset 0 and drops the three records looked at, so A is given again
  // although it was already read.
  ASSERT_TRUE(reader.GoBackTo(1).ok());
  ASSERT_TRUE(reader.Next(&record));
  EXPECT_EQ(record, std::string(kRecordLength, 'A'));
  ASSERT_TRUE(reader.Next(&record));
  EXPECT_EQ(record, std::string(kRecordLength, 'B'));
}

}  // namespace
}  // namespace zefora
