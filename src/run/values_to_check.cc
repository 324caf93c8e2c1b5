/*
 * Closes a run's list of values to check. ValuesListed gives the total and fills the first
 * entries, each of which becomes one run-log line. Any surplus becomes a single count line naming
 * values.log.
 */
#include "run/values_to_check.h"

#include <fmt/format.h>

#include "platform/cp1252.h"

namespace zefora {

void NoteValuesToCheck(const RejectFiles& rejects, ImportSummary* summary, RunLog* log) {
  std::vector<std::vector<std::string>> first;
  summary->values_listed = rejects.ValuesListed(kValuesInRunLog, &first);
  summary->values_log = summary->values_listed > 0 ? rejects.values_windows_path() : std::string();
  for (const std::vector<std::string>& v : first) {
    // Entries with fewer than eight fields are passed over rather than indexed.
    if (v.size() < 8) continue;
    // file, line, field, columns, text, stored, problem, line_was
    log->Write(fmt::format("value to check: {} line {} field {} (columns {}): \"{}\" stored as \"{}\", {}; line {}",
                           v[0], v[1], v[2].empty() ? "-" : v[2], v[3], v[4], v[5], v[6], v[7]));
  }
  // Example: 35 listed and 20 returned give "15 more in" the path, converted back from CP1252 to
  // UTF-8.
  if (summary->values_listed > first.size()) {
    log->Write(fmt::format("values to check: {} more in {}", summary->values_listed - first.size(),
                           Cp1252ToUtf8(summary->values_log)));
  }
}

}  // namespace zefora
