#include "platform/sequential_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// A file of `size` bytes whose byte i is 'a' + i % 23, so that any piece
// read tells where it came from.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

class SequentialFileTest : public ::testing::Test {
 protected:
  std::string Write(size_t size) {
    std::string path = dir_.Sub("input");
    std::ofstream(path, std::ios::binary) << Pattern(size);
    return path;
  }
  TempDir dir_;
};

// Records of an odd length read one after the other come back whole and in
// order across every boundary of the reader's own buffer, and the last
// short piece ends the file.
TEST_F(SequentialFileTest, RecordsReadInPiecesGiveTheFileInOrder) {
  const size_t size = 300 * 1000 + 17;
  const std::string expected = Pattern(size);
  std::unique_ptr<SequentialFile> file;
  for (size_t record : {size_t{1}, size_t{1902}, size_t{65536}, size_t{200000}}) {
    SCOPED_TRACE(record);
    ASSERT_TRUE(OpenSequentialFile(Write(size), &file).ok());
    std::string all, piece;
    while (true) {
      ASSERT_TRUE(file->Read(record, &piece).ok());
      all += piece;
      if (piece.size() < record) break;
    }
    EXPECT_EQ(all, expected);
    ASSERT_TRUE(file->Read(record, &piece).ok());
    EXPECT_TRUE(piece.empty());
  }
}

// A skip within what has been read ahead and a skip beyond it both land on
// the byte that follows.
TEST_F(SequentialFileTest, SkipLandsOnTheNextByte) {
  const size_t size = 200 * 1000;
  const std::string expected = Pattern(size);
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(OpenSequentialFile(Write(size), &file).ok());
  std::string piece;
  ASSERT_TRUE(file->Read(10, &piece).ok());
  ASSERT_TRUE(file->Skip(100).ok());  // inside the read-ahead
  ASSERT_TRUE(file->Read(5, &piece).ok());
  EXPECT_EQ(piece, expected.substr(110, 5));
  ASSERT_TRUE(file->Skip(150000).ok());  // past it
  ASSERT_TRUE(file->Read(5, &piece).ok());
  EXPECT_EQ(piece, expected.substr(150115, 5));
  ASSERT_TRUE(file->Skip(size).ok());  // past the end
  ASSERT_TRUE(file->Read(5, &piece).ok());
  EXPECT_TRUE(piece.empty());
}

TEST_F(SequentialFileTest, MissingFileAndFolderAreRefused) {
  std::unique_ptr<SequentialFile> file;
  EXPECT_TRUE(OpenSequentialFile(dir_.Sub("none"), &file).IsNotFound());
  EXPECT_FALSE(OpenSequentialFile(dir_.path(), &file).ok());
}

}  // namespace
}  // namespace zefora
