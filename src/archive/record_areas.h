// RecordAreas: the operations by which the rest of the program reads and
// changes a table's area knowing only the table number: the whole record,
// parts of it, the key parts kept for key formation, the record position
// (BtrRecIdx) and the changed flag (AreaUpd), and the preparation of a new
// record.
//
// Every operation acts on buffer NumBufferCorrente of the table's area. The
// area is found through the one-entry cache of the AreaSet, and otherwise by
// GetArea, which moves the cache. An operation on a table that has no area
// does nothing and answers an empty or zero result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/key_former.h"
#include "archive/vector_tables.h"
#include "env/messages.h"

namespace zefora {

class RecordAreas {
 public:
  // Four NULs: the area holds no record read from the archive.
  static constexpr std::string_view EmptyRecIdx{"\0\0\0\0", 4};

  // `keys` may be set later (set_key_former), before the first new record.
  RecordAreas(AreaSet* areas, Catalogue* catalogue, VectorTables* vectors, CurrentTable* current,
              MessageService* messages, KeyFormer* keys = nullptr);

  void set_key_former(KeyFormer* keys) { keys_ = keys; }

  int16_t GetNumBuffer() const { return areas_->NumBufferCorrente(); }
  // NumBufferCorrente = n and NumBuffer = n on every area.
  void SetNumBuffer(int16_t n);
  // A True argument switches UcaseString / NoWriteZero on for every area; a
  // False one changes nothing.
  void SetAreaOptions(bool upper_case, bool no_write_zero);

  void ResetAreaUpd(int16_t table);
  bool IsAreaUpd(int16_t table);

  // Value = empty: the buffer filled with NULs, LenBuffer 0; the read image
  // is dropped.
  void ClearArea(int16_t table);
  std::string GetRecord(int16_t table);
  // The record GetRecord gives, read in place where it can: a view of the
  // area, valid until the area changes, or of *scratch, which then receives
  // a copy (a record longer than the table's buffer, completed with blanks).
  std::string_view RecordView(int16_t table, std::string* scratch);
  // Stores a whole record; a non-empty text whose length is not the table's
  // record length is reported (90004, table) for a fixed-length table, and
  // stored all the same.
  void SetRecord(int16_t table, std::string_view record);
  // The text cut, or completed with NULs, to n characters, then stored.
  void SetRecordLen(int16_t table, std::string_view record, int n);
  // Characters start .. start + length - 1 (1-based) of the record.
  std::string GetRecordPart(int16_t table, int start, int length);
  // Replaces at most `length` characters from `start` with the text; the
  // record keeps its length.
  void SetRecordPart(int16_t table, int start, int length, std::string_view text);
  int GetLenBuffer(int16_t table);
  // GetDato of field `field` of the vector table of TabCorrente, with its
  // folded type and the given length.
  std::string GetField(int16_t table, int field, int length);

  void SetBtrRecIdx(int16_t table, std::string_view position);
  std::string GetBtrRecIdx(int16_t table);
  void ClearBtrRecIdx(int16_t table);
  bool HasBtrRecIdx(int16_t table);

  // PutChangesOn with the fields of the vector table of `table` (none when
  // no vector table describes it: every byte is then merged on its own).
  std::string PutChangesOn(int16_t table, std::string_view mine, std::string_view base, std::string_view stored);

  // The area's read image (ClsRs): kept by the record access at each read
  // into the area and at each record it stores; dropped by a failed read,
  // ClearArea and PrepareNewRecord. ReadImage is empty unless the image is
  // of the record whose position the area holds now.
  void KeepReadImage(int16_t table, std::string_view record, std::string_view position);
  // The record the area holds now (when it has the table's full length) as
  // its read image.
  void KeepAreaAsReadImage(int16_t table, std::string_view position);
  void DropReadImage(int16_t table);
  std::string ReadImage(int16_t table);

  void SetKeyPadre(int16_t table, std::string_view text);
  std::string GetKeyPadre(int16_t table);
  void SetKeyCustom(int16_t table, std::string_view text);
  std::string GetKeyCustom(int16_t table);
  // KeyMov = n with leading zeros to the width of the last segment of the
  // table's key 1.
  void SetKeyMov(int16_t table, int32_t n);
  std::string GetKeyMov(int16_t table);

  // TabCorrente = table; the area receives "I", then NULs to the record
  // length, with the root of key 1 written at key 1's first segment.
  // AreaUpd and the record position are left as they are; the read image is
  // dropped (the area no longer holds a record as read).
  void PrepareNewRecord(int16_t table);
  // Writes the key text (for key 1: the root of key 1) into the record at
  // the first segment of key `key_number`.
  void WriteKeyInRecord(int16_t table, int16_t key_number, std::string_view key);

 private:
  // Area resolution: the cache, else GetArea (which moves the cache).
  ClsRs* Resolve(int16_t table);
  // Length of key `key_number` of file `file` and position of its first
  // segment (0 when missing).
  void KeyPlace(int16_t file, int16_t key_number, int* length, int* position);
  // Replaces from 1-based `position` at most `length` characters of *record
  // with `text`, never growing the record.
  static void ReplaceAt(std::string* record, int position, int length, std::string_view text);

  AreaSet* areas_;
  Catalogue* catalogue_;
  VectorTables* vectors_;
  CurrentTable* current_;
  MessageService* messages_;
  KeyFormer* keys_;
};

// The changes made on `base` put on the record as stored now, field by
// field: `mine` is `base` with a caller's changes, `stored` what another
// writer may have left since. A field of `fields` in which `mine` differs
// from `base` in any byte is the caller's and is taken whole from `mine`;
// any other field keeps the bytes of `stored`. So a number, date or text is
// always one writer's value, never a mix of the bytes of two. Fields that
// overlap count as one. A byte that no field covers is taken from `mine`
// when it differs from `base`, from `stored` otherwise. The result has the
// length of `mine` (NULs where `stored` is shorter); a byte beyond `base`
// counts as changed, and the part of a field beyond `mine` is ignored.
std::string PutChangesOn(std::string_view mine, std::string_view base, std::string_view stored,
                         const std::vector<FieldPlace>& fields);

// n written with `width` digits, leading zeros (a wider number is kept
// whole; width 0 writes it plainly).
std::string FormatWithZeros(int32_t n, int width);

}  // namespace zefora
