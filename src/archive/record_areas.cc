/*
 * Gives the rest of the program access to record areas by table number. Nearly every method first
 * calls Resolve to find the ClsRs on buffer NumBufferCorrente, then reads or writes it, answering
 * an empty or zero result when there is no area. Partial writes and key writes go through
 * ReplaceAt, which never changes the record's length. KeyPlace reads key and segment descriptions
 * from the catalogue under a five-digit file-and-key prefix. The free PutChangesOn merges a
 * caller's edits onto a stored record, one field stretch at a time, using the stretches that
 * FieldStretches cuts and joins.
 */
#include "archive/record_areas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace zefora {

namespace {

// These are message numbers passed to ShowMessage: the first for a record whose length does not
// fit a fixed-length table, the second for a key whose first segment is not described.
constexpr int32_t kWrongLengthMessage = 90004;
constexpr int32_t kBoundMessage = 90042;

// These build catalogue prefixes: file 1 with key 3 gives "001" + "03" = "00103".
std::string ThreeDigits(int value) { return FormatWithZeros(value, 3); }
std::string TwoDigits(int value) { return FormatWithZeros(value, 2); }

// The stretches of a record of `size` bytes that fields cover, in record
// order, each [first, end): fields cut to the record, those that overlap
// joined into one.
std::vector<std::pair<size_t, size_t>> FieldStretches(const std::vector<FieldPlace>& fields, size_t size) {
  std::vector<std::pair<size_t, size_t>> places;
  for (const FieldPlace& f : fields) {
    // Skips fields that start before the record, that have no length, or that start at or past its
    // end. A field running past the end is cut to it, so with size 10 the field {8, 5} gives [8,
    // 10).
    if (f.first < 0 || f.length <= 0 || static_cast<size_t>(f.first) >= size) continue;
    const size_t first = static_cast<size_t>(f.first);
    places.emplace_back(first, std::min(size, first + static_cast<size_t>(f.length)));
  }
  // Sorting by start lets a single pass join overlaps: [0,4) and [2,6) become [0,6) because 2 < 4.
  // Touching stretches such as [0,4) and [4,6) stay apart, because the test is strict.
  std::sort(places.begin(), places.end());
  std::vector<std::pair<size_t, size_t>> joined;
  for (const auto& place : places) {
    if (!joined.empty() && place.first < joined.back().second) {
      joined.back().second = std::max(joined.back().second, place.second);
    } else {
      joined.push_back(place);
    }
  }
  return joined;
}

// Whether `mine` differs from `base` in byte `i` (a byte beyond `base`
// counts as changed).
bool ChangedAt(std::string_view mine, std::string_view base, size_t i) {
  // Every caller passes i below mine.size(), so only base needs a range check.
  return i >= base.size() || mine[i] != base[i];
}

}  // namespace

std::string PutChangesOn(std::string_view mine, std::string_view base, std::string_view stored,
                         const std::vector<FieldPlace>& fields) {
  // The result starts as stored, cut to mine's length and padded with NULs, so it has mine's
  // length whatever stored holds.
  std::string merged(stored.substr(0, std::min(stored.size(), mine.size())));
  merged.resize(mine.size(), '\0');
  size_t next = 0;  // the first byte not yet decided
  // Each byte outside the field stretches is decided on its own: mine's byte if it changed,
  // otherwise the stored byte already in merged.
  auto put_loose_bytes = [&](size_t end) {
    for (; next < end; ++next) {
      if (ChangedAt(mine, base, next)) merged[next] = mine[next];
    }
  };
  for (const auto& [first, end] : FieldStretches(fields, mine.size())) {
    put_loose_bytes(first);
    bool changed = false;
    // One changed byte makes the whole stretch mine's. The scan stops at the first one found.
    for (size_t i = first; i < end && !changed; ++i) changed = ChangedAt(mine, base, i);
    if (changed) merged.replace(first, end - first, mine.substr(first, end - first));
    // Moving next past the stretch keeps put_loose_bytes from deciding the stretch's bytes again
    // one by one.
    next = end;
  }
  // This decides the bytes after the last stretch, or every byte when there are no fields.
  put_loose_bytes(mine.size());
  return merged;
}

