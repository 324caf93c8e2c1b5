/*
 * Gives typed, position-addressed access to fixed-length records kept in a caller-owned block that
 * Init binds, one record of len_table_ bytes per buffer. Every field access first clips the field
 * to the record with FieldSpan, then works on buffer() and state(), which both follow num_buffer_.
 * Writes compare the new content with what the field already reads as, and rewrite the bytes and
 * set AreaUpd only when they differ. Dates are reordered through position tables, and the combo
 * setters send the value through ComboValueCheck before the ordinary write. A read image is kept
 * apart from the buffers and is tied to the buffer number and the record position it was kept for.
 */
#include "archive/cls_rs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/double_field.h"
#include "archive/text_to_number.h"
#include "archive/viru32.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {

// Bytes never written hold NUL, so reads and comparisons treat them as blanks.
inline char NulAsSpace(char c) { return c == '\0' ? ' ' : c; }

// The character that a day-first date of length `len` holds at year-first
// position `i` (DDMMYYYY -> YYYYMMDD, DDMMYY -> YYMMDD, MMYY -> YYMM).
size_t DayFirstSource(size_t len, size_t i) {
  // Year-first position i reads day-first character k8[i]: "31122023" gives 4..7 "2023", 2..3
  // "12", 0..1 "31", so "20231231".
  static constexpr size_t k8[8] = {4, 5, 6, 7, 2, 3, 0, 1};
  static constexpr size_t k6[6] = {4, 5, 2, 3, 0, 1};
  static constexpr size_t k4[4] = {2, 3, 0, 1};
  switch (len) {
    case 8: return k8[i];
    case 6: return k6[i];
    case 4: return k4[i];
    default: return i;
  }
}

// The reverse order: year-first position of day-first character `i`.
// The permutations above are their own inverses for 6 and 4 characters;
// for 8 they are not.
size_t YearFirstSource(size_t len, size_t i) {
  // Day-first position i reads year-first character k8[i]: "20231231" gives 6..7 "31", 4..5 "12",
  // 0..3 "2023", so "31122023".
  static constexpr size_t k8[8] = {6, 7, 4, 5, 0, 1, 2, 3};
  if (len == 8) return k8[i];
  return DayFirstSource(len, i);
}

// Writes into the `size` bytes of `field` the characters new_char(0..size-1)
// when they read otherwise than the field does (a NUL reading as a blank);
// answers whether it wrote. An equal field keeps its bytes, NULs included.
template <typename NewChar>
bool RewriteWhenDifferent(char* field, size_t size, NewChar new_char) {
  size_t i = 0;
  while (i < size && new_char(i) == NulAsSpace(field[i])) ++i;
  if (i == size) return false;
  // Once any byte differs, the whole field is rewritten, so NULs before that byte become the new
  // characters as well. A span of size 0 returns false before reaching this line.
  for (i = 0; i < size; ++i) field[i] = new_char(i);
  return true;
}

}  // namespace

void ClsRs::Init(char* lPointerInitArray, int16_t intLenTable, int16_t intNumTabella, int16_t intNumCampi,
                 int16_t intPrgLenDoc, int16_t intNumBuffers, ComboValueCheck* combo) {
  block_ = lPointerInitArray;
  // A negative length becomes 0, so every span is empty and nothing is read or written.
  len_table_ = intLenTable < 0 ? 0 : intLenTable;
  num_tabella_ = intNumTabella;
  num_campi_ = intNumCampi;
  prg_len_doc_ = intPrgLenDoc;
  // states_ has kMaxBuffers entries indexed by num_buffer_ - 1, so the count is kept within
  // 1..kMaxBuffers.
  num_buffers_ = static_cast<int16_t>(std::clamp<int>(intNumBuffers, 1, kMaxBuffers));
  combo_ = combo;
  // Keeps the current buffer inside the new count when Init is called again with fewer buffers.
  if (num_buffer_ > num_buffers_) num_buffer_ = 1;
}

void ClsRs::BtrRecIdx(std::string_view sData) {
  std::array<char, 4>& idx = state().BtrRecIdx;
  for (size_t i = 0; i < 4; ++i) idx[i] = i < sData.size() ? sData[i] : ' ';
}

