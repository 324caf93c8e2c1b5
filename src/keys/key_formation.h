// KeyFormation: the keys of the archive records, formed from the catalogue's
// key and segment descriptors and the key parts that each table's area
// carries (KeyPadre, KeyCustom, KeyMov).
//
// Key 1 of a table with N segments and key flags D is made of:
//   segments 01..M   the root handed down by the parent table (KeyPadre),
//                    M = N - (1 when D has 2) - (1 when D has 4);
//   segment M + 1    the table's custom part (KeyCustom), when D has 2;
//   segment N        the progressive number (KeyMov), when D has 4.
//
// Everything is read from the catalogue: no table, file or position is known
// here, apart from the file indexes that carry a rule of their own (FormRoot,
// FormPadreRoot). A missing descriptor gives an empty or shorter result,
// never an error.
//
// Every routine acts on the table in TabCorrente unless a table is passed;
// the record is the record text that the table's area holds. FormRoot and
// FormPadreRoot set KeyPadre and KeyCustom of the current area as a side
// effect, so the caller sets TabCorrente and the parent's area first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/key_former.h"
#include "archive/record_areas.h"

namespace zefora {

class RecordAccess;

class KeyFormation : public KeyFormer {
 public:
  // Key flags of a table (DEF): key 1 has a custom segment / ends with a
  // progressive segment / the working buffers read the table by position or
  // from the first key at or after the root.
  static constexpr int16_t kFlagCustom = 2;
  static constexpr int16_t kFlagProgressive = 4;
  static constexpr int16_t kFlagReadFromRoot = 8;

  KeyFormation(Catalogue* catalogue, RecordAreas* areas, CurrentTable* current);

  // The record access that ReadByKey reads with; set before the first
  // ReadByKey.
  void set_record_access(RecordAccess* access) { access_ = access; }

  // Key root of the table for searching, locking and creating its records:
  // file index 1, the agent's number (KeyPadre of TabRadice's area); file
  // index 21 or 69, the table number in 3 digits; otherwise, for key 1,
  // FormPadreRoot followed by KeyMov when the table's flags have 4, and for
  // any other key the empty text.
  std::string FormRoot(int16_t key_number) override;

  // The root handed down by the parent (stored as KeyPadre when not empty)
  // followed by the table's custom part when its flags have 2 (stored as
  // KeyCustom): ID_RACC, or the table number in 3 digits, with "000"
  // appended for the files that number their custom parts.
  std::string FormPadreRoot();

  // The key root that the parent's area hands down: its KeyPadre, then its
  // KeyCustom and KeyMov by the parent's flags. Empty without a parent.
  std::string FormParentKey();

  // Root segments of key 1, read from the record.
  std::string FormKeyRoot();

  // The whole value of key `key_number`, read from the record.
  std::string FormKey(int16_t key_number);

  // The same for file index `file`: every segment of that key, in loading
  // order.
  std::string FormKeyOfFile(int16_t file, int16_t key_number);

  // M, the number of the last root segment of key 1, in 2 digits.
  std::string LastRootSegment();

  // The root part of a key-1 value: its first (sum of the root segments'
  // lengths) characters.
  std::string KeyRootPart(std::string_view value);

  // The custom part of a key-1 value; empty when the table's key has no
  // custom segment.
  std::string KeyCustomPart(std::string_view value);

  // Root part followed by custom part: the key without its progressive
  // number. `key_number` is not used.
  std::string KeyHead(std::string_view value, int16_t key_number = 1);

  // Segments of key 1 of `table` and the length of the last one.
  KeyShapeInfo KeyShape(int16_t table) override;

  // Reads the table's record by FormRoot (key_number) into its area, without
  // lock. When the area already holds a record read from the archive nothing
  // is read. When the archive has no record with that key, the area becomes
  // a new record carrying its key and *not_found is 1; otherwise 0.
  void ReadByKey(int16_t key_number, int16_t* not_found);

 private:
  // Bounds [begin, end) in g_aDesSeg of the segment walk of key 1's root
  // segments of `file`: from the descriptor F0101 while the codes stay
  // between F0101 and F01M. begin == end when there is none.
  struct Walk {
    bool found = false;  // the first root segment exists
    size_t begin = 0;
    size_t end = 0;
  };
  Walk RootSegmentWalk();
  // The walk worked out from the catalogue's codes for a file and flags.
  Walk FindRootSegmentWalk(int16_t file_index, int16_t flags) const;
  // LastRootSegment for a file and flags.
  static std::string LastRootSegmentOf(const Catalogue& catalogue, int16_t file, int16_t flags);
  // Indexes in g_aDesSeg of the segments whose code begins with `prefix`
  // (file and key, 5 characters), in loading order.
  const std::vector<int>& SegmentsOfKey(const std::string& prefix);

  int16_t table() const { return current_->TabCorrente; }

  Catalogue* catalogue_;
  RecordAreas* areas_;
  CurrentTable* current_;
  RecordAccess* access_ = nullptr;

  // Segments by their key's 5-character prefix; rebuilt when a catalogue
  // load has added descriptors.
  std::unordered_map<std::string, std::vector<int>> segments_by_key_;
  size_t indexed_segments_ = 0;
  // SegmentsOfKey by file index * 100 + key number, for FormKeyOfFile.
  std::unordered_map<int, const std::vector<int>*> segments_by_number_;
  // RootSegmentWalk by file index and flags (file << 16 | flags); emptied
  // when a catalogue load has added key or segment descriptors (a load
  // only appends them).
  std::unordered_map<uint32_t, Walk> walks_;
  size_t walk_keys_ = 0;
  size_t walk_segments_ = 0;
};

}  // namespace zefora
