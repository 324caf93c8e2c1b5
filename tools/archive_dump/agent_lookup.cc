/*
 * Resolves an agent named on the command line to its record in the agents' table, and collects the
 * payees that its income and commission records name. FindAgent converts the name to upper-case
 * CP1252. An all-digit name that fits key 1 goes to FindByNumber, which pads it with zeros and
 * reads one record. Any other name made of letters and digits goes to FindByFiscalCode, which
 * walks key 3 from a prefix and accepts only a single match. Every read goes through a RecordScan
 * on the file the catalogue gives for the table, and each hit is checked to belong to the expected
 * table.
 */
#include "archive_dump/agent_lookup.h"

#include <set>

#include "archive_dump/archive_reader.h"
#include "archive_dump/record_scan.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

// Key 3 of the agents' table: fiscal code and type.
constexpr int16_t kFiscalCodeKey = 3;

// Sums the segment lengths; an empty segment list gives 0, which FindAgent reports as a missing
// key 1.
int KeyLength(const std::vector<KeySegment>& segments) {
  int length = 0;
  for (const KeySegment& s : segments) length += s.length;
  return length;
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Empty text passes neither test, so an empty name ends in Invalid in FindAgent.
  return !text.empty();
}

bool LettersAndDigits(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return !text.empty();
}

Status FindByNumber(RecmanComponent* component, const ProcedureFields& procedure, const std::string& digits,
                    int key_length, FoundAgent* agent) {
  // Left-pads with zeros to the key's length: "7" with a 4-byte key becomes "0007". FindAgent has
  // already checked that digits.size() does not exceed key_length.
  std::string number = std::string(static_cast<size_t>(key_length) - digits.size(), '0') + digits;
  RecordScan scan(component);
  Status s = scan.Open(procedure.FileOf(kAgentTable));
  if (!s.ok()) return s;
  // Key index 0 is key 1. The file may hold records of other tables, so a hit in another table
  // counts as not found.
  if (!scan.Find(0, number) || scan.table() != kAgentTable) {
    if (!scan.status().ok()) return scan.status();
    return Status::NotFound("no agent " + number + " in the archives");
  }
  agent->number = number;
  agent->record = scan.record();
  return Status::Ok();
}

Status FindByFiscalCode(RecmanComponent* component, const ProcedureFields& procedure, const std::string& code,
                        const std::vector<KeySegment>& number_key, FoundAgent* agent) {
  int key_length = KeyLength(procedure.KeySegments(kAgentTable, kFiscalCodeKey));
  // The key needs at least one code byte plus the trailing type byte.
  if (key_length < 2 || code.size() > static_cast<size_t>(key_length)) {
    return Status::Invalid(code + " is no fiscal code of an agent");
  }
  // Without the type, every type of the code: the fiscal code blank-padded.
  std::string wanted = code.size() == static_cast<size_t>(key_length)
                           ? code
                           : code + std::string(static_cast<size_t>(key_length - 1) - code.size(), ' ');
  RecordScan scan(component);
  Status s = scan.Open(procedure.FileOf(kAgentTable));
  if (!s.ok()) return s;
  std::vector<FoundAgent> found;
  // Seek lands on the first key not below `wanted`. Since keys come in order, the loop stops at
  // the first key that no longer begins with it, so a code given without its type gathers every
  // type.
  for (bool more = scan.Seek(kFiscalCodeKey - 1, wanted); more; more = scan.Next()) {
    if (scan.key().compare(0, wanted.size(), wanted) != 0) break;
    if (scan.table() != kAgentTable) continue;
    FoundAgent a;
    for (const KeySegment& seg : number_key) {
      // The agent's number is rebuilt from the record's key 1 segments, so that an ambiguous code
      // can list the numbers the user may give instead.
      a.number += RecordField(scan.record(), seg.position, seg.length);
    }
    a.record = scan.record();
    found.push_back(std::move(a));
  }
  if (!scan.status().ok()) return scan.status();
  if (found.empty()) return Status::NotFound("no agent with fiscal code " + code + " in the archives");
  if (found.size() > 1) {
    std::string numbers;
    for (const FoundAgent& a : found) numbers += (numbers.empty() ? "" : ", ") + a.number;
    return Status::Invalid("fiscal code " + code + " names " + std::to_string(found.size()) + " agents (" + numbers +
                           "): give the agent's number");
  }
  *agent = std::move(found.front());
  return Status::Ok();
}

}  // namespace

Status FindAgent(RecmanComponent* component, const ProcedureFields& procedure, std::string_view name,
                 FoundAgent* agent) {
  std::string text;
  if (!Utf8ToCp1252(name, &text)) return Status::Invalid("agent " + std::string(name) + ": not a CP1252 text");
  text = UpperCp1252(text);
  std::vector<KeySegment> number_key = procedure.KeySegments(kAgentTable, 1);
  int number_length = KeyLength(number_key);
  if (number_length == 0) return Status::Invalid("the catalogue gives no key 1 of the agents' table");
  // A digit string longer than key 1, such as an 11-digit VAT number against a 4-byte key, goes on
  // to the fiscal-code lookup instead.
  if (AllDigits(text) && text.size() <= static_cast<size_t>(number_length)) {
    return FindByNumber(component, procedure, text, number_length, agent);
  }
  if (!LettersAndDigits(text)) {
    return Status::Invalid("agent " + std::string(name) + ": give its number or its fiscal code");
  }
  return FindByFiscalCode(component, procedure, text, number_key, agent);
}

bool KeptUnderAgent(const ProcedureFields& procedure, int table) {
  // A parent chain is short; the bound only guards against a loop.
  for (int depth = 0; depth < 16 && table != 0; ++depth) {
    if (table == kAgentTable) return true;
    table = procedure.ParentOf(table);
  }
  return false;
}

Status PayeesOfAgent(RecmanComponent* component, const ProcedureFields& procedure, const std::string& agent_number,
                     std::vector<std::string>* payees) {
  // A set keeps the numbers sorted and drops duplicates across both tables.
  std::set<std::string> numbers;
  for (int16_t table : {kIncomeTable, kCommissionTable}) {
    // A table missing from the catalogue, or lacking the payee field, is skipped rather than
    // treated as a failure.
    if (!procedure.HasTable(table)) continue;
    std::vector<FieldColumn> fields = procedure.Fields(table);
    const FieldColumn* payee = ProcedureFields::Find(fields, kPayeeNumberField);
    if (payee == nullptr) continue;
    KeyRange range;
    range.prefix = agent_number;
    Status s = ScanTable(component, procedure.FileOf(table), table, range, [&](const RecordScan& scan) {
      std::string number = RecordField(scan.record(), payee->position(), payee->length);
      // An all-blank payee field names nobody and is left out.
      if (number.find_first_not_of(' ') != std::string::npos) numbers.insert(number);
      return true;
    });
    if (!s.ok()) return s;
  }
  payees->assign(numbers.begin(), numbers.end());
  return Status::Ok();
}

}  // namespace zefora
