// Inserts sent ahead on PostgreSQL: the parts of PostgresBackend that give
// an insert a position taken ahead and hold it back (see InsertAhead in
// postgres_storage.h and docs/storage.md, "Units of work on PostgreSQL:
// round trips").
#include <libpq-fe.h>

#include "archive/recman_component.h"
#include "pg_pipeline.h"
#include "postgres_storage.h"

namespace zefora::recman {
namespace {

constexpr unsigned kByteaOid = 17;
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kInt2Oid = 21;
constexpr unsigned kInt4Oid = 23;

// Binary (network order) integers of the statements' parameters and rows.
std::string BigEndian(uint64_t value, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) out[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
  return out;
}

uint64_t ReadBigEndian(const char* bytes, int length) {
  uint64_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::string StatementName(int64_t file_id, const char* kind) {
  return "r" + std::to_string(file_id) + "_" + kind;
}

}  // namespace

int16_t PostgresBackend::PrepareInsertAt(const std::string& name, const std::string& table,
                                         const std::vector<KeyColumn>& layout) {
  std::vector<unsigned> types = {kInt8Oid, kInt2Oid, kByteaOid};
  for (const KeyColumn& key : layout) {
    if (key.defined) types.push_back(kByteaOid);
  }
  return Prepare(name, PositionsAhead::InsertAtSql(table, layout), types);
}

bool PostgresBackend::InsertAhead(int64_t file_id, const std::string& table, const std::vector<KeyColumn>& layout,
                                  std::vector<std::string>* params, const std::vector<std::string>& keys,
                                  uint32_t* position) {
  if (!send_ahead_ || !work_open_ || work_lost_ || unit_failed_ || options_.snapshot || conn_ == nullptr ||
      PQstatus(conn_) != CONNECTION_OK) {
    return false;
  }
  for (size_t k = keys.size(); k < layout.size(); ++k) {
    if (layout[k].defined) return false;  // a key value not given
  }
  // A unique key value this connection knows to be held (by a record its
  // transaction wrote, or one it read under its lock) would refuse the
  // insert for sure: it goes the waiting way, which answers 5 now.
  for (const auto& [key_number, value] : KnownRecords::UniqueKeysOf(keys, layout)) {
    StoredRecord holder;
    if (FindKnown(file_id, key_number, value, &holder)) return false;
  }
  const std::string name = StatementName(file_id, "insat");
  uint32_t taken = 0;
  if (!positions_.Take(file_id, &taken)) return false;
  if (!Prepared(name) && PrepareInsertAt(name, table, layout) != recman_status::kOk) {
    positions_.Disable(file_id);
    error_.clear();
    return false;
  }
  std::vector<std::string> values;
  values.reserve(params->size() + 1);
  values.push_back(BigEndian(taken, 8));
  for (std::string& value : *params) values.push_back(std::move(value));
  UndoPoint undo_point = UndoPoint::kTransaction;
  HoldStatementsBeforeWrite(StatementsBeforeWrite(&undo_point, true));
  held_.push_back(HeldStatement{true, name, std::move(values)});
  held_files_.insert(file_id);
  written_since_undo_point_ = true;
  *position = taken;
  return true;
}

int16_t PostgresBackend::InsertWaiting(int64_t file_id, const std::string& table, const std::string& name,
                                       const std::vector<std::string>& params, PGresult** result) {
  const int batch = send_ahead_ && work_open_ && !work_lost_ && !unit_failed_ && !options_.snapshot
                        ? positions_.NextBatch(file_id)
                        : 0;
  const std::string take = StatementName(file_id, "take");
  if (batch == 0 || Prepare(take, PositionsAhead::TakeSql(table), {kInt4Oid}) != recman_status::kOk) {
    error_.clear();
    int16_t status = RunWrite(name, params, "insert", result);
    if (status == recman_status::kOk) positions_.Drop(file_id);  // see PositionsAhead: order
    return status;
  }
  TrailingStatement trailing{take, {BigEndian(static_cast<uint32_t>(batch), 4)}, nullptr};
  int16_t status = RunWrite(name, params, "insert", result, &trailing);
  PGresult* taken = trailing.result;
  if (status != recman_status::kOk) {
    PQclear(taken);
    return status;
  }
  positions_.Drop(file_id);
  if (taken == nullptr || PQresultStatus(taken) != PGRES_TUPLES_OK) {
    // The insert went through but the statement after it failed: the
    // transaction is in error, and the unit can only be undone; done
    // again, it waits for every answer.
    positions_.Disable(file_id);
    unit_failed_ = true;
    refused_ahead_ = conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
    written_.Clear();
    held_reads_.Clear();
    PQclear(taken);
    return recman_status::kOk;
  }
  std::vector<uint32_t> positions;
  for (int row = 0; row < PQntuples(taken); ++row) {
    positions.push_back(static_cast<uint32_t>(ReadBigEndian(PQgetvalue(taken, row, 0), PQgetlength(taken, row, 0))));
  }
  PQclear(taken);
  if (positions.empty()) {
    positions_.Disable(file_id);  // the sequence may not be used by this user
  } else {
    positions_.Add(file_id, batch, positions);
  }
  return recman_status::kOk;
}

// The held-back writes of the file ride with the read (see RunRead).
int16_t PostgresBackend::RunRead(int64_t file_id, const std::string& name, const std::vector<std::string>& params,
                                 const std::string& what, PGresult** result) {
  if (held_.empty() || held_files_.count(file_id) == 0) return Run(name, params, what, result);
  PgPipeline pipeline(conn_);
  const size_t held = AddHeldWrites(&pipeline);
  const size_t read = pipeline.AddPrepared(name, params);
  if (!RunPipeline(&pipeline)) {
    DropConnection("send the unit's held-back writes", pipeline.error());
    return recman_status::kIoError;
  }
  if (!HeldWritesWentThrough(pipeline, held, "send the unit's held-back writes")) {
    error_ += "; the unit of work can only be undone";
    return recman_status::kIoError;
  }
  *result = pipeline.Take(read);
  const ExecStatusType st = PQresultStatus(*result);
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? recman_status::kOk : FailFromResult(*result, what);
}

}  // namespace zefora::recman
