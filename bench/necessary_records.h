// The records of the necessary-work peers (zefora-bench-necessary-work-sqlite
// and -postgres): the bytes and keys of an agent, a payee, an income record
// and an agent's status record, formed from an input line by a direct
// conversion of its fields, as any importer of these files has to form them.
//
// The field lists are the import's own layout tables (which columns go to
// which position, and in which form); the conversion is the plainest one:
// bytes copied into a record buffer, numbers parsed once and stored in their
// binary form. Bytes that no field of the line covers stay blank. The keys
// are the stored key columns of the archive files (docs/storage.md): key 1
// unique, key 3 of agents and payees the fiscal code and its type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zefora::bench {

// An input file read whole, cut into lines (CR LF or LF, the ends left off).
struct InputLines {
  std::string text;
  std::vector<std::string_view> lines;
};
bool ReadInputLines(const std::string& path, InputLines* out);

// Record lengths and fixed codes of the four archive files.
constexpr size_t kAgentLength = 1700, kPayeeLength = 600, kStatusLength = 400, kIncomeLength = 900;
constexpr int kAgentIlin = 1, kPayeeIlin = 4, kStatusIlin = 88, kIncomeIlin = 26;

// Key 3 of an agent or a payee, as a CU-ANA, PERC-ANA or CU-AUT line names
// it: the fiscal code at `first`..`first`+15 (1-based), left-justified and
// upper-cased, then the type character after it.
std::string FiscalKey(std::string_view line, int first);
constexpr int kOwnKeyColumn = 4;     // the line's own agent or payee
constexpr int kIncomePayeeColumn = 21;  // the payee of a CU-AUT line
// Key 2 of a payee as a CU-AUT line names it: the alternative code at
// `first`..`first`+21, left-justified and upper-cased, then the character
// after it.
std::string AlternativeKey(std::string_view line, int first);
constexpr int kIncomePayeeAlternativeColumn = 38;

// A new agent's record (number written later by SetAgentNumber) and its
// search fields; keys read from the record with AgentKeys.
std::string NewAgentRecord(std::string_view line);
void SetAgentNumber(std::string* record, int number);
struct AgentKeys {
  std::string k1, k2, k3;
};
AgentKeys AgentKeysOf(const std::string& record);

// A new payee's record, numbered by SetPayeeNumber; its keys.
std::string NewPayeeRecord(std::string_view line);
void SetPayeeNumber(std::string* record, int number);
struct PayeeKeys {
  std::string k1, k2, k3;
};
PayeeKeys PayeeKeysOf(const std::string& record);

// A new agent's status record, stamped.
std::string NewStatusRecord(const std::string& agent_number, const std::string& stamp);
// The key 1 of an agent's status record.
std::string StatusKey(const std::string& agent_number);
// The marks a stored self-employment record puts on the status record, and
// the stamp: "DDMMYYYYhhmmss" followed by the user, as StampOf gives it.
void MarkStatusRecord(std::string* record, const std::string& stamp);
bool StatusMarkedForSelfEmployment(std::string_view record);
std::string StampOf(const std::string& user);

// The self-employment record of a CU-AUT line: its fields, then the payee's
// number and display name when the payee is known (`payee` its stored
// record, or empty), then the agent number and the record's number.
std::string IncomeRecord(std::string_view line, std::string_view payee);
// Key 1 of the record numbered `number` of the agent, and the highest key
// 1 the agent's self-employment records can have.
std::string IncomeKey1(const std::string& agent_number, int number);
std::string IncomeKey1Limit(const std::string& agent_number);
// The number in a key 1 found by IncomeKey1Limit's search, or 0 when it is
// another agent's (or another kind's) key.
int IncomeNumberOf(std::string_view key1, const std::string& agent_number);
void SetIncomeKey(std::string* record, const std::string& key1);
// Key 2: the agent number and the payee number.
std::string IncomeKey2(const std::string& record);

std::string ZeroPadded(int number, int width);

}  // namespace zefora::bench