void ClsRs::KeepReadImage(std::string_view record, std::string_view position) {
  // An unbound image or a record that is not exactly L bytes drops any earlier image, so a stale
  // one cannot outlive a failed keep.
  if (image_ == nullptr || record.size() != static_cast<size_t>(len_table_)) {
    DropReadImage();
    return;
  }
  std::copy(record.begin(), record.end(), image_);
  for (size_t i = 0; i < 4; ++i) image_position_[i] = i < position.size() ? position[i] : ' ';
  // Buffers are numbered from 1, so image_buffer_ 0 can mean that no image is kept.
  image_buffer_ = num_buffer_;
}

std::string_view ClsRs::ReadImage() const {
  // The image shows only while its buffer is current and BtrRecIdx still holds the position it was
  // kept with.
  if (image_buffer_ != num_buffer_ || image_position_ != state().BtrRecIdx) return std::string_view();
  return std::string_view(image_, static_cast<size_t>(len_table_));
}

void ClsRs::NumBuffer(int iNewValue) {
  if (iNewValue >= 1 && iNewValue <= num_buffers_) num_buffer_ = iNewValue;
}

ClsRs::Span ClsRs::FieldSpan(int iPrg, int iLen) const {
  Span span;
  if (iPrg < 0 || iLen <= 0) return span;
  // iPrg is twice the 0-based byte index. On a 40-byte record, iPrg 76 with iLen 10 gives start 38
  // and size min(10, 2) = 2.
  size_t start = static_cast<size_t>(iPrg / 2);
  size_t len = static_cast<size_t>(len_table_);
  // A field starting at or past the end gets size 0 at start 0: reads give blanks and writes
  // change nothing.
  if (start >= len) return span;
  span.start = start;
  span.size = std::min(static_cast<size_t>(iLen), len - start);
  return span;
}

// ---- text ----

std::string ClsRs::CampoString(int iPrg, int iLen, bool /*bNumAscii*/) const {
  std::string out;
  ReadCampoString(iPrg, iLen, &out);
  return out;
}

void ClsRs::ReadCampoString(int iPrg, int iLen, std::string* sOut) const {
  Span span = FieldSpan(iPrg, iLen);
  // The result is always iLen long; the part cut off by the record end stays spaces.
  size_t want = iLen > 0 ? static_cast<size_t>(iLen) : 0;
  sOut->assign(want, ' ');
  const char* field = buffer() + span.start;
  char* out = sOut->data();
  if (ucase_string_) {
    for (size_t i = 0; i < span.size; ++i) out[i] = UpperCp1252(NulAsSpace(field[i]));
  } else {
    for (size_t i = 0; i < span.size; ++i) out[i] = NulAsSpace(field[i]);
  }
}

std::string_view ClsRs::TextToStore(bool bNumAscii, std::string_view sValue) const {
  // The empty view makes StoreText fill the whole field with blanks.
  if (no_write_zero_ && bNumAscii && TextToNumber(sValue) == 0) return std::string_view();
  return sValue;
}

void ClsRs::StoreText(int iPrg, int iLen, std::string_view text) {
  Span span = FieldSpan(iPrg, iLen);
  char* field = buffer() + span.start;
  auto new_char = [&](size_t i) { return i < text.size() ? NulAsSpace(text[i]) : ' '; };
  if (RewriteWhenDifferent(field, span.size, new_char)) state().AreaUpd = true;
}

void ClsRs::CampoString(int iPrg, int iLen, bool bNumAscii, std::string_view sValue) {
  StoreText(iPrg, iLen, TextToStore(bNumAscii, sValue));
}

namespace {

// Character i of the text that `source` reads as, blank-padded.
inline char SourceChar(std::string_view source, bool upper, size_t i) {
  if (i >= source.size()) return ' ';
  const char c = NulAsSpace(source[i]);
  return upper ? UpperCp1252(c) : c;
}

}  // namespace

