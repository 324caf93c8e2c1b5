// ClsRs: the record of one table, with typed access to its fields by position.
//
// The object works in place on a memory block that the area set-up owns; it
// never allocates record memory. The block holds the object's buffers one
// after another, each L bytes long (L, the table's record length): record
// byte b of buffer n is byte (n - 1) * L + b of the block. Records are CP1252
// bytes, one byte per record byte; text fields are ordinary text and binary
// fields (integers, floating point) are the same bytes.
//
// Fields are addressed by `iPrg`, twice the field's 0-based byte index: a
// field at `iPrg` of length n occupies columns iPrg/2 + 1 to iPrg/2 + n of the
// fixed-width record. Every member acts on the buffer selected by NumBuffer.
//
// Reads of text give NUL bytes as spaces (and upper-case them while
// UcaseString is on); typed writes first read the current value and touch
// neither the bytes nor AreaUpd when the stored value would not change, so a
// record whose fields are rewritten with equal values is not saved again.
//
// A field must lie inside the record; the part of a field that would lie
// outside it is neither read (it reads as blanks or zero bytes) nor written,
// so a wrong position can never reach another table's buffer.
//
// The accessors allocate nothing per call on their hot paths: writes compare
// and copy byte by byte, and ReadCampoString fills a caller's buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/combo_check.h"

namespace zefora {

class ClsRs {
 public:
  // Buffers whose state the object keeps; the block holds fewer (two here).
  static constexpr int kMaxBuffers = 8;

  ClsRs() = default;
  ClsRs(const ClsRs&) = delete;
  ClsRs& operator=(const ClsRs&) = delete;

  // Binds the object, once, to its block and table. `intNumBuffers` is the
  // number of buffers that the block holds (NumBuffer stays within them).
  // `combo` is the combo-value check of the combo setters; without one,
  // coded values are stored as they are.
  void Init(char* lPointerInitArray, int16_t intLenTable, int16_t intNumTabella, int16_t intNumCampi,
            int16_t intPrgLenDoc, int16_t intNumBuffers = 2, ComboValueCheck* combo = nullptr);

  // ---- state of the current buffer ----

  bool AreaUpd() const { return state().AreaUpd; }
  void AreaUpd(bool bNewValue) { state().AreaUpd = bNewValue; }

  const std::string& KeyMov() const { return state().KeyMov; }
  void KeyMov(std::string_view sData) { state().KeyMov.assign(sData); }
  const std::string& KeyCustom() const { return state().KeyCustom; }
  void KeyCustom(std::string_view sData) { state().KeyCustom.assign(sData); }
  const std::string& KeyPadre() const { return state().KeyPadre; }
  void KeyPadre(std::string_view sData) { state().KeyPadre.assign(sData); }

  // The 4-character record position; four NULs until one is stored. A
  // shorter text is padded with spaces, a longer one cut to 4.
  std::string_view BtrRecIdx() const { return std::string_view(state().BtrRecIdx.data(), 4); }
  void BtrRecIdx(std::string_view sData);

  // ---- options ----

  void UcaseString(bool bNewValue) { ucase_string_ = bNewValue; }
  bool UcaseString() const { return ucase_string_; }
  void NoWriteZero(bool bNewValue) { no_write_zero_ = bNewValue; }
  bool NoWriteZero() const { return no_write_zero_; }

  // ---- typed fields ----

  // Text of `iLen` characters, NULs as spaces, upper-cased while UcaseString
  // is on. `bNumAscii` has no effect on reading. (The getters are
  // nodiscard: a write whose value argument was left out would otherwise
  // compile as a read.)
  [[nodiscard]] std::string CampoString(int iPrg, int iLen, bool bNumAscii = false) const;
  // The same into *sOut, reusing its storage (no allocation once warm).
  void ReadCampoString(int iPrg, int iLen, std::string* sOut) const;
  // Stores `sValue` left-justified in `iLen` characters (padded with spaces,
  // or cut). With NoWriteZero and bNumAscii both set, a text whose numeric
  // value is 0 is stored as blanks.
  void CampoString(int iPrg, int iLen, bool bNumAscii, std::string_view sValue);

  // 16-bit little-endian integer.
  [[nodiscard]] int16_t CampoInteger(int iPrg) const;
  void CampoInteger(int iPrg, int16_t iValue);

  // 8-byte IEEE double. Unless `bAllDecimali`, the value read is rounded to
  // the field's decimals (`iDec` is decimals + 1); then it is limited to 8
  // decimals. A write stores `dValue` unrounded when it differs, at 8
  // decimals, from the value read with the same arguments.
  [[nodiscard]] double CampoDouble(int iPrg, int iDec, bool bAllDecimali) const;
  void CampoDouble(int iPrg, int iDec, bool bAllDecimali, double dValue);

  // Stores a day-first date year-first: DDMMYYYY -> YYYYMMDD (iLen 8),
  // DDMMYY -> YYMMDD (6), MMYY -> YYMM (4); other lengths as they are.
  void CampoDate(int iPrg, int iLen, std::string_view sValue);

