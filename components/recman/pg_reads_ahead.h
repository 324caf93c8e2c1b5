// ReadsAhead: Get Equal answers a PostgreSQL connection asked for ahead of
// time, many values in one statement, so that the searches that follow
// cost no round trip of their own.
//
// A caller that knows which values it will look for (an import reading the
// payees its next lines name) has them read at once (FetchSql): for each
// value, the first record of the key in key order, or none, as Find with
// Seek::kEqual would answer. A search answered from here is a prediction:
// the record may change between the read ahead and the search. So every
// answer given is checked on the server by CheckSql, sent in the unit's
// place among its held-back writes (riding with the next write, or with
// the commit): it answers one row when the first record of that value is
// still the one answered (same position and version), or still none, and
// no row otherwise, which fails the unit like a refused held-back update
// (the import then does the group again without sending ahead).
//
// The owner (PostgresBackend) forgets what it keeps when it may no longer
// be what the connection itself would read: when the unit writes the file,
// undoes a step, or ends. At most kMaxKept values are kept; a read ahead
// beyond that forgets the older ones first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "storage.h"

typedef struct pg_result PGresult;

namespace zefora::recman {

class ReadsAhead {
 public:
  static constexpr size_t kMaxKept = 2048;
  // The type of the values' parameter of FetchSql (bytea[]).
  static constexpr unsigned kByteaArrayOid = 1001;

  // Reads, for every value of $1 (a bytea[]), the first record (pos, ver,
  // ilin, rec) of key `key_number` holding it, with the value as a fifth
  // column; values without a record give no row.
  static std::string FetchSql(const std::string& table, int key_number);
  // One row when the first record of key `key_number` holding $1 (bytea)
  // is at position $2 with version $3 (int8), or when none holds it and $2
  // and $3 are 0; no row otherwise.
  static std::string CheckSql(const std::string& table, int key_number);
  // `values` as a binary bytea[] parameter.
  static std::string ByteaArray(const std::vector<std::string>& values);
  // The parameters of CheckSql for an answer (found: `record`; else none).
  static std::vector<std::string> CheckParams(const std::string& value, bool found, const StoredRecord& record);

  // Keeps the answers of a FetchSql `result` for `values` of file
  // `file_id`, key `key_number`: a record for each value a row holds, none
  // for the others.
  void Keep(int64_t file_id, int key_number, const std::vector<std::string>& values, PGresult* result);
  // Whether an answer is kept for the value; when so, *found says whether
  // a record holds it, and *out is that record.
  bool Answer(int64_t file_id, int key_number, const std::string& value, bool* found, StoredRecord* out) const;
  void ForgetFile(int64_t file_id);
  void Clear() { kept_.clear(); }
  size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    bool found = false;
    StoredRecord record;
  };
  using Key = std::tuple<int64_t, int, std::string>;
  std::map<Key, Kept> kept_;
};

}  // namespace zefora::recman
