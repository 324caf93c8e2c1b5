// PositionBlocks (POSBLK): the position block of every open archive file,
// indexed by file index from 1 to the upper bound set with DimPosBlk.
//
// An empty text means that the file is not open. After a successful open the
// entry holds the block that the record manager answered, and every record
// operation passes it in and stores back the block that comes out. The
// record manager keeps the currency inside the block; its last 4 bytes are
// the position of the record last read or written (RecordPosition).
//
// An index above the upper bound (or below 0) is reported with message 90042
// ("POSBLK" and the index): GetPosBlk then answers 128 NULs and SetPosBlk
// stores nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env/messages.h"

namespace zefora {

// Size of a position block.
constexpr size_t kPosBlkSize = 128;

class PositionBlocks {
 public:
  // `messages` may be null (nothing is reported then).
  explicit PositionBlocks(MessageService* messages = nullptr) : messages_(messages) {}

  void set_messages(MessageService* messages) { messages_ = messages; }

  // Resizes the table to entries 0..n keeping the contents of the entries
  // that stay; 0 (or less) forgets every open file.
  void DimPosBlk(int16_t n);
  // The upper bound: the largest file index the table holds; 0 when empty.
  int16_t UpperBound() const { return blocks_.empty() ? 0 : static_cast<int16_t>(blocks_.size() - 1); }

  std::string GetPosBlk(int16_t file_index) const;
  void SetPosBlk(int16_t file_index, std::string_view block);
  // GetPosBlk without a copy: valid until the table changes (DimPosBlk) or
  // the entry is set again.
  std::string_view PosBlkView(int16_t file_index) const;
  // The entry itself, for an operation that passes the block in and stores
  // back what comes out; null, and nothing reported, for an index out of
  // range (the caller goes through GetPosBlk and SetPosBlk then).
  std::string* MutablePosBlk(int16_t file_index);

  // True when some entry is not empty (some file is open).
  bool AnyOpen() const;

 private:
  bool InRange(int16_t file_index) const;
  void ReportBound(int16_t file_index) const;

  MessageService* messages_;
  std::vector<std::string> blocks_;
};

// The last 4 characters of a position block: the position of the record last
// read or written. Empty for a block shorter than 4 characters.
std::string RecordPosition(std::string_view position_block);

}  // namespace zefora
