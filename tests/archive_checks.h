// The checks of the archives that every interrupted or failed run must
// pass, read back through zefora-archive (e2e_support.h) and compared with
// the archives of an uninterrupted run of the same input:
//   - no record is torn (its length is its table's) or half-filled (an
//     agent or payee is one the uninterrupted run writes, an income or
//     commission record one of its records with only its progressive
//     number changed; a status record may lack the marks of lines not yet
//     imported);
//   - no key 1 is stored twice;
//   - every income and commission record has its agent and its payee,
//     every status record its agent.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace zefora::e2e {

// The tables the import writes, with where their key 1 lies (1-based
// position and length). Tables 23 and 26 share one archive file, so their
// keys are unique together.
struct WrittenTable {
  int16_t table;
  int key_position;
  int key_length;
};
inline constexpr WrittenTable kWrittenTables[] = {{1, 2, 4}, {4, 13, 5}, {23, 2, 15}, {26, 2, 15}, {88, 2, 10}};

using ArchiveTables = std::map<int16_t, std::vector<std::string>>;

inline ArchiveTables DumpWrittenTables(DemoInstallation* demo, const std::string& archive) {
  ArchiveTables tables;
  for (const WrittenTable& t : kWrittenTables) tables[t.table] = demo->Records(t.table, archive);
  return tables;
}

// What a check found wrong, by kind.
struct ArchiveProblems {
  int torn = 0;            // wrong length, or a record no uninterrupted run writes
  int duplicate_keys = 0;
  int orphans = 0;         // income, commission or status record without agent or payee
  bool none() const { return torn == 0 && duplicate_keys == 0 && orphans == 0; }
};

class ArchiveChecker {
 public:
  // `reference`: the archives after an uninterrupted run (every table
  // written, none empty).
  explicit ArchiveChecker(ArchiveTables reference) : reference_(std::move(reference)) {
    for (const auto& [table, records] : reference_) {
      for (const std::string& r : records) masked_[table].insert(Masked(table, r));
    }
  }

  // Checks `tables`; each problem is also reported as a test failure.
  // `complete`: the run that wrote them finished, so status records carry
  // every mark.
  ArchiveProblems Check(const ArchiveTables& tables, bool complete) const {
    ArchiveProblems problems;
    for (const WrittenTable& t : kWrittenTables) {
      const size_t length = reference_.at(t.table).front().size();
      for (const std::string& r : tables.at(t.table)) {
        bool known = masked_.at(t.table).count(Masked(t.table, r)) != 0 || (t.table == 88 && !complete);
        if (r.size() != length || !known) {
          ++problems.torn;
          ADD_FAILURE() << "table " << t.table << ": a record that no uninterrupted run writes: " << At(r, 1, 80);
        }
      }
    }
    std::set<std::string> keys;
    for (const WrittenTable& t : kWrittenTables) {
      if (t.table != 26) keys.clear();  // 23 and 26 share their file
      for (const std::string& r : tables.at(t.table)) {
        if (!keys.insert(Bytes(r, t.key_position, t.key_length)).second) {
          ++problems.duplicate_keys;
          ADD_FAILURE() << "table " << t.table << ": key 1 stored twice: " << Bytes(r, t.key_position, t.key_length);
        }
      }
    }
    std::set<std::string> agents, payees;
    for (const std::string& r : tables.at(1)) agents.insert(At(r, kAgentNumberAt, kAgentNumberLength));
    for (const std::string& r : tables.at(4)) payees.insert(At(r, kPayeeNumberAt, kPayeeNumberLength));
    for (int16_t table : {23, 26, 88}) {
      for (const std::string& r : tables.at(table)) {
        bool agent = agents.count(At(r, kAgentNumberAt, kAgentNumberLength)) != 0;
        bool payee = table == 88 || payees.count(At(r, kIncomePayeeAt, kPayeeNumberLength)) != 0;
        if (!agent || !payee) {
          ++problems.orphans;
          ADD_FAILURE() << "table " << table << ": a record without its " << (agent ? "payee" : "agent") << ": "
                        << At(r, 1, 80);
        }
      }
    }
    return problems;
  }

  // True when `tables` hold exactly the uninterrupted run's records (the
  // time of the status record's import stamp aside).
  bool EqualsReference(const ArchiveTables& tables) const {
    for (const WrittenTable& t : kWrittenTables) {
      const std::vector<std::string>& got = tables.at(t.table);
      const std::vector<std::string>& want = reference_.at(t.table);
      if (got.size() != want.size()) return false;
      for (size_t i = 0; i < got.size(); ++i) {
        if (t.table == 88 ? Masked(88, got[i]) != Masked(88, want[i]) : got[i] != want[i]) return false;
      }
    }
    return true;
  }

 private:
  // Fields that tie a record to others.
  static constexpr int kAgentNumberAt = 2, kAgentNumberLength = 4;   // tables 1, 23, 26, 88
  static constexpr int kPayeeNumberAt = 13, kPayeeNumberLength = 5;  // table 4
  static constexpr int kIncomePayeeAt = 71;                          // tables 23, 26
  static constexpr int kProgressiveAt = 12, kProgressiveLength = 5;  // tables 23, 26
  // The import stamp of the status record (table 88): date, time, user.
  static constexpr int kStampAt = 20, kStampLength = 24;

  static std::string Masked(int16_t table, std::string record) {
    if ((table == 23 || table == 26) && record.size() >= kProgressiveAt + kProgressiveLength - 1) {
      record.replace(kProgressiveAt - 1, kProgressiveLength, kProgressiveLength, '*');
    }
    if (table == 88 && record.size() >= kStampAt + kStampLength - 1) {
      record.replace(kStampAt - 1, kStampLength, kStampLength, '*');
    }
    return record;
  }

  ArchiveTables reference_;
  std::map<int16_t, std::set<std::string>> masked_;
};

}  // namespace zefora::e2e
