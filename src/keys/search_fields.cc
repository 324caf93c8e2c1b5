/*
 * Recomputes the search-only fields of agent (table 1) and payee (table 4) records from their
 * source fields. Each source is read upper-cased, and each target is written through the area's
 * record buffer at the offset that Prg gives.
 */
#include "keys/search_fields.h"

#include <string>

#include "platform/cp1252.h"

namespace zefora {

namespace {

// The only two tables with derived fields; HasSearchFields and FillSearchFields both test these.
constexpr int16_t kAgentTable = 1;
constexpr int16_t kPayeeTable = 4;

// 2 x the 0-based byte index of a 1-based record position.
constexpr int Prg(int position) { return 2 * (position - 1); }

std::string Text(const ClsRs& area, int position, int length) {
  return UpperCp1252(area.CampoString(Prg(position), length));
}

std::string TrimRight(std::string text) {
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Pads with blanks, or cuts, to exactly length characters.
std::string PadTo(std::string text, size_t length) {
  text.resize(length, ' ');
  return text;
}

void Store(ClsRs* area, int position, int length, const std::string& text) {
  area->CampoString(Prg(position), length, false, text);
}

// Surname and name: the first without trailing blanks, one blank, the
// second; the first 40 characters.
std::string DisplayName(const ClsRs& area, int first, int first_length, int second, int second_length) {
  // Two full 20-character fields give 20 + 1 + 19 characters, with the last one dropped.
  return (TrimRight(Text(area, first, first_length)) + " " + Text(area, second, second_length)).substr(0, 40);
}

void FillAgent(ClsRs* area) {
  // Person kind 0 at position 77 chooses the surname, name and 16-character code; any other kind
  // chooses the company name and the 11-character code padded to 16.
  const bool natural_person = area->CampoInteger(Prg(77)) == 0;
  if (natural_person) {
    Store(area, 17, 40, DisplayName(*area, 444, 20, 464, 20));
    Store(area, 57, 17, PadTo(Text(*area, 357, 16), 16) + Text(*area, 74, 1));
  } else {
    Store(area, 17, 40, Text(*area, 628, 60).substr(0, 40));
    Store(area, 57, 17, PadTo(Text(*area, 605, 11), 16) + Text(*area, 616, 1));
  }
}

void FillPayee(ClsRs* area) {
  const bool natural_person = area->CampoInteger(Prg(125)) == 0;
  if (natural_person) {
    Store(area, 18, 40, DisplayName(*area, 127, 41, 168, 18));
  } else {
    Store(area, 18, 40, Text(*area, 127, 41).substr(0, 40));
  }
  Store(area, 58, 17, PadTo(Text(*area, 186, 16), 16) + Text(*area, 202, 1));
  Store(area, 75, 23, PadTo(Text(*area, 360, 22), 22) + Text(*area, 382, 1));
}

}  // namespace

bool HasSearchFields(int16_t table) { return table == kAgentTable || table == kPayeeTable; }

void FillSearchFields(int16_t table, ClsRs* area) {
  if (area == nullptr) return;
  if (table == kAgentTable) {
    FillAgent(area);
  } else if (table == kPayeeTable) {
    FillPayee(area);
  }
}

}  // namespace zefora
