#include "import/next_progressive.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "archive/record_access.h"
#include "archive/text_to_number.h"
#include "keys/key_formation.h"

namespace zefora {

namespace {

constexpr int16_t kKey1 = 1;

// "FFF" + "01" + "nn": a segment of key 1 of file `file`.
std::string SegmentCode(int16_t file, int segment) {
  return FormatWithZeros(file, 3) + "01" + FormatWithZeros(segment, 2);
}

int SegmentLength(const Catalogue& catalogue, int16_t file, int segment) {
  int index = catalogue.FindDesSeg(SegmentCode(file, segment));
  return index > 0 ? catalogue.data().g_aDesSeg[static_cast<size_t>(index)].LEN : 0;
}

}  // namespace

ProgressivePlace ProgressivePlaceOf(const Catalogue& catalogue, int16_t table) {
  const CatalogueData& data = catalogue.data();
  if (table <= 0 || static_cast<size_t>(table) >= data.g_aTree.size()) return {};
  const DesTab& tab = data.g_aTree[static_cast<size_t>(table)];
  const int16_t file = tab.FILE;
  const int16_t flags = DefAsNumber(tab.DEF);
  const bool custom = (flags & KeyFormation::kFlagCustom) != 0;
  const bool progressive = (flags & KeyFormation::kFlagProgressive) != 0;

  int key = catalogue.FindDesKey(FormatWithZeros(file, 3) + "0100");
  int segments = key > 0 ? data.g_aDesKey[static_cast<size_t>(key)].NumSeg : 0;
  int parent_segments = segments - (custom ? 1 : 0) - (progressive ? 1 : 0);

  ProgressivePlace place;
  place.start = 1;
  for (int s = 1; s <= parent_segments; ++s) place.start += SegmentLength(catalogue, file, s);
  int next = parent_segments + 1;
  if (custom) place.start += SegmentLength(catalogue, file, next++);
  if (progressive) place.length = SegmentLength(catalogue, file, next);
  return place;
}

bool NextProgressive(ImportContext& ctx, int16_t table) {
  const ProgressivePlace place = ProgressivePlaceOf(*ctx.catalogue, table);
  ClsRs* area = AreaOf(ctx, table);
  const int L = place.length;

  // The parent's highest possible key 1. When the run knows the last
  // number it gave under this parent (it has held the parent since), the
  // next one follows it. Otherwise one search: the last key 1 at or below
  // it. When that lies under the same parent, the next number follows it;
  // otherwise (another parent's record, or an empty file) the parent has
  // none yet.
  int64_t number = 1;
  area->KeyMov(std::string(static_cast<size_t>(std::max(L, 0)), '9'));
  const std::string formed = ctx.keys->FormRoot(kKey1);
  const std::string parent = ctx.keys->KeyHead(formed);
  int64_t last = 0;
  if (ctx.numbering.Recall(table, parent, &last)) {
    number = last + 1;
  } else {
    std::string key_found;
    if (ctx.access->BtrGetLessOrEqualKey(kKey1, formed, &key_found) == 0 && ctx.keys->KeyHead(key_found) == parent) {
      std::string digits =
          static_cast<size_t>(place.start - 1) < key_found.size() ? key_found.substr(place.start - 1, L) : "";
      number = static_cast<int64_t>(TextToNumber(digits)) + 1;
    }
  }

  if (L <= 0 || L > 9 || number >= static_cast<int64_t>(std::pow(10.0, L)) || number < 1) {
    ctx.numbering.Forget();
    area->KeyMov("");
    return false;
  }
  ctx.numbering.Remember(table, parent, number);
  area->KeyMov(FormatWithZeros(static_cast<int32_t>(number), L));
  return true;
}

}  // namespace zefora