  // Stores input bytes as a text field, with one pass over the field: the
  // same as CampoString(iPrg, iLen, false, text) of the text that
  // `source` reads as (NULs as spaces, upper-cased when `upper`), without
  // that text being made. Bytes beyond `source` are spaces.
  void CopyText(int iPrg, int iLen, std::string_view source, bool upper);
  // The same for CampoDate(iPrg, iLen, text).
  void CopyDate(int iPrg, int iLen, std::string_view source, bool upper);

  // Text write of a value that the combo check of field `iIp` accepts or
  // replaces by the combo's first allowed value.
  void CampoComboString(int iIp, int iPrg, int iLen, bool bNumAscii, std::string_view sValue);
  // Integer read (`iIp` unused) and write through the combo check; after the
  // write `iValue` holds the value stored.
  [[nodiscard]] int16_t CampoComboInteger(int iIp, int iPrg) const;
  void CampoComboInteger(int iIp, int iPrg, int16_t& iValue);

  // Raw field read by type code: text types (1, 2, 4, 10) with NULs as
  // spaces, never upper-cased; 6 -> 2 bytes, 7 and 9 -> 4, 8 and 28 -> 8, as
  // stored; 11 -> the year-first date turned day-first; 12 -> the bytes as
  // they stand. Other codes read nothing.
  [[nodiscard]] std::string GetDato(int iPrg, int iTipo, int iLen) const;

  // ---- the whole record ----

  // LenRec of the current buffer: length of the text last stored with Value.
  int LenBuffer() const { return state().LenRec; }

  // Selects the current buffer (1-based); a number the block does not hold
  // is ignored.
  void NumBuffer(int iNewValue);
  int NumBuffer() const { return num_buffer_; }

  int16_t Numcampi() const { return num_campi_; }
  int16_t NumTabella() const { return num_tabella_; }
  // L, the record length.
  int16_t RecordLength() const { return len_table_; }

  // Empty when LenRec is 0; else LenRec characters: the buffer (cut to
  // LenRec when shorter), followed by spaces when LenRec is greater than L.
  [[nodiscard]] std::string Value() const;
  // Stores a whole record: LenRec = its length; at most L characters are
  // copied and the rest of the buffer is filled with NULs (an empty text
  // fills it all). Nothing happens when both LenRec and the text are empty.
  // Touches neither AreaUpd, BtrRecIdx nor the key texts.
  void Value(std::string_view sNewValue);

  // The current buffer's L bytes as they stand.
  std::string_view Buffer() const { return std::string_view(buffer(), static_cast<size_t>(len_table_)); }

  // ---- the read image ----
  //
  // The record as the archive last gave it to this area (or took it from
  // it), with its position: what the area's later changes are made on, so
  // that a rewrite can put only those changes on the record as stored by
  // then. One image per area, for the buffer that was current when it was
  // kept, in L bytes of the block that the area set-up gives (BindReadImage);
  // without them no image is ever kept.

  void BindReadImage(char* lPointerImage) { image_ = lPointerImage; }
  // Keeps `record` (exactly L bytes, else the image is dropped) read at
  // `position` (normalised as BtrRecIdx) for the current buffer.
  void KeepReadImage(std::string_view record, std::string_view position);
  void DropReadImage() { image_buffer_ = 0; }
  // The image kept for the current buffer and the record position it holds
  // now; empty when there is none.
  [[nodiscard]] std::string_view ReadImage() const;

 private:
  struct BufferState {
    bool AreaUpd = false;
    std::array<char, 4> BtrRecIdx{};  // four NULs: no position
    std::string KeyPadre;
    std::string KeyCustom;
    std::string KeyMov;
    int LenRec = 0;
  };

  // A field cut to the record: bytes [start, start + size) of the buffer,
  // `size` possibly smaller than the length asked for.
  struct Span {
    size_t start = 0;
    size_t size = 0;
  };

  Span FieldSpan(int iPrg, int iLen) const;
  char* buffer() { return block_ + static_cast<size_t>(num_buffer_ - 1) * static_cast<size_t>(len_table_); }
  const char* buffer() const {
    return block_ + static_cast<size_t>(num_buffer_ - 1) * static_cast<size_t>(len_table_);
  }
  BufferState& state() { return states_[num_buffer_ - 1]; }
  const BufferState& state() const { return states_[num_buffer_ - 1]; }

  // Writes `text` (already NUL-free), padded with spaces or cut to `iLen`,
  // when it differs from the field read with NULs as spaces.
  void StoreText(int iPrg, int iLen, std::string_view text);
  // Steps 1 and 2 of the text write: the value that a text write stores.
  std::string_view TextToStore(bool bNumAscii, std::string_view sValue) const;

  std::array<BufferState, kMaxBuffers> states_{};
  int num_buffer_ = 1;
  bool ucase_string_ = false;
  bool no_write_zero_ = false;
  int16_t len_table_ = 0;
  int16_t num_tabella_ = 0;
  int16_t num_campi_ = 0;
  int16_t prg_len_doc_ = 0;
  int16_t num_buffers_ = 1;
  char* block_ = nullptr;
  ComboValueCheck* combo_ = nullptr;
  // Scratch for the combo text write (keeps its capacity between calls).
  std::string combo_scratch_;
  // The read image: L bytes of the block, the buffer it was kept for (0:
  // none) and the position of its record.
  char* image_ = nullptr;
  int image_buffer_ = 0;
  std::array<char, 4> image_position_{};
};

}  // namespace zefora
