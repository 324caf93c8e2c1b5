/*
 * Forms key texts for the table in TabCorrente from the catalogue's key, segment and tree
 * descriptors and from the key parts held in RecordAreas. FormRoot builds a search root, going
 * through FormPadreRoot and FormParentKey, and stores KeyPadre and KeyCustom in the areas along
 * the way. FormKeyRoot and FormKey cut segments out of the record text by POS and LEN, while
 * KeyRootPart and KeyCustomPart split an existing key value by segment lengths. Two caches,
 * segment lists by key prefix and root-segment walks by file and flags, are rebuilt when the
 * descriptor vectors change size. ReadByKey reads with the RecordAccess set through
 * set_record_access.
 */
#include "keys/key_formation.h"

#include <algorithm>

#include "archive/record_access.h"

namespace zefora {

namespace {

// Files whose tables number their custom key part: the custom text is
// followed by "000".
constexpr int16_t kNumberedCustomFiles[] = {40, 41, 42, 45, 46, 47, 48, 49, 50, 51,
                                            52, 57, 60, 62, 67, 72, 82, 84, 85, 91};
// The withholding agents' file: the root is the agent's number.
constexpr int16_t kAgentFile = 1;
// Files of the code tables: the root is the table number.
constexpr int16_t kCodeTableFiles[] = {21, 69};

std::string ThreeDigits(int value) { return FormatWithZeros(value, 3); }
std::string TwoDigits(int value) { return FormatWithZeros(value, 2); }

// Characters start .. start + length - 1 (0-based start) of the text, as far
// as it reaches.
std::string_view Mid(std::string_view text, size_t start, size_t length) {
  if (start >= text.size()) return {};
  return text.substr(start, length);
}

bool Contains(const int16_t* begin, const int16_t* end, int16_t value) {
  return std::find(begin, end, value) != end;
}

}  // namespace

KeyFormation::KeyFormation(Catalogue* catalogue, RecordAreas* areas, CurrentTable* current)
    : catalogue_(catalogue), areas_(areas), current_(current) {}

std::string KeyFormation::FormRoot(int16_t key_number) {
  const int16_t t = table();
  const int16_t file = catalogue_->NrTabIdx(t);
  // For the agents' file the key number does not matter: the root is KeyPadre of the root table's
  // area.
  if (file == kAgentFile) return areas_->GetKeyPadre(CurrentTable::TabRadice);
  // Table 7 in file 21 gives "007".
  if (Contains(std::begin(kCodeTableFiles), std::end(kCodeTableFiles), file)) return ThreeDigits(t);
  if (key_number != 1) return std::string();
  std::string root = FormPadreRoot();
  // For example, a parent root "0001" and KeyMov "000005" give "0001000005" when flag 4 is set.
  if ((catalogue_->GetFlagKey(t) & kFlagProgressive) != 0) root += areas_->GetKeyMov(t);
  return root;
}

std::string KeyFormation::FormPadreRoot() {
  const int16_t t = table();
  std::string parent_root = FormParentKey();
  // Only a non-empty parent root overwrites KeyPadre, so a table without a parent keeps whatever
  // KeyPadre its area already holds.
  if (!parent_root.empty()) areas_->SetKeyPadre(t, parent_root);
  std::string result = areas_->GetKeyPadre(t);
  if ((catalogue_->GetFlagKey(t) & kFlagCustom) != 0) {
    const CatalogueData& data = catalogue_->data();
    std::string custom;
    // An out-of-range table or an empty ID_RACC falls back to the table number, so table 12 in
    // file 40 gets "012000".
    if (t > 0 && static_cast<size_t>(t) < data.g_aTree.size() &&
        !data.g_aTree[static_cast<size_t>(t)].ID_RACC.empty()) {
      custom = data.g_aTree[static_cast<size_t>(t)].ID_RACC;
    } else {
      custom = ThreeDigits(t);
    }
    const int16_t file = catalogue_->NrTabIdx(t);
    if (Contains(std::begin(kNumberedCustomFiles), std::end(kNumberedCustomFiles), file)) custom += "000";
    // Stored so that children's FormParentKey can append it after this table's KeyPadre.
    areas_->SetKeyCustom(t, custom);
    result += custom;
  }
  return result;
}

std::string KeyFormation::FormParentKey() {
  const int16_t parent = catalogue_->GetPadre(table());
  // GetPadre 0 means there is no parent, and FormPadreRoot then leaves KeyPadre untouched.
  if (parent == 0) return std::string();
  std::string root = areas_->GetKeyPadre(parent);
  const int16_t flags = catalogue_->GetFlagKey(parent);
  if ((flags & kFlagCustom) != 0) root += areas_->GetKeyCustom(parent);
  if ((flags & kFlagProgressive) != 0) root += areas_->GetKeyMov(parent);
  return root;
}

std::string KeyFormation::LastRootSegmentOf(const Catalogue& catalogue, int16_t file, int16_t flags) {
  int key = catalogue.FindDesKey(ThreeDigits(file) + "0100");
  // A missing key descriptor gives n = 0.
  int n = key == 0 ? 0 : catalogue.data().g_aDesKey[static_cast<size_t>(key)].NumSeg;
  if ((flags & kFlagCustom) != 0) --n;
  if ((flags & kFlagProgressive) != 0) --n;
  // The last two characters of "00" followed by the number.
  std::string text = "00" + std::to_string(n);
  return text.substr(text.size() - 2);
}

std::string KeyFormation::LastRootSegment() {
  const int16_t t = table();
  return LastRootSegmentOf(*catalogue_, catalogue_->NrTabIdx(t), catalogue_->GetFlagKey(t));
}

KeyFormation::Walk KeyFormation::RootSegmentWalk() {
  const int16_t t = table();
  const int16_t file_index = catalogue_->NrTabIdx(t);
  const int16_t flags = catalogue_->GetFlagKey(t);
  const CatalogueData& data = catalogue_->data();
  // Descriptor vectors only grow on load, so a size change means new descriptors and every cached
  // walk may be stale.
  if (data.g_aDesKey.size() != walk_keys_ || data.g_aDesSeg.size() != walk_segments_) {
    walks_.clear();
    walk_keys_ = data.g_aDesKey.size();
    walk_segments_ = data.g_aDesSeg.size();
  }
  // Casting through uint16 keeps a negative file index or flags from sign-extending into the other
  // half; file 40 with flags 6 gives 0x00280006.
  const uint32_t slot = static_cast<uint32_t>(static_cast<uint16_t>(file_index)) << 16 | static_cast<uint16_t>(flags);
  auto known = walks_.find(slot);
  if (known != walks_.end()) return known->second;
  const Walk walk = FindRootSegmentWalk(file_index, flags);
  walks_.emplace(slot, walk);
  return walk;
}

KeyFormation::Walk KeyFormation::FindRootSegmentWalk(int16_t file_index, int16_t flags) const {
  const std::string file = ThreeDigits(file_index);
  const std::string first = file + "0101";
  const std::string last = file + "01" + LastRootSegmentOf(*catalogue_, file_index, flags);
  Walk walk;
  int start = catalogue_->FindDesSeg(first);
  // Without an F0101 descriptor the walk stays empty (begin == end == 0) and found stays false.
  if (start == 0) return walk;
  const std::vector<DesSeg>& segs = catalogue_->data().g_aDesSeg;
  walk.found = true;
  walk.begin = static_cast<size_t>(start);
  walk.end = walk.begin;
  while (walk.end < segs.size() && segs[walk.end].Code >= first && segs[walk.end].Code <= last) ++walk.end;
  return walk;
}

std::string KeyFormation::FormKeyRoot() {
  std::string scratch;
  // scratch lives for the whole function because the returned view may point into it.
  const std::string_view record = areas_->RecordView(table(), &scratch);
  const std::vector<DesSeg>& segs = catalogue_->data().g_aDesSeg;
  Walk walk = RootSegmentWalk();
  std::string root;
  for (size_t i = walk.begin; i < walk.end; ++i) {
    // Segments with no position or no length are skipped instead of causing an error.
    if (segs[i].POS < 1 || segs[i].LEN <= 0) continue;
    root += Mid(record, static_cast<size_t>(segs[i].POS - 1), static_cast<size_t>(segs[i].LEN));
  }
  return root;
}

const std::vector<int>& KeyFormation::SegmentsOfKey(const std::string& prefix) {
  const std::vector<DesSeg>& segs = catalogue_->data().g_aDesSeg;
  // A rebuild also empties segments_by_number_, whose pointers refer to the vectors of the old
  // map.
  if (indexed_segments_ != segs.size()) {
    segments_by_key_.clear();
    for (size_t i = 1; i < segs.size(); ++i) {
      // The first 5 characters of a code are file and key number; index 0 is skipped as in the
      // other descriptor vectors.
      segments_by_key_[segs[i].Code.substr(0, 5)].push_back(static_cast<int>(i));
    }
    indexed_segments_ = segs.size();
    segments_by_number_.clear();
  }
  // A function-local static gives a stable reference for misses, and such a reference may be
  // cached in segments_by_number_.
  static const std::vector<int> kNone;
  auto found = segments_by_key_.find(prefix);
  return found == segments_by_key_.end() ? kNone : found->second;
}

std::string KeyFormation::FormKeyOfFile(int16_t file, int16_t key_number) {
  std::string scratch;
  const std::string_view record = areas_->RecordView(table(), &scratch);
  const std::vector<DesSeg>& segs = catalogue_->data().g_aDesSeg;
  // Indexes the segments first when the catalogue changed, so that the
  // numbers known below belong to this catalogue.
  const std::vector<int>* segments = &SegmentsOfKey(std::string());
  // File 40, key 2 gives 4002.
  const int number = file * 100 + key_number;
  auto known = segments_by_number_.find(number);
  if (known != segments_by_number_.end()) {
    segments = known->second;
  } else {
    segments = &SegmentsOfKey(ThreeDigits(file) + TwoDigits(key_number));
    // Element references in an unordered_map survive later insertions, and segments_by_key_
    // changes only by a rebuild that clears this map too.
    segments_by_number_.emplace(number, segments);
  }
  std::string key;
  for (int i : *segments) {
    const DesSeg& seg = segs[static_cast<size_t>(i)];
    if (seg.POS < 1 || seg.LEN <= 0) continue;
    key += Mid(record, static_cast<size_t>(seg.POS - 1), static_cast<size_t>(seg.LEN));
  }
  return key;
}

std::string KeyFormation::FormKey(int16_t key_number) {
  return FormKeyOfFile(catalogue_->NrTabIdx(table()), key_number);
}

std::string KeyFormation::KeyRootPart(std::string_view value) {
  const std::vector<DesSeg>& segs = catalogue_->data().g_aDesSeg;
  Walk walk = RootSegmentWalk();
  size_t length = 0;
  // A negative LEN counts as 0; root lengths 3 and 5 keep the first 8 characters.
  for (size_t i = walk.begin; i < walk.end; ++i) length += static_cast<size_t>(std::max<int16_t>(segs[i].LEN, 0));
  return std::string(Mid(value, 0, length));
}

std::string KeyFormation::KeyCustomPart(std::string_view value) {
  if ((catalogue_->GetFlagKey(table()) & kFlagCustom) == 0) return std::string();
  const std::vector<DesSeg>& segs = catalogue_->data().g_aDesSeg;
  Walk walk = RootSegmentWalk();
  // Without a first root segment there is no walk for a custom segment to
  // follow.
  if (!walk.found) return std::string();
  size_t start = 0;
  for (size_t i = walk.begin; i < walk.end; ++i) start += static_cast<size_t>(std::max<int16_t>(segs[i].LEN, 0));
  // The custom segment is taken to be the descriptor right after the walk; when the walk reaches
  // the end of the vector there is none.
  if (walk.end >= segs.size()) return std::string();
  // Root lengths totalling 8 and a custom LEN of 6 take characters 8 to 13.
  return std::string(Mid(value, start, static_cast<size_t>(std::max<int16_t>(segs[walk.end].LEN, 0))));
}

std::string KeyFormation::KeyHead(std::string_view value, int16_t /*key_number*/) {
  return KeyRootPart(value) + KeyCustomPart(value);
}

KeyShapeInfo KeyFormation::KeyShape(int16_t of_table) {
  const std::string file = ThreeDigits(catalogue_->NrTabIdx(of_table));
  KeyShapeInfo shape;
  int key = catalogue_->FindDesKey(file + "0100");
  // Without a key descriptor the default KeyShapeInfo is returned.
  if (key == 0) return shape;
  shape.segments = catalogue_->data().g_aDesKey[static_cast<size_t>(key)].NumSeg;
  // The last segment's descriptor is F01 followed by NumSeg in 2 digits; when it is missing,
  // last_length keeps its default.
  int seg = catalogue_->FindDesSeg(file + "01" + TwoDigits(shape.segments));
  if (seg != 0) shape.last_length = catalogue_->data().g_aDesSeg[static_cast<size_t>(seg)].LEN;
  return shape;
}

void KeyFormation::ReadByKey(int16_t key_number, int16_t* not_found) {
  *not_found = 0;
  const int16_t t = table();
  // An area already holding an archive record is left as it is, and *not_found stays 0.
  if (areas_->HasBtrRecIdx(t)) return;
  const std::string key = FormRoot(key_number);
  std::string position;
  std::string key_found;
  int16_t status = access_ != nullptr ? access_->BtrGetEqual(&position, key_number, key, &key_found)
                                      : recman_status::kNotInitialized;
  // The area's update state is reset whether or not the read succeeds.
  areas_->ResetAreaUpd(t);
  // The read counts as found only when the key returned equals the root exactly.
  if (status != btr_status::kOk || key_found != key) {
    *not_found = 1;
    areas_->ClearBtrRecIdx(t);
    areas_->PrepareNewRecord(t);
    return;
  }
  // The position is stored, so a later ReadByKey on this table sees HasBtrRecIdx and reads
  // nothing.
  areas_->SetBtrRecIdx(t, position);
}

}  // namespace zefora
