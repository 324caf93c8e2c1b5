/*
 * Keeps one position block per archive file index, index 0 included, in a vector sized by
 * DimPosBlk; an empty string marks a closed file. Every read and write checks the index first: out
 * of range, it is reported when a message service is set, and the call answers a block of
 * kPosBlkSize NULs or stores nothing, while MutablePosBlk answers null without reporting.
 */
#include "archive/position_blocks.h"

namespace zefora {

namespace {
constexpr int32_t kBoundMessage = 90042;
}  // namespace

void PositionBlocks::DimPosBlk(int16_t n) {
  if (n <= 0) {
    blocks_.clear();
    return;
  }
  // n = 3 gives entries 0..3; entries that stay keep their blocks, and new ones start empty, that
  // is, closed.
  blocks_.resize(static_cast<size_t>(n) + 1);
}

bool PositionBlocks::InRange(int16_t file_index) const {
  return file_index >= 0 && static_cast<size_t>(file_index) < blocks_.size();
}

void PositionBlocks::ReportBound(int16_t file_index) const {
  if (messages_ != nullptr) messages_->ShowMessage(kBoundMessage, "POSBLK", std::to_string(file_index));
}

std::string PositionBlocks::GetPosBlk(int16_t file_index) const {
  if (!InRange(file_index)) {
    ReportBound(file_index);
    return std::string(kPosBlkSize, '\0');
  }
  return blocks_[static_cast<size_t>(file_index)];
}

std::string_view PositionBlocks::PosBlkView(int16_t file_index) const {
  // Static, so the view answered for a bad index stays valid after the call returns.
  static const std::string kOutOfRange(kPosBlkSize, '\0');
  if (!InRange(file_index)) {
    ReportBound(file_index);
    return kOutOfRange;
  }
  return blocks_[static_cast<size_t>(file_index)];
}

std::string* PositionBlocks::MutablePosBlk(int16_t file_index) {
  return InRange(file_index) ? &blocks_[static_cast<size_t>(file_index)] : nullptr;
}

void PositionBlocks::SetPosBlk(int16_t file_index, std::string_view block) {
  if (!InRange(file_index)) {
    ReportBound(file_index);
    return;
  }
  blocks_[static_cast<size_t>(file_index)].assign(block);
}

bool PositionBlocks::AnyOpen() const {
  for (const std::string& block : blocks_) {
    if (!block.empty()) return true;
  }
  return false;
}

std::string RecordPosition(std::string_view position_block) {
  if (position_block.size() < 4) return std::string();
  return std::string(position_block.substr(position_block.size() - 4));
}

}  // namespace zefora