std::string FormatWithZeros(int32_t n, int width) {
  // The value is widened before llabs so that the magnitude of the lowest int32_t fits. The sign
  // is added after padding, so -7 at width 3 gives "-007".
  std::string digits = std::to_string(std::llabs(static_cast<long long>(n)));
  if (width > 0 && digits.size() < static_cast<size_t>(width)) {
    digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  }
  return n < 0 ? "-" + digits : digits;
}

RecordAreas::RecordAreas(AreaSet* areas, Catalogue* catalogue, VectorTables* vectors, CurrentTable* current,
                         MessageService* messages, KeyFormer* keys)
    : areas_(areas),
      catalogue_(catalogue),
      vectors_(vectors),
      current_(current),
      messages_(messages),
      keys_(keys) {}

ClsRs* RecordAreas::Resolve(int16_t table) {
  ClsRs* last = areas_->LastArea();
  // On a cache hit, the cached area is moved to NumBufferCorrente if the cache was filled for
  // another buffer. Otherwise GetArea looks up the table on the current buffer and moves the
  // cache.
  if (last != nullptr && table == areas_->LastAreaTable()) {
    if (areas_->NumBufferCorrente() != areas_->LastAreaBuffer()) last->NumBuffer(areas_->NumBufferCorrente());
    return last;
  }
  return areas_->GetArea(areas_->NumBufferCorrente(), table, 0);
}

std::string RecordAreas::PutChangesOn(int16_t table, std::string_view mine, std::string_view base,
                                      std::string_view stored) {
  return zefora::PutChangesOn(mine, base, stored,
                              vectors_ != nullptr ? vectors_->FieldPlaces(table) : std::vector<FieldPlace>());
}

void RecordAreas::SetNumBuffer(int16_t n) {
  areas_->set_num_buffer_corrente(n);
  // Setting every area as well as the current number lets later cache hits in Resolve find the
  // buffers equal.
  for (ClsRs* area : areas_->AreaCollection()) area->NumBuffer(n);
}

void RecordAreas::SetAreaOptions(bool upper_case, bool no_write_zero) {
  for (ClsRs* area : areas_->AreaCollection()) {
    if (upper_case) area->UcaseString(true);
    if (no_write_zero) area->NoWriteZero(true);
  }
}

void RecordAreas::ResetAreaUpd(int16_t table) {
  if (ClsRs* area = Resolve(table)) area->AreaUpd(false);
}

bool RecordAreas::IsAreaUpd(int16_t table) {
  ClsRs* area = Resolve(table);
  return area != nullptr && area->AreaUpd();
}

void RecordAreas::ClearArea(int16_t table) {
  if (ClsRs* area = Resolve(table)) {
    area->Value(std::string_view());
    area->DropReadImage();
  }
}

std::string RecordAreas::GetRecord(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : area->Value();
}

std::string_view RecordAreas::RecordView(int16_t table, std::string* scratch) {
  ClsRs* area = Resolve(table);
  // A record that fits within the buffer is returned as a view with no copy. A longer LenBuffer is
  // read through Value into *scratch.
  if (area == nullptr || area->LenBuffer() <= 0) return std::string_view();
  const std::string_view buffer = area->Buffer();
  const size_t wanted = static_cast<size_t>(area->LenBuffer());
  if (wanted <= buffer.size()) return buffer.substr(0, wanted);
  *scratch = area->Value();
  return *scratch;
}

void RecordAreas::SetRecord(int16_t table, std::string_view record) {
  // Empty records and text tables skip the length check. The record is stored even when it is
  // reported.
  if (!record.empty() && record.size() != static_cast<size_t>(catalogue_->NrTabLen(table)) &&
      !catalogue_->TabTxt(table)) {
    if (messages_ != nullptr) messages_->ShowMessage(kWrongLengthMessage, std::to_string(table));
  }
  if (ClsRs* area = Resolve(table)) area->Value(record);
}

