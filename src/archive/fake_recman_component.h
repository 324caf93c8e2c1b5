// FakeRecmanComponent: for tests only. A record manager that records every
// call with the buffers it was given and answers from a script.
//
// Each record method takes the next scripted Reply (status 0 and the buffers
// unchanged when the script is used up): a reply may replace the data buffer
// (and its length), the key buffer, and the position in the last 4 bytes of
// the position block. Open answers `open_status` with a block naming the
// file; Create answers `create_status`.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/recman_component.h"

namespace zefora {

class FakeRecmanComponent : public RecmanComponent {
 public:
  struct Call {
    std::string method;  // "GetEqual", "OpenExt", "CreateExt", "Initialize" ...
    int16_t op = 0;      // operation code; file index for OpenExt/CreateExt
    std::string position_block;
    std::string data;
    int32_t data_length = 0;
    std::string key;
    int16_t key_length = 0;
    int16_t key_number = 0;  // open mode or create flag for OpenExt/CreateExt
    int16_t ilin = 0;
  };
  struct Reply {
    Reply(int16_t s = 0, std::optional<std::string> d = std::nullopt, std::optional<std::string> k = std::nullopt,
          std::optional<uint32_t> p = std::nullopt)
        : status(s), data(std::move(d)), key(std::move(k)), position(p) {}
    int16_t status;
    std::optional<std::string> data;
    std::optional<std::string> key;
    std::optional<uint32_t> position;
  };

  // The record position as the 4 bytes of a position block.
  static std::string PositionBytes(uint32_t position) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((position >> (8 * i)) & 0xFF);
    return bytes;
  }

  // Names of the calls made, in order.
  std::vector<std::string> Methods() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.method);
    return names;
  }

  void SetPartialNameDB(const std::string& v) override { partial_name_db = v; }
  std::string PartialNameDB() const override { return partial_name_db; }
  void SetSys_NumArc(const std::string& v) override {
    sys_num_arc = v;
    ++sys_num_arc_sets;
  }
  std::string Sys_NumArc() const override { return sys_num_arc; }
  void SetSys_UserNumber(int16_t v) override { sys_user_number = v; }
  int16_t Sys_UserNumber() const override { return sys_user_number; }
  void SetSys_ProcessId(int32_t v) override { sys_process_id = v; }
  int32_t Sys_ProcessId() const override { return sys_process_id; }
  void SetPathProgramma(const std::string& v) override { path_programma = v; }
  std::string PathProgramma() const override { return path_programma; }
  void SetILIN(int16_t v) override { ilin = v; }
  int16_t ILIN() const override { return ilin; }
  std::string TextERRORSQL() const override { return text_error_sql; }
  int16_t LastRecordIlin() const override { return 0; }

  bool Initialize(const std::string& root, std::string archive_code, const std::string& procedure_code) override {
    calls.push_back(Call{"Initialize", 0, root, archive_code, 0, procedure_code, 0, 0, ilin});
    return true;
  }
  int16_t MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode, std::string& position_block) override {
    calls.push_back(Call{"OpenExt", file_index, position_block, "", 0, "", 0, open_mode, ilin});
    if (open_status == 0) {
      position_block = std::string(kRecmanPositionBlockSize, '\0');
      position_block.replace(0, 4, "FILE");
      position_block[4] = static_cast<char>(file_index);
    }
    return open_status;
  }
  int16_t MyBtrCall_CreateExt(int16_t file_index, int16_t flag, std::string& position_block) override {
    calls.push_back(Call{"CreateExt", file_index, position_block, "", 0, "", 0, flag, ilin});
    return create_status;
  }

