// ClsFrm: the state of the current operation, the list of tables whose areas
// are prepared and saved together and the buffer state they are in.
//
// One object per run, created before the run and released after it; every
// module that works on the operation is handed the same object, so all of
// them see one state. BufState keeps its last value between operations and
// ColTabDb its entries until the next ClearColTabDb.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zefora {

class ClsFrm {
 public:
  // Buffer states.
  static constexpr int16_t kNewRecords = 1;       // the operation creates new records
  static constexpr int16_t kExistingRecords = 2;  // it works on existing records
  static constexpr int16_t kNotSaved = 4;         // existing records, not saved
  static constexpr int16_t kInsertFailed = 999;   // an insert of the operation failed

  int16_t BufState() const { return buf_state_; }
  void BufState(int16_t state) { buf_state_ = state; }

  // Inserts take the next progressive number under lock when True. This
  // program never asks for it: always False.
  bool WriteLockPrg() const { return false; }

  // The operation's tables as three-digit texts ("001"), in save order; an
  // entry whose numeric value is 0 ends the list.
  const std::vector<std::string>& ColTabDb() const { return col_tab_db_; }
  void AddColTabDb(std::string_view entry) { col_tab_db_.emplace_back(entry); }
  void ClearColTabDb() { col_tab_db_.clear(); }

  // The table numbers of ColTabDb up to the first entry of value 0.
  std::vector<int16_t> OperationTables() const;

 private:
  int16_t buf_state_ = 0;
  std::vector<std::string> col_tab_db_;
};

}  // namespace zefora
