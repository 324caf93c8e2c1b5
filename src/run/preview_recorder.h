// PreviewRecorder: the record manager of a preview (zefora --preview), which
// passes every call on to the real component and notes the records the run
// writes, so that the preview can say what the run would change.
//
// The component under it works on a private snapshot of the archives
// (RecmanComponent::UsePrivateSnapshot): the run's writes change nothing
// that lasts. The recorder keeps, for each record written, the record as it
// was stored before the run first wrote it (read by the run before its
// update: every update of the run replaces a record it has read) and as the
// run left it, by file and position. It follows the units of work: what an
// UndoWork, an AbortWork or a refused CommitWork takes back is taken back
// from the notes too, so the notes hold exactly what the run's commits
// kept. Progress records are not stored at all (answered "nothing stored").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/recman_component.h"

namespace zefora {

// One record that the run's commits changed.
struct PreviewRecordChange {
  int16_t file_index = 0;    // the catalogue's file index
  int16_t ilin = 0;          // the table it was last written as
  uint32_t position = 0;
  bool created = false;      // inserted by the run
  bool deleted = false;      // deleted by the run
  std::string before;        // as stored before the run wrote it (empty when created)
  std::string after;         // as the run left it (empty when deleted)
};

// What the recorder noted; shared with the preview, so that it outlives
// the component (which the run disposes of before the preview is written).
class PreviewChanges {
 public:
  // The records changed, in the order of their first write.
  std::vector<PreviewRecordChange> Changes() const;

 private:
  friend class PreviewRecorder;
  struct Write {
    int16_t file_index;
    int16_t ilin;
    uint32_t position;
    enum Kind { kInsert, kUpdate, kDelete } kind;
    std::string record;  // the bytes written (empty for a delete)
  };
  std::vector<Write> writes_;  // in order; cut back by undos
  // The record as first read, before the run wrote it, by (file, position).
  std::map<std::pair<int16_t, uint32_t>, std::string> first_read_;
};

class PreviewRecorder : public RecmanComponent {
 public:
  PreviewRecorder(std::unique_ptr<RecmanComponent> target, std::shared_ptr<PreviewChanges> changes);
  ~PreviewRecorder() override;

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
  bool Initialize(const std::string& root, std::string archive_code, const std::string& code) override {
    return target_->Initialize(root, std::move(archive_code), code);
  }
  int16_t MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode, std::string& position_block) override;
  int16_t MyBtrCall_CreateExt(int16_t file_index, int16_t flag, std::string& position_block) override {
    return target_->MyBtrCall_CreateExt(file_index, flag, position_block);
  }

#define ZEFORA_PREVIEW_READ(Name)                                                                                 \
  int16_t MyBtrCall_##Name(int16_t op, std::string& pb, std::string& data, int32_t& length, std::string& key,    \
                           int16_t key_length, int16_t key_number) override {                                    \
    int16_t status = target_->MyBtrCall_##Name(op, pb, data, length, key, key_length, key_number);               \
    NoteRead(op, status, pb, data, length);                                                                      \
    return status;                                                                                               \
  }
  ZEFORA_PREVIEW_READ(GetEqual)
  ZEFORA_PREVIEW_READ(GetNext)
  ZEFORA_PREVIEW_READ(GetPrevious)
  ZEFORA_PREVIEW_READ(GetGreater)
  ZEFORA_PREVIEW_READ(GetGreaterOrEqual)
  ZEFORA_PREVIEW_READ(GetLessThan)
  ZEFORA_PREVIEW_READ(GetLessOrEqual)
  ZEFORA_PREVIEW_READ(GetFirst)
  ZEFORA_PREVIEW_READ(GetLast)
  ZEFORA_PREVIEW_READ(GetDirect)
#undef ZEFORA_PREVIEW_READ

#define ZEFORA_PREVIEW_PASS(Name)                                                                                 \
  int16_t MyBtrCall_##Name(int16_t op, std::string& pb, std::string& data, int32_t& length, std::string& key,    \
                           int16_t key_length, int16_t key_number) override {                                    \
    return target_->MyBtrCall_##Name(op, pb, data, length, key, key_length, key_number);                         \
  }
  ZEFORA_PREVIEW_PASS(Close)
  ZEFORA_PREVIEW_PASS(GetPosition)
  ZEFORA_PREVIEW_PASS(Unlock)
  ZEFORA_PREVIEW_PASS(GetNextExt)
  ZEFORA_PREVIEW_PASS(InsertExt)
#undef ZEFORA_PREVIEW_PASS

  int16_t MyBtrCall_Insert(int16_t op, std::string& pb, std::string& data, int32_t& length, std::string& key,
                           int16_t key_length, int16_t key_number) override;
  int16_t MyBtrCall_Update(int16_t op, std::string& pb, std::string& data, int32_t& length, std::string& key,
                           int16_t key_length, int16_t key_number) override;
  int16_t MyBtrCall_Delete(int16_t op, std::string& pb, std::string& data, int32_t& length, std::string& key,
                           int16_t key_length, int16_t key_number) override;

  int16_t BeginWork() override;
  int16_t MarkWork() override;
  int16_t UndoWork() override;
  int16_t CommitWork() override;
  int16_t AbortWork() override;
  // Nothing of a preview's progress is kept; what the archives hold is read
  // as it is (a preview refuses an input file imported before, as the run
  // does).
  int16_t PutProgress(const std::string&, const std::string&) override { return recman_status::kOk; }
  int16_t GetProgress(const std::string& name, std::string& value) override {
    return target_->GetProgress(name, value);
  }
  int16_t ListProgress(const std::string& prefix,
                       std::vector<std::pair<std::string, std::string>>& entries) override {
    return target_->ListProgress(prefix, entries);
  }

  void DeleteFromTabTmp(bool flag) override { target_->DeleteFromTabTmp(flag); }
  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override {
    return target_->LoadCodCampiAlternativo(path, name);
  }
  // Inside a unit, Dispose undoes it whole.
  void Dispose() override;
  int16_t UsePrivateSnapshot(const std::string& host_folder, bool* shared) override {
    return target_->UsePrivateSnapshot(host_folder, shared);
  }

 private:
  // The file index of the handle in `position_block` (as its open said).
  int16_t FileOf(const std::string& position_block) const;
  void NoteRead(int16_t op, int16_t status, const std::string& pb, const std::string& data, int32_t length);
  void NoteWrite(PreviewChanges::Write::Kind kind, const std::string& pb, const std::string& data,
                 int32_t length);

  std::unique_ptr<RecmanComponent> target_;
  std::shared_ptr<PreviewChanges> changes_;
  std::map<std::string, int16_t> files_;  // handle (first 8 bytes of its block) -> file index
  bool in_work_ = false;
  size_t unit_start_ = 0;  // writes_ size when the unit began
  size_t mark_ = 0;        // and at its last mark
};

}  // namespace zefora
