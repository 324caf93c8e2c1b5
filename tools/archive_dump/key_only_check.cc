/*
 * Finds agent and payee records whose key 3 is blank and can delete those no other record refers
 * to. FindKeyOnlyRecords first counts, over the status, self-employment and commission records,
 * how often each agent and payee number is named, then reads tables 1 and 4 and pairs each
 * key-only record with its count. RemoveKeyOnlyRecords works through the record manager: for each
 * candidate with no references it opens the table's file, reads the record again at its position
 * with a lock, deletes it only if it is still key-only, and closes the file.
 */
#include "archive_dump/key_only_check.h"

#include <map>

namespace zefora {
namespace {

constexpr int16_t kAgentTable = 1, kPayeeTable = 4;
constexpr int16_t kStatusTable = 88, kSelfEmploymentTable = 26, kCommissionTable = 23;
// Where the records keep their numbers and key 3.
constexpr int kAgentNumberAt = 2, kAgentNumberLength = 4, kAgentKey3At = 57;
constexpr int kPayeeNumberAt = 13, kPayeeNumberLength = 5, kPayeeKey3At = 58;
constexpr int kKey3Length = 17;
// In income, commission and status records: the agent's and the payee's number.
constexpr int kChildAgentAt = 2, kChildPayeeAt = 71;

// Also true for an empty text.
bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Key 3 sits at 57 for agents and 58 for payees, 17 long in both; any table other than the agent
// table is read with the payee layout.
bool IsKeyOnly(int16_t table, const std::string& record) {
  return Blank(RecordField(record, table == kAgentTable ? kAgentKey3At : kPayeeKey3At, kKey3Length));
}

constexpr int16_t kOpenNormal = 0;
constexpr int16_t kGetDirect = 23, kDelete = 4;

// Low byte first, e.g. 258 gives the bytes 02 01 00 00.
std::string LittleEndian(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

Status FindKeyOnlyRecords(ArchiveReader* reader, std::vector<KeyOnlyRecord>* found) {
  found->clear();
  // Number text to the count of records naming it.
  std::map<std::string, int> agent_refs, payee_refs;
  for (int16_t table : {kStatusTable, kSelfEmploymentTable, kCommissionTable}) {
    // Referring tables missing from the catalogue are skipped, while the agent and payee tables
    // are read in any case.
    if (reader->FileOf(table) == 0) continue;
    std::vector<ArchiveRecord> records;
    Status s = reader->ReadRecords(table, &records);
    if (!s.ok()) return s;
    for (const ArchiveRecord& r : records) {
      ++agent_refs[RecordField(r.bytes, kChildAgentAt, kAgentNumberLength)];
      // Status records carry no payee number.
      if (table != kStatusTable) ++payee_refs[RecordField(r.bytes, kChildPayeeAt, kPayeeNumberLength)];
    }
  }
  for (int16_t table : {kAgentTable, kPayeeTable}) {
    std::vector<ArchiveRecord> records;
    Status s = reader->ReadRecords(table, &records);
    if (!s.ok()) return s;
    for (const ArchiveRecord& r : records) {
      if (!IsKeyOnly(table, r.bytes)) continue;
      KeyOnlyRecord k;
      k.table = table;
      k.position = r.position;
      k.number = table == kAgentTable ? RecordField(r.bytes, kAgentNumberAt, kAgentNumberLength)
                                      : RecordField(r.bytes, kPayeeNumberAt, kPayeeNumberLength);
      std::map<std::string, int>& refs = table == kAgentTable ? agent_refs : payee_refs;
      auto it = refs.find(k.number);
      // A number that nothing names gets 0 references and is a removal candidate.
      k.references = it == refs.end() ? 0 : it->second;
      found->push_back(k);
    }
  }
  return Status::Ok();
}

Status RemoveKeyOnlyRecords(ArchiveReader* reader, const std::vector<KeyOnlyRecord>& found, int* removed) {
  *removed = 0;
  RecmanComponent* rm = reader->component();
  if (rm == nullptr) return Status::Invalid("the archive reader is not open");
  // Numbers not removed, each with its status, gathered for the final message.
  std::string refused;
  for (const KeyOnlyRecord& k : found) {
    // Referenced records are only reported by FindKeyOnlyRecords, never deleted.
    if (k.references != 0) continue;
    std::string block;
    rm->SetILIN(k.table);
    // The file is opened for each record and closed at the end of the same iteration.
    int16_t status = rm->MyBtrCall_OpenExt(reader->FileOf(k.table), kOpenNormal, block);
    if (status != 0) return Status::IoError("cannot open the file of table " + std::to_string(k.table) + ": " +
                                            rm->TextERRORSQL());
    // The buffer starts with the record's position in four bytes, low byte first, followed by
    // zeros up to 4096 bytes in all.
    std::string data = LittleEndian(k.position) + std::string(4092, '\0');
    std::string key(255, '\0');
    // Passed by reference; after the read it holds the record's length, which bounds the substr
    // below.
    int32_t length = static_cast<int32_t>(data.size());
    // Read again with the record's lock: it must still hold only its number.
    status = rm->MyBtrCall_GetDirect(kGetDirect + kRecmanLockBias, block, data, length, key,
                                     static_cast<int16_t>(key.size()), 0);
    // The key-only test is repeated on the locked copy, so a record filled in since the scan is
    // kept.
    if (status == 0 && IsKeyOnly(k.table, data.substr(0, static_cast<size_t>(length)))) {
      status = rm->MyBtrCall_Delete(kDelete, block, data, length, key, static_cast<int16_t>(key.size()), 0);
      if (status == 0) ++*removed;
    }
    // A kInvalidRecordAddress status is not listed as refused; any other nonzero status from the
    // read or the delete is.
    if (status != 0 && status != recman_status::kInvalidRecordAddress) {
      refused += " " + k.number + " (status " + std::to_string(status) + ")";
    }
    std::string empty;
    int32_t zero = 0;
    // Closed whatever the outcome, with empty buffers.
    rm->MyBtrCall_Close(1, block, empty, zero, key, 0, 0);
  }
  // *removed already holds the count when Busy is returned.
  if (!refused.empty()) return Status::Busy("not removed, in use or unreadable:" + refused);
  return Status::Ok();
}

}  // namespace zefora