void RecordAreas::SetRecordLen(int16_t table, std::string_view record, int n) {
  // A zero or negative n stores an empty record.
  size_t wanted = n > 0 ? static_cast<size_t>(n) : 0;
  ClsRs* area = Resolve(table);
  if (area == nullptr) return;
  if (record.size() == wanted) {
    area->Value(record);
    return;
  }
  std::string fitted(record.substr(0, wanted));
  fitted.resize(wanted, '\0');
  area->Value(fitted);
}

std::string RecordAreas::GetRecordPart(int16_t table, int start, int length) {
  std::string record = GetRecord(table);
  // start is 1-based, and substr stops at the end: on a 10-byte record, start 9 with length 5
  // gives the last 2 bytes.
  if (start < 1 || length <= 0 || static_cast<size_t>(start) > record.size()) return std::string();
  return record.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
}

void RecordAreas::ReplaceAt(std::string* record, int position, int length, std::string_view text) {
  if (position < 1 || length <= 0 || static_cast<size_t>(position) > record->size()) return;
  size_t at = static_cast<size_t>(position - 1);
  // n is the smallest of the three lengths, so the replaced span and the text have the same size.
  // For example, position 9, length 5 and text "1234" on 10 bytes writes only "12".
  size_t n = std::min({static_cast<size_t>(length), text.size(), record->size() - at});
  record->replace(at, n, text.substr(0, n));
}

void RecordAreas::SetRecordPart(int16_t table, int start, int length, std::string_view text) {
  ClsRs* area = Resolve(table);
  if (area == nullptr) return;
  std::string record = area->Value();
  ReplaceAt(&record, start, length, text);
  area->Value(record);
}

int RecordAreas::GetLenBuffer(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? 0 : area->LenBuffer();
}

std::string RecordAreas::GetField(int16_t table, int field, int length) {
  // LoadFieldDesc fills CampoCorrente, which is read on the next line. The table argument chooses
  // only the area the value is taken from.
  vectors_->LoadFieldDesc(field);
  const std::array<int16_t, 6>& campo = vectors_->CampoCorrente();
  int16_t type = VectorTables::FoldTypeCode(campo[kCampoTipo]);
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : area->GetDato(campo[kCampoPrg], type, length);
}

void RecordAreas::SetBtrRecIdx(int16_t table, std::string_view position) {
  if (ClsRs* area = Resolve(table)) area->BtrRecIdx(position);
}

std::string RecordAreas::GetBtrRecIdx(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : std::string(area->BtrRecIdx());
}

// The four NULs are the value HasBtrRecIdx compares against.
void RecordAreas::ClearBtrRecIdx(int16_t table) { SetBtrRecIdx(table, EmptyRecIdx); }

bool RecordAreas::HasBtrRecIdx(int16_t table) {
  ClsRs* area = Resolve(table);
  return area != nullptr && area->BtrRecIdx() != EmptyRecIdx;
}

void RecordAreas::KeepReadImage(int16_t table, std::string_view record, std::string_view position) {
  if (ClsRs* area = Resolve(table)) area->KeepReadImage(record, position);
}

void RecordAreas::KeepAreaAsReadImage(int16_t table, std::string_view position) {
  ClsRs* area = Resolve(table);
  if (area == nullptr) return;
  // Only a buffer holding exactly the record length is kept as the image. Otherwise the old image
  // is dropped, so ReadImage cannot answer with a record the area no longer holds.
  if (area->LenBuffer() == area->RecordLength()) {
    area->KeepReadImage(area->Buffer(), position);
  } else {
    area->DropReadImage();
  }
}

void RecordAreas::DropReadImage(int16_t table) {
  if (ClsRs* area = Resolve(table)) area->DropReadImage();
}

