/*
 * Implements the Catalogue's bounds-checked reads: copying a file, key or segment entry into the
 * current record, the per-table lookups, and finding keys and segments by code. Each index lookup
 * accepts 0 through the upper bound, which includes the empty entry 0. Out of range, it reports
 * message 90042 with the list's label and the number, and falls back to 0, false, an empty text,
 * or an unchanged current record.
 */
#include "archive/catalogue.h"

#include <cmath>

#include "archive/text_to_number.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {

constexpr int32_t kBoundMessage = 90042;

}  // namespace

// NaN fails both comparisons, so a DEF that reads as no number, or one outside the int16_t range
// after rounding, gives 0.
int16_t DefAsNumber(std::string_view def) {
  double value = RoundHalfEven(TextToNumber(def));
  if (!(value >= -32768.0 && value <= 32767.0)) return 0;
  return static_cast<int16_t>(value);
}

Catalogue::Catalogue(Host* host, MessageService* messages, ProgramExit* program_exit)
    : host_(host), messages_(messages), program_exit_(program_exit) {}

void Catalogue::ReportBound(const char* label, int index) {
  // Without a message service, an out-of-range lookup stays silent but still returns its fallback
  // value.
  if (messages_ != nullptr) messages_->ShowMessage(kBoundMessage, label, std::to_string(index));
}

void Catalogue::LoadDesFile(int index) {
  // Index 0 is accepted and copies the empty entry; only negative indexes or those above the upper
  // bound are refused.
  if (index < 0 || index > GetNumDesFile()) {
    ReportBound("g_aDesFile", index);
    return;
  }
  des_file_corrente_ = data_.g_aDesFile[static_cast<size_t>(index)];
}

void Catalogue::LoadDesKey(int index) {
  if (index < 0 || index > GetNumDesKey()) {
    ReportBound("g_aDesKey", index);
    return;
  }
  des_key_corrente_ = data_.g_aDesKey[static_cast<size_t>(index)];
}

void Catalogue::LoadDesSeg(int index) {
  if (index < 0 || index > GetNumDesSeg()) {
    ReportBound("g_aDesSeg", index);
    return;
  }
  des_seg_corrente_ = data_.g_aDesSeg[static_cast<size_t>(index)];
}

const DesTab* Catalogue::TreeEntry(int table, const char* label, bool positive_only) {
  // A negative number is out of range for every lookup.
  if (table > GetNumDesTab() || table < 0 || (positive_only && table == 0)) {
    ReportBound(label, table);
    return nullptr;
  }
  return &data_.g_aTree[static_cast<size_t>(table)];
}

int16_t Catalogue::NrTabIdx(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree NRTABIDX", true);
  return tab == nullptr ? 0 : tab->FILE;
}

std::string Catalogue::SkipCmbValue(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree SKIPCMBVALUE", true);
  return tab == nullptr ? std::string() : std::string(1, tab->SKIPCMBVALUE);
}

bool Catalogue::TabMov(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree TABMOV", false);
  // Either flag is enough: DEF 12 or 4 gives true, DEF 2 gives false.
  return tab != nullptr && (DefAsNumber(tab->DEF) & (4 | 8)) != 0;
}

bool Catalogue::TabTxt(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree TABMOV", false);
  // TXT is compared after upper-casing in the Windows-1252 code page, so "y" counts as well.
  return tab != nullptr && UpperCp1252(tab->TXT) == 'Y';
}

bool Catalogue::TabDefFlag8(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree TABMOV", false);
  return tab != nullptr && (DefAsNumber(tab->DEF) & 8) != 0;
}

int16_t Catalogue::NrTabLen(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree NRTABLEN", false);
  return tab == nullptr ? 0 : tab->LEN;
}

int16_t Catalogue::GetPadre(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree GETPADRE", false);
  return tab == nullptr ? 0 : tab->PADRE;
}

int16_t Catalogue::GetFlagKey(int table) {
  const DesTab* tab = TreeEntry(table, "g_aTree GETFLAGKEY", false);
  return tab == nullptr ? 0 : DefAsNumber(tab->DEF);
}

int Catalogue::FindDesKey(std::string_view code) const {
  auto found = data_.key_by_code.find(std::string(code));
  // Entry 0 is never a real key, so 0 safely means no match; the code must match a stored key
  // exactly, including its padding.
  return found == data_.key_by_code.end() ? 0 : found->second;
}

int Catalogue::FindDesSeg(std::string_view code) const {
  auto found = data_.seg_by_code.find(std::string(code));
  return found == data_.seg_by_code.end() ? 0 : found->second;
}

}  // namespace zefora
