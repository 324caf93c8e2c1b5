#include "import/reference_lookups.h"

#include <cmath>
#include <cstdio>

#include "env/query_first_value.h"
#include "import/field_transforms.h"

namespace zefora {

namespace {

constexpr size_t kMaxReferenceAnswers = 20000;

// True when `text` is a plain decimal number: an optional sign, digits and
// at most one period, with at least one digit.
bool IsPlainNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false;
  bool period = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !period) {
      period = true;
    } else {
      return false;
    }
  }
  return digit;
}

// SELECT * FROM <reference of table> WHERE <key> = ?, with the code bound.
std::string LookUp(ImportContext& ctx, const char* table, const char* key, const char* column,
                   const std::string& code) {
  if (ctx.sql == nullptr || ctx.sql_context == nullptr) return "";
  std::string query = "SELECT * FROM " + ctx.sql->PrepareTable(kReferenceTablesDatabase, table) + " WHERE " +
                      key + " = ?";
  std::string cache_key = query + '\n' + column + '\n' + code;
  auto cached = ctx.reference_answers.find(cache_key);
  if (cached != ctx.reference_answers.end()) return cached->second;
  bool ran = false;
  std::string answer = QueryFirstValue(ctx.sql_context, query, {code}, column, &ran);
  // The answers of queries that ran are kept, a code the table does not
  // hold too (most agents have no nation code: asking again for each would
  // cost a query a line); a failed query is asked, and reported, again.
  // Only so many, so that the memory stays bounded.
  if (ran && ctx.reference_answers.size() < kMaxReferenceAnswers) {
    ctx.reference_answers.emplace(std::move(cache_key), answer);
  }
  return answer;
}

}  // namespace

std::string NationCodeAsSent(std::string_view code) {
  std::string_view trimmed = TrimBlanks(code);
  if (!IsPlainNumber(trimmed)) return std::string(trimmed);
  // Rounded half away from zero, as a number is formatted for display.
  double v = std::round(std::strtod(std::string(trimmed).c_str(), nullptr));
  char text[40];
  std::snprintf(text, sizeof text, v < 0 ? "-%03.0f" : "%03.0f", std::fabs(v));
  return text;
}

std::string OfficeCodeAsSent(std::string_view code, int width) {
  std::string trimmed(TrimBlanks(code));
  if (static_cast<int>(trimmed.size()) < width) trimmed.insert(0, static_cast<size_t>(width) - trimmed.size(), ' ');
  return trimmed;
}

std::string NationDescription(ImportContext& ctx, std::string_view code) {
  return LookUp(ctx, "T149Nazioni", "PK_CodiceNaz", "T149_Descrizione", NationCodeAsSent(code));
}

std::string InpsOfficeDescription(ImportContext& ctx, std::string_view code) {
  return LookUp(ctx, "T248CodiciSediInps", "PK_CodiceSede", "T248_DescrizioneSede", OfficeCodeAsSent(code, 4));
}

std::string InailOfficeDescription(ImportContext& ctx, std::string_view code) {
  return LookUp(ctx, "T185SediINAIL", "PK_CodiceSede", "T185_Nome", OfficeCodeAsSent(code, 5));
}

}  // namespace zefora