void ClsRs::CopyText(int iPrg, int iLen, std::string_view source, bool upper) {
  Span span = FieldSpan(iPrg, iLen);
  char* field = buffer() + span.start;
  auto new_char = [&](size_t i) { return SourceChar(source, upper, i); };
  if (RewriteWhenDifferent(field, span.size, new_char)) state().AreaUpd = true;
}

void ClsRs::CopyDate(int iPrg, int iLen, std::string_view source, bool upper) {
  size_t len = iLen > 0 ? static_cast<size_t>(iLen) : 0;
  // The permutation uses the requested length, not the clipped span size, so a date cut by the
  // record end still takes its characters in full-length order.
  auto year_first = [&](size_t i) { return SourceChar(source, upper, DayFirstSource(len, i)); };
  Span span = FieldSpan(iPrg, iLen);
  char* field = buffer() + span.start;
  if (RewriteWhenDifferent(field, span.size, year_first)) state().AreaUpd = true;
}

// ---- integers ----

int16_t ClsRs::CampoInteger(int iPrg) const {
  Span span = FieldSpan(iPrg, 2);
  return CVI(std::string_view(buffer() + span.start, span.size));
}

void ClsRs::CampoInteger(int iPrg, int16_t iValue) {
  Span span = FieldSpan(iPrg, 2);
  // An equal value leaves both the bytes and AreaUpd alone.
  if (CVI(std::string_view(buffer() + span.start, span.size)) == iValue) return;
  const uint16_t bits = static_cast<uint16_t>(iValue);
  // Little-endian: -2 is 0xFFFE, stored as FE FF.
  const char bytes[2] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  // Only span.size bytes are copied, so a field cut to one byte gets only the low byte.
  std::memcpy(buffer() + span.start, bytes, span.size);
  if (span.size > 0) state().AreaUpd = true;
}

// ---- doubles ----

double ClsRs::CampoDouble(int iPrg, int iDec, bool bAllDecimali) const {
  Span span = FieldSpan(iPrg, 8);
  double value = CVD(std::string_view(buffer() + span.start, span.size));
  if (bAllDecimali) return value;
  // iDec 3 means two decimals: a stored 12.3456 reads as 12.34.
  return LimitToEightDecimals(RoundToFieldDecimals(value, iDec));
}

void ClsRs::CampoDouble(int iPrg, int iDec, bool bAllDecimali, double dValue) {
  Span span = FieldSpan(iPrg, 8);
  const double stored = CVD(std::string_view(buffer() + span.start, span.size));
  if (!bAllDecimali && iDec == 3 && IsPlainAmount(stored) && IsPlainAmount(dValue)) {
    // Both rules leave an amount of this form as it is: the comparison
    // below is of the two values themselves.
    if (stored == dValue) return;
  } else {
    // The current value is taken just as CampoDouble reads it. For example, stored 12.341 with
    // iDec 3 reads 12.34, so writing 12.34 changes nothing and the bytes keep 12.341.
    const double current = bAllDecimali ? stored : LimitToEightDecimals(RoundToFieldDecimals(stored, iDec));
    if (LimitToEightDecimals(current) == LimitToEightDecimals(dValue)) return;
  }
  // The value's 8 bytes, least significant first (MKD).
  const uint64_t bits = std::bit_cast<uint64_t>(dValue);
  char bytes[8];
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  std::memcpy(buffer() + span.start, bytes, span.size);
  // An empty span copied no bytes, so it does not mark the record as changed.
  if (span.size > 0) state().AreaUpd = true;
}

// ---- dates ----

void ClsRs::CampoDate(int iPrg, int iLen, std::string_view sValue) {
  size_t len = iLen > 0 ? static_cast<size_t>(iLen) : 0;
  // Short input is padded before reordering: "3112" at length 8 reads "3112    " and is stored as
  // "    1231".
  auto day_first = [&](size_t i) { return i < sValue.size() ? NulAsSpace(sValue[i]) : ' '; };
  auto year_first = [&](size_t i) { return day_first(DayFirstSource(len, i)); };
  Span span = FieldSpan(iPrg, iLen);
  char* field = buffer() + span.start;
  if (RewriteWhenDifferent(field, span.size, year_first)) state().AreaUpd = true;
}

// ---- combos ----

