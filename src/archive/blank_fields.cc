#include "archive/blank_fields.h"

#include <algorithm>

#include "archive/key_buffer.h"

namespace zefora {

namespace {

constexpr int32_t kUnexpectedTypeMessage = 90055;
constexpr int16_t kTextSegment = 0;

void NulsToBlanks(std::string* text, size_t start, size_t length) {
  size_t end = std::min(text->size(), start + length);
  for (size_t i = start; i < end; ++i) {
    if ((*text)[i] == '\0') (*text)[i] = ' ';
  }
}

bool IsTextType(int16_t type) { return type == 1 || type == 2 || type == 4 || type == 10 || type == 11; }

bool IsBinaryType(int16_t type) {
  return type == 6 || type == 7 || type == 8 || type == 9 || type == 12 || type == 28 || type == 49;
}

}  // namespace

void BlankKeySegments(Catalogue* catalogue, RecordAreas* areas, int16_t table) {
  if (table == 0) return;
  const std::string file = CatalogueCode3(catalogue->NrTabIdx(table));
  for (const DesSeg& seg : catalogue->data().g_aDesSeg) {
    if (seg.TYPE != kTextSegment || seg.LEN <= 0 || seg.Code.compare(0, file.size(), file) != 0) continue;
    std::string part = areas->GetRecordPart(table, seg.POS, seg.LEN);
    if (part.find('\0') == std::string::npos) continue;
    NulsToBlanks(&part, 0, part.size());
    areas->SetRecordPart(table, seg.POS, seg.LEN, part);
  }
}

std::string BlankTextFields(VectorTables* vectors, CurrentTable* current, MessageService* messages,
                            std::string_view record, int16_t table) {
  std::string text(record);
  const int16_t saved = current->TabCorrente;
  current->TabCorrente = table;
  const int16_t fields = vectors->GetNumCampi(table);
  size_t start = 0;
  for (int n = 1; n <= fields; ++n) {
    vectors->LoadFieldDesc(n);
    const std::array<int16_t, 6>& campo = vectors->CampoCorrente();
    const int16_t type = VectorTables::FoldTypeCode(campo[kCampoTipo]);
    const size_t length = campo[kCampoLen] > 0 ? static_cast<size_t>(campo[kCampoLen]) : 0;
    if (IsTextType(type)) {
      NulsToBlanks(&text, start, length);
    } else if (!IsBinaryType(type) && messages != nullptr) {
      messages->ShowMessage(kUnexpectedTypeMessage);
    }
    start += length;
  }
  current->TabCorrente = saved;
  return text;
}

}  // namespace zefora