std::string RecordAreas::ReadImage(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : std::string(area->ReadImage());
}

void RecordAreas::SetKeyPadre(int16_t table, std::string_view text) {
  if (ClsRs* area = Resolve(table)) area->KeyPadre(text);
}

std::string RecordAreas::GetKeyPadre(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : area->KeyPadre();
}

void RecordAreas::SetKeyCustom(int16_t table, std::string_view text) {
  if (ClsRs* area = Resolve(table)) area->KeyCustom(text);
}

std::string RecordAreas::GetKeyCustom(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : area->KeyCustom();
}

void RecordAreas::SetKeyMov(int16_t table, int32_t n) {
  // The width is the last_length of the table's key shape. With no key former it is 0, and n is
  // written plainly.
  int width = keys_ != nullptr ? keys_->KeyShape(table).last_length : 0;
  std::string text = FormatWithZeros(n, width);
  if (ClsRs* area = Resolve(table)) area->KeyMov(text);
}

std::string RecordAreas::GetKeyMov(int16_t table) {
  ClsRs* area = Resolve(table);
  return area == nullptr ? std::string() : area->KeyMov();
}

void RecordAreas::KeyPlace(int16_t file, int16_t key_number, int* length, int* position) {
  std::string prefix = ThreeDigits(file) + TwoDigits(key_number);
  // The key's description is under suffix "00" and its first segment under "01". A result of 0
  // from either lookup leaves the length or the position at 0.
  int key = catalogue_->FindDesKey(prefix + "00");
  int seg = catalogue_->FindDesSeg(prefix + "01");
  *length = key == 0 ? 0 : catalogue_->data().g_aDesKey[static_cast<size_t>(key)].LenKey;
  *position = seg == 0 ? 0 : catalogue_->data().g_aDesSeg[static_cast<size_t>(seg)].POS;
  if (*length > 0 && *position <= 0 && messages_ != nullptr) {
    // The key is described but its first segment is not: the key cannot be
    // placed in the record.
    messages_->ShowMessage(kBoundMessage, "g_aDesSeg", prefix + "01");
  }
}

void RecordAreas::PrepareNewRecord(int16_t table) {
  current_->TabCorrente = table;
  int16_t file = catalogue_->NrTabIdx(table);
  int key_length = 0;
  int position = 0;
  KeyPlace(file, 1, &key_length, &position);
  int record_length = catalogue_->NrTabLen(table);
  // The first byte is "I" and NULs follow up to the record length. A record length of 1 or less
  // leaves just "I".
  std::string record = "I";
  if (record_length > 1) record.append(static_cast<size_t>(record_length - 1), '\0');
  std::string root = keys_ != nullptr ? keys_->FormRoot(1) : std::string();
  // With position 0 (no segment described), ReplaceAt does nothing. A root longer than the key
  // length is cut to it.
  ReplaceAt(&record, position, key_length, root);
  if (ClsRs* area = Resolve(table)) {
    area->Value(record);
    area->DropReadImage();
  }
}

void RecordAreas::WriteKeyInRecord(int16_t table, int16_t key_number, std::string_view key) {
  // TabCorrente is set before FormRoot is called, so a key former that reads the current table
  // forms the root for this table.
  current_->TabCorrente = table;
  int16_t file = catalogue_->NrTabIdx(table);
  int key_length = 0;
  int position = 0;
  KeyPlace(file, key_number, &key_length, &position);
  std::string root;
  // For key 1 the caller's text is ignored. The root is kept in a local variable so that the view
  // in key stays valid until ReplaceAt.
  if (key_number == 1) {
    root = keys_ != nullptr ? keys_->FormRoot(1) : std::string();
    key = root;
  }
  ClsRs* area = Resolve(table);
  if (area == nullptr) return;
  std::string record = area->Value();
  ReplaceAt(&record, position, key_length, key);
  area->Value(record);
}

}  // namespace zefora