void ClsRs::CampoComboString(int iIp, int iPrg, int iLen, bool bNumAscii, std::string_view sValue) {
  // Steps 1 to 3 of the text write: the field text that would be stored.
  std::string_view text = TextToStore(bNumAscii, sValue);
  size_t len = iLen > 0 ? static_cast<size_t>(iLen) : 0;
  // The check sees the text padded to the full field length ("Z " rather than "Z"). The scratch
  // keeps its capacity between calls.
  combo_scratch_.assign(len, ' ');
  for (size_t i = 0; i < len && i < text.size(); ++i) combo_scratch_[i] = NulAsSpace(text[i]);
  std::string_view checked = combo_scratch_;
  if (combo_ != nullptr) {
    checked = combo_->CheckComboValue(num_tabella_, static_cast<int16_t>(iIp), static_cast<int16_t>(iLen),
                                      combo_scratch_);
  }
  // The checked answer goes through the ordinary text write, so NoWriteZero applies to it a second
  // time.
  CampoString(iPrg, iLen, bNumAscii, checked);
}

int16_t ClsRs::CampoComboInteger(int /*iIp*/, int iPrg) const { return CampoInteger(iPrg); }

void ClsRs::CampoComboInteger(int iIp, int iPrg, int16_t& iValue) {
  if (combo_ != nullptr) {
    // The integer goes through the check as its two bytes, and the answer is decoded back into
    // iValue, so the caller sees the value that is stored.
    std::string bytes = MKI(iValue);
    iValue = CVI(combo_->CheckComboValue(num_tabella_, static_cast<int16_t>(iIp), 2, bytes));
  }
  CampoInteger(iPrg, iValue);
}

// ---- raw reads ----

std::string ClsRs::GetDato(int iPrg, int iTipo, int iLen) const {
  auto raw = [&](int n) {
    Span span = FieldSpan(iPrg, n);
    return std::string(buffer() + span.start, span.size);
  };
  auto text = [&](int n) {
    std::string s = raw(n);
    ReplaceChar(&s, '\0', ' ');
    // Text types keep iLen characters even when cut at the record end; the raw types return only
    // the clipped bytes.
    if (n > 0 && s.size() < static_cast<size_t>(n)) s.resize(static_cast<size_t>(n), ' ');
    return s;
  };
  switch (iTipo) {
    case 1:
    case 2:
    case 4:
    case 10:
      return text(iLen);
    case 6:
      return raw(2);
    case 7:
    case 9:
      return raw(4);
    case 8:
    case 28:
      return raw(8);
    case 11: {
      std::string year_first = text(iLen);
      std::string day_first(year_first.size(), ' ');
      // The reverse permutation turns the stored year-first date back into day-first.
      for (size_t i = 0; i < year_first.size(); ++i) day_first[i] = year_first[YearFirstSource(year_first.size(), i)];
      return day_first;
    }
    case 12:
      return raw(iLen);
    default:
      return std::string();
  }
}

// ---- whole record ----

std::string ClsRs::Value() const {
  int len_rec = state().LenRec;
  if (len_rec <= 0) return std::string();
  size_t len = static_cast<size_t>(len_table_);
  size_t wanted = static_cast<size_t>(len_rec);
  // LenRec 42 on a 40-byte record gives the 40 buffer bytes followed by 2 spaces.
  std::string out(buffer(), std::min(wanted, len));
  if (wanted > len) out.append(wanted - len, ' ');
  return out;
}

void ClsRs::Value(std::string_view sNewValue) {
  BufferState& st = state();
  // Leaves a buffer that never held a record untouched.
  if (st.LenRec == 0 && sNewValue.empty()) return;
  // LenRec keeps the full length even past L, so that Value() pads back to it.
  st.LenRec = static_cast<int>(sNewValue.size());
  size_t len = static_cast<size_t>(len_table_);
  size_t copied = std::min(sNewValue.size(), len);
  char* buf = buffer();
  if (copied > 0) std::memcpy(buf, sNewValue.data(), copied);
  // Clearing the tail to NUL leaves no bytes of the earlier record behind the new one.
  if (copied < len) std::memset(buf + copied, 0, len - copied);
}

}  // namespace zefora
