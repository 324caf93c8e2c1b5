// RecmanCatalogue: what the record manager needs of a procedure's archive
// catalogue: its files (name, location kind, record length) and each file's
// keys with their segments.
//
// Read from the procedure folder's FIL_<code>.XML and IND_<code>.XML (the
// TAB_ file only tells which tables share a file, which the record manager
// does not need: every record carries its table number). Elements are found
// at any depth; numbers are read as the suite reads them (leading number,
// blanks ignored, anything else 0, rounded to 16 bits).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora::recman {

// One segment of a key: `length` bytes at 1-based `position` of the record.
struct SegmentDef {
  int position = 0;
  int length = 0;
  int attributes = 0;  // ATTR flags: 1 duplicates allowed (first segment), 32 case-insensitive
  int type = 0;        // 0 text
};

constexpr int kAttrDuplicates = 1;
constexpr int kAttrCaseInsensitive = 32;

struct KeyDef {
  bool defined = false;  // false for a gap in the key numbers
  bool unique = true;    // key 1 always; others unless the first segment has flag 1
  int length = 0;        // sum of the segments' lengths
  std::vector<SegmentDef> segments;
};

struct FileDef {
  int index = 0;
  std::string name;       // NAME, trimmed
  std::string path_kind;  // PATH, trimmed and upper-cased: TAB, ARC, TMP, DB_, OLD
  int db = 0;
  int record_length = 0;  // RECLEN
  int open_mode = 0;      // OPEN
  std::vector<KeyDef> keys;  // keys[n] is key number n (0-based), KEY ID n + 1

  // Text that identifies the key layout: two files with the same signature
  // store the same key columns in the same way.
  std::string KeySignature() const;
};

class RecmanCatalogue {
 public:
  // Reads the FIL_ and IND_ files of `code` from the host folder `folder`
  // (file names matched without regard to case). With `required` false a
  // missing FIL_ file adds nothing and is no error. Files already known keep
  // their keys when the new catalogue defines none for them; a file defined
  // again replaces the earlier one otherwise.
  Status Load(Env* env, const std::string& folder, const std::string& code, bool required);

  // Null when the catalogue has no file of that index.
  const FileDef* File(int index) const;
  size_t FileCount() const { return files_.size(); }

 private:
  std::map<int, FileDef> files_;
};

// The suite's reading of a number attribute: blanks ignored, an optional sign,
// digits, an optional period with decimals; rounded half to even and limited
// to 16 bits; a text that does not begin with a number gives 0.
int ReadNumberAttribute(const std::string& text);

// Finds `name` in host folder `folder`, exactly or else without regard to
// case. NotFound when neither exists.
Status FindFileIgnoringCase(Env* env, const std::string& folder, const std::string& name,
                            std::string* host_path);

}  // namespace zefora::recman
