// Checks of what the import left in an archive, shared by the crash suite
// and the several-workstations soak: the records of the tables the import
// writes, read back through zefora-archive, must hold no key 1 twice, and
// every income, commission and status record must have its agent (and the
// income and commission records their payee). Each finding is reported as
// a test failure and counted.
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
struct ImportTable {
  int16_t table;
  int key_position;
  int key_length;
};
inline constexpr ImportTable kImportTables[] = {{1, 2, 4}, {4, 13, 5}, {23, 2, 15}, {26, 2, 15}, {88, 2, 10}};

// Fields that tie a record to others.
inline constexpr int kAgentNumberAt = 2, kAgentNumberLength = 4;   // tables 1, 23, 26, 88
inline constexpr int kPayeeNumberAt = 13, kPayeeNumberLength = 5;  // table 4
inline constexpr int kIncomePayeeAt = 71;                          // tables 23, 26

// Fields that differ between two runs that store the same lines: the
// progressive number of an income or commission record (tables 23, 26),
// given in the order the lines came, and the import stamp of the status
// record (table 88): date, time, user.
inline constexpr int kProgressiveAt = 12, kProgressiveLength = 5;
inline constexpr int kStampAt = 20, kStampLength = 24;

// A record with those fields masked, so that it can be compared with the
// records of an uninterrupted run.
inline std::string Masked(int16_t table, std::string record) {
  if ((table == 23 || table == 26) && record.size() >= kProgressiveAt + kProgressiveLength - 1) {
    record.replace(kProgressiveAt - 1, kProgressiveLength, kProgressiveLength, '*');
  }
  if (table == 88 && record.size() >= kStampAt + kStampLength - 1) {
    record.replace(kStampAt - 1, kStampLength, kStampLength, '*');
  }
  return record;
}

// The records of each table the import writes, in key-1 order.
using Tables = std::map<int16_t, std::vector<std::string>>;

inline Tables DumpImportTables(DemoInstallation& demo, const std::string& archive) {
  Tables tables;
  for (const ImportTable& t : kImportTables) tables[t.table] = demo.Records(t.table, archive);
  return tables;
}

// Key 1 stored more than once in one archive file.
inline int CountDuplicateKeys(const Tables& tables) {
  int duplicates = 0;
  std::set<std::string> keys;
  for (const ImportTable& t : kImportTables) {
    if (t.table != 26) keys.clear();  // 23 and 26 share their file
    auto it = tables.find(t.table);
    if (it == tables.end()) continue;
    for (const std::string& r : it->second) {
      if (keys.insert(Bytes(r, t.key_position, t.key_length)).second) continue;
      ++duplicates;
      ADD_FAILURE() << "table " << t.table << ": key 1 stored twice: " << Bytes(r, t.key_position, t.key_length);
    }
  }
  return duplicates;
}

// Income, commission and status records whose agent (or, for income and
// commissions, payee) is not there.
inline int CountOrphans(const Tables& tables) {
  auto records = [&tables](int16_t table) -> const std::vector<std::string>& {
    static const std::vector<std::string> kNone;
    auto it = tables.find(table);
    return it == tables.end() ? kNone : it->second;
  };
  std::set<std::string> agents, payees;
  for (const std::string& r : records(1)) agents.insert(At(r, kAgentNumberAt, kAgentNumberLength));
  for (const std::string& r : records(4)) payees.insert(At(r, kPayeeNumberAt, kPayeeNumberLength));
  int orphans = 0;
  for (int16_t table : {23, 26, 88}) {
    for (const std::string& r : records(table)) {
      bool agent = agents.count(At(r, kAgentNumberAt, kAgentNumberLength)) != 0;
      bool payee = table == 88 || payees.count(At(r, kIncomePayeeAt, kPayeeNumberLength)) != 0;
      if (agent && payee) continue;
      ++orphans;
      ADD_FAILURE() << "table " << table << ": a record without its " << (agent ? "payee" : "agent") << ": "
                    << At(r, 1, 80);
    }
  }
  return orphans;
}

// Income and commission records whose progressive number is not the one
// after the agent's record before it in key order (1 for its first): a
// number skipped, or given where the agent's numbering did not stand.
inline int CountNumberingGaps(const Tables& tables) {
  int gaps = 0;
  for (int16_t table : {23, 26}) {
    auto it = tables.find(table);
    if (it == tables.end()) continue;
    std::map<std::string, int> last;
    for (const std::string& r : it->second) {
      const std::string agent = At(r, kAgentNumberAt, kAgentNumberLength);
      const int number = std::stoi(At(r, kProgressiveAt, kProgressiveLength));
      if (number == ++last[agent]) continue;
      ++gaps;
      ADD_FAILURE() << "table " << table << ", agent " << agent << ": record " << number << " where "
                    << last[agent] << " was next";
      last[agent] = number;
    }
  }
  return gaps;
}

// Records whose length is not that of the other records of their table
// (a torn record).
inline int CountTornLengths(const Tables& tables) {
  int torn = 0;
  for (const auto& [table, list] : tables) {
    std::map<size_t, int> lengths;
    for (const std::string& r : list) ++lengths[r.size()];
    if (lengths.size() <= 1) continue;
    size_t usual = 0;
    int most = 0;
    for (const auto& [length, n] : lengths) {
      if (n > most) usual = length, most = n;
    }
    for (const std::string& r : list) {
      if (r.size() == usual) continue;
      ++torn;
      ADD_FAILURE() << "table " << table << ": a record of " << r.size() << " bytes among records of " << usual;
    }
  }
  return torn;
}

}  // namespace zefora::e2e
