// RecmanComponentWrapper: for tests only. A record manager that forwards
// every call to another, which it owns; a test derives from it and overrides
// the calls around which something must happen (another workstation writing
// between two reads of a tool, say).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "archive/recman_component.h"

namespace zefora {

// Implements each RecmanComponent method it declares by calling the same method on an owned target
// and returning its result unchanged, so a wrapper with no overrides behaves like the target.
// Out-parameters such as block, data, data_length, key, value and entries are passed by reference
// straight through, so whatever the target writes reaches the caller. A test subclass overrides
// only the calls it must intercept, and can call the base version or target() to keep the normal
// behaviour around its own step.
class RecmanComponentWrapper : public RecmanComponent {
 public:
  // Takes sole ownership of target, which must not be null because every forwarded call
  // dereferences it without a check.
  explicit RecmanComponentWrapper(std::unique_ptr<RecmanComponent> target) : target_(std::move(target)) {}
  // Lends the raw pointer so a subclass can reach the target directly, bypassing its own
  // overrides; it stays valid only while this wrapper lives.
  RecmanComponent* target() const { return target_.get(); }

  void SetPartialNameDB(const std::string& v) override { target_->SetPartialNameDB(v); }
  std::string PartialNameDB() const override { return target_->PartialNameDB(); }
  void SetSys_NumArc(const std::string& v) override { target_->SetSys_NumArc(v); }
  std::string Sys_NumArc() const override { return target_->Sys_NumArc(); }
  void SetSys_UserNumber(int16_t v) override { target_->SetSys_UserNumber(v); }
  int16_t Sys_UserNumber() const override { return target_->Sys_UserNumber(); }
  void SetSys_ProcessId(int32_t v) override { target_->SetSys_ProcessId(v); }
  int32_t Sys_ProcessId() const override { return target_->Sys_ProcessId(); }
  void SetPathProgramma(const std::string& v) override { target_->SetPathProgramma(v); }
  std::string PathProgramma() const override { return target_->PathProgramma(); }
  void SetILIN(int16_t v) override { target_->SetILIN(v); }
  int16_t ILIN() const override { return target_->ILIN(); }
  std::string TextERRORSQL() const override { return target_->TextERRORSQL(); }
  int16_t LastRecordIlin() const override { return target_->LastRecordIlin(); }

  // archive_code arrives by value and is moved on, so the target receives the caller's string
  // without a further copy.
  bool Initialize(const std::string& root, std::string archive_code, const std::string& procedure_code) override {
    return target_->Initialize(root, std::move(archive_code), procedure_code);
  }
  int16_t MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode, std::string& block) override {
    return target_->MyBtrCall_OpenExt(file_index, open_mode, block);
  }
  int16_t MyBtrCall_CreateExt(int16_t file_index, int16_t flag, std::string& block) override {
    return target_->MyBtrCall_CreateExt(file_index, flag, block);
  }

// Generates one override per record operation, all sharing the same seven-argument signature; the
// macro is undefined after its last use so the name does not leak into files that include this
// header.
#define ZEFORA_FORWARD_RECORD_METHOD(Name)                                                                 \
  int16_t MyBtrCall_##Name(int16_t op, std::string& block, std::string& data, int32_t& data_length,        \
                           std::string& key, int16_t key_length, int16_t key_number) override {           \
    return target_->MyBtrCall_##Name(op, block, data, data_length, key, key_length, key_number);          \
  }
  ZEFORA_FORWARD_RECORD_METHOD(Close)
  ZEFORA_FORWARD_RECORD_METHOD(Insert)
  ZEFORA_FORWARD_RECORD_METHOD(Update)
  ZEFORA_FORWARD_RECORD_METHOD(Delete)
  ZEFORA_FORWARD_RECORD_METHOD(GetEqual)
  ZEFORA_FORWARD_RECORD_METHOD(GetNext)
  ZEFORA_FORWARD_RECORD_METHOD(GetPrevious)
  ZEFORA_FORWARD_RECORD_METHOD(GetGreater)
  ZEFORA_FORWARD_RECORD_METHOD(GetGreaterOrEqual)
  ZEFORA_FORWARD_RECORD_METHOD(GetLessThan)
  ZEFORA_FORWARD_RECORD_METHOD(GetLessOrEqual)
  ZEFORA_FORWARD_RECORD_METHOD(GetFirst)
  ZEFORA_FORWARD_RECORD_METHOD(GetLast)
  ZEFORA_FORWARD_RECORD_METHOD(GetPosition)
  ZEFORA_FORWARD_RECORD_METHOD(GetDirect)
  ZEFORA_FORWARD_RECORD_METHOD(Unlock)
  ZEFORA_FORWARD_RECORD_METHOD(GetNextExt)
  ZEFORA_FORWARD_RECORD_METHOD(InsertExt)
#undef ZEFORA_FORWARD_RECORD_METHOD

  int16_t BeginWork() override { return target_->BeginWork(); }
  // Transaction calls and their int16_t status codes pass through untouched; a subclass overriding
  // one must still call the target for the transaction step to happen.
  int16_t MarkWork() override { return target_->MarkWork(); }
  int16_t UndoWork() override { return target_->UndoWork(); }
  int16_t CommitWork() override { return target_->CommitWork(); }
  int16_t PutProgress(const std::string& name, const std::string& value) override {
    return target_->PutProgress(name, value);
  }
  int16_t GetProgress(const std::string& name, std::string& value) override {
    return target_->GetProgress(name, value);
  }
  // The target alone fills entries; the wrapper neither clears nor filters it first.
  int16_t ListProgress(const std::string& prefix, std::vector<std::pair<std::string, std::string>>& entries) override {
    return target_->ListProgress(prefix, entries);
  }

  void DeleteFromTabTmp(bool flag) override { target_->DeleteFromTabTmp(flag); }
  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override {
    return target_->LoadCodCampiAlternativo(path, name);
  }
  // Dispose is only forwarded; the target object itself is destroyed when target_ is, together
  // with the wrapper.
  void Dispose() override { target_->Dispose(); }

 private:
  std::unique_ptr<RecmanComponent> target_;
};

}  // namespace zefora