#define FAKE_RECMAN_METHOD(Name)                                                                               \
  int16_t MyBtrCall_##Name(int16_t op, std::string& position_block, std::string& data, int32_t& data_length, \
                           std::string& key, int16_t key_length, int16_t key_number) override {               \
    return Answer(#Name, op, position_block, data, data_length, key, key_length, key_number);                 \
  }
  FAKE_RECMAN_METHOD(Close)
  FAKE_RECMAN_METHOD(Insert)
  FAKE_RECMAN_METHOD(Update)
  FAKE_RECMAN_METHOD(Delete)
  FAKE_RECMAN_METHOD(GetEqual)
  FAKE_RECMAN_METHOD(GetNext)
  FAKE_RECMAN_METHOD(GetPrevious)
  FAKE_RECMAN_METHOD(GetGreater)
  FAKE_RECMAN_METHOD(GetGreaterOrEqual)
  FAKE_RECMAN_METHOD(GetLessThan)
  FAKE_RECMAN_METHOD(GetLessOrEqual)
  FAKE_RECMAN_METHOD(GetFirst)
  FAKE_RECMAN_METHOD(GetLast)
  FAKE_RECMAN_METHOD(GetPosition)
  FAKE_RECMAN_METHOD(GetDirect)
  FAKE_RECMAN_METHOD(Unlock)
  FAKE_RECMAN_METHOD(GetNextExt)
  FAKE_RECMAN_METHOD(InsertExt)
#undef FAKE_RECMAN_METHOD

  void DeleteFromTabTmp(bool flag) override {
    calls.push_back(Call{"DeleteFromTabTmp", 0, "", "", 0, "", 0, static_cast<int16_t>(flag ? -1 : 0), ilin});
  }
  bool LoadCodCampiAlternativo(const std::string&, const std::string&) override { return true; }
  void Dispose() override {
    calls.push_back(Call{"Dispose", 0, "", "", 0, "", 0, 0, ilin});
    if (disposed != nullptr) *disposed = true;
  }

  std::vector<Call> calls;
  std::deque<Reply> script;
  int16_t open_status = 0;
  int16_t create_status = 0;
  std::string text_error_sql;
  bool* disposed = nullptr;  // set when Dispose runs (the object may be gone)

  std::string partial_name_db;
  std::string sys_num_arc;
  int sys_num_arc_sets = 0;
  int16_t sys_user_number = 0;
  int32_t sys_process_id = 0;
  std::string path_programma;
  int16_t ilin = 0;

 private:
  int16_t Answer(const char* method, int16_t op, std::string& position_block, std::string& data,
                 int32_t& data_length, std::string& key, int16_t key_length, int16_t key_number) {
    calls.push_back(Call{method, op, position_block, data, data_length, key, key_length, key_number, ilin});
    if (script.empty()) return 0;
    Reply reply = script.front();
    script.pop_front();
    if (reply.data) {
      data = *reply.data;
      data_length = static_cast<int32_t>(data.size());
    }
    if (reply.key) key = *reply.key;
    if (reply.position && position_block.size() >= 4) {
      position_block.replace(position_block.size() - 4, 4, PositionBytes(*reply.position));
    }
    return reply.status;
  }
};

// A fake that keeps its progress records in a map (names in byte order, as
// the stores list them); `refuse` makes the writes fail.
class ProgressKeepingComponent : public FakeRecmanComponent {
 public:
  int16_t PutProgress(const std::string& name, const std::string& value) override {
    if (refuse) return recman_status::kIoError;
    records[name] = value;
    return recman_status::kOk;
  }
  int16_t GetProgress(const std::string& name, std::string& value) override {
    auto it = records.find(name);
    if (it == records.end()) return recman_status::kKeyNotFound;
    value = it->second;
    return recman_status::kOk;
  }
  int16_t ListProgress(const std::string& prefix, std::vector<std::pair<std::string, std::string>>& entries) override {
    entries.clear();
    for (const auto& [name, value] : records) {
      if (name.compare(0, prefix.size(), prefix) == 0) entries.emplace_back(name, value);
    }
    return recman_status::kOk;
  }
  std::map<std::string, std::string> records;
  bool refuse = false;
};

}  // namespace zefora
