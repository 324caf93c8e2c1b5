// RecmanComponentImpl: the record manager behind the RecmanComponent
// interface, over either storage backend.
//
// It keeps the open files (handles named by their position blocks), the
// currency of each handle (the record last read or written, on which key),
// and the record locks taken through each handle, and turns the record
// methods into calls of the storage. The catalogue and the storage are
// opened on the first Open or Create after Initialize.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/recman_component.h"
#include "archive/run_journal.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "recman_catalogue.h"
#include "recman_config.h"
#include "storage.h"

namespace zefora::recman {

// Opens the storage that `config` names; null with *error set when it cannot.
// `archives_folder` is the host folder of the SQLite data sets;
// `inside_roots` the host folders their folders must lead into
// (SqliteOptions::inside_roots).
std::unique_ptr<StorageBackend> MakeStorageBackend(Env* env, const RecmanConfig& config,
                                                   const std::string& archives_folder,
                                                   std::string* error,
                                                   const std::vector<std::string>& inside_roots = {});

class RecmanComponentImpl : public RecmanComponent {
 public:
  // `env` must outlive the object. With a null `drives`, the component builds
  // its own drive table from the default prefix.
  RecmanComponentImpl(Env* env, const DriveMap* drives);
  ~RecmanComponentImpl() override;

  void SetPartialNameDB(const std::string& value) override { partial_name_db_ = value; }
  std::string PartialNameDB() const override { return partial_name_db_; }
  void SetSys_NumArc(const std::string& value) override { sys_num_arc_ = value; }
  std::string Sys_NumArc() const override { return sys_num_arc_; }
  void SetSys_UserNumber(int16_t value) override { sys_user_number_ = value; }
  int16_t Sys_UserNumber() const override { return sys_user_number_; }
  void SetSys_ProcessId(int32_t value) override { sys_process_id_ = value; }
  int32_t Sys_ProcessId() const override { return sys_process_id_; }
  void SetPathProgramma(const std::string& value) override { path_programma_ = value; }
  std::string PathProgramma() const override { return path_programma_; }
  void SetILIN(int16_t value) override { ilin_ = value; }
  int16_t ILIN() const override { return ilin_; }
  std::string TextERRORSQL() const override { return text_error_sql_; }
  int16_t LastRecordIlin() const override { return last_record_ilin_; }

  bool Initialize(const std::string& root_folder, std::string archive_procedure_code,
                  const std::string& procedure_code) override;
  int16_t MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode,
                            std::string& position_block) override;
  int16_t MyBtrCall_CreateExt(int16_t file_index, int16_t flag,
                              std::string& position_block) override;

#define ZEFORA_RECMAN_RECORD_METHOD(Name)                                                   \
  int16_t MyBtrCall_##Name(int16_t op, std::string& position_block, std::string& data,     \
                           int32_t& data_length, std::string& key, int16_t key_length,     \
                           int16_t key_number) override;
  ZEFORA_RECMAN_RECORD_METHOD(Close)
  ZEFORA_RECMAN_RECORD_METHOD(Insert)
  ZEFORA_RECMAN_RECORD_METHOD(Update)
  ZEFORA_RECMAN_RECORD_METHOD(Delete)
  ZEFORA_RECMAN_RECORD_METHOD(GetEqual)
  ZEFORA_RECMAN_RECORD_METHOD(GetNext)
  ZEFORA_RECMAN_RECORD_METHOD(GetPrevious)
  ZEFORA_RECMAN_RECORD_METHOD(GetGreater)
  ZEFORA_RECMAN_RECORD_METHOD(GetGreaterOrEqual)
  ZEFORA_RECMAN_RECORD_METHOD(GetLessThan)
  ZEFORA_RECMAN_RECORD_METHOD(GetLessOrEqual)
  ZEFORA_RECMAN_RECORD_METHOD(GetFirst)
  ZEFORA_RECMAN_RECORD_METHOD(GetLast)
  ZEFORA_RECMAN_RECORD_METHOD(GetPosition)
  ZEFORA_RECMAN_RECORD_METHOD(GetDirect)
  ZEFORA_RECMAN_RECORD_METHOD(Unlock)
  ZEFORA_RECMAN_RECORD_METHOD(GetNextExt)
  ZEFORA_RECMAN_RECORD_METHOD(InsertExt)
#undef ZEFORA_RECMAN_RECORD_METHOD

  int16_t BeginWork() override;
  int16_t MarkWork() override;
  int16_t UndoWork() override;
  int16_t CommitWork() override;
  int16_t AbortWork() override;
  int16_t SetSendAhead(bool on) override;
  bool WorkRefusedAhead() const override;
  int16_t ReadAheadEqual(std::string& position_block, int16_t key_number,
                         const std::vector<std::string>& keys) override;
  int16_t PutProgress(const std::string& name, const std::string& value) override;
  int16_t GetProgress(const std::string& name, std::string& value) override;
  int16_t SetJournalRun(const std::string& run) override;
  int16_t ReadJournal(const std::string& run, std::string& chunks) override;
  int16_t JournalRuns(std::string& runs) override;
  int16_t DropJournal(const std::string& run) override;
  int16_t ListProgress(const std::string& prefix, std::vector<std::pair<std::string, std::string>>& entries) override;

  void DeleteFromTabTmp(bool flag) override;
  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override;
  void Dispose() override;
  int16_t UsePrivateSnapshot(const std::string& host_folder, bool* shared) override;

  // The field-code map loaded under `name`: (table, field) -> code.
  const std::map<std::pair<int, int>, std::string>* CodCampiMap(const std::string& name) const;

 private:
  struct Handle;
  struct Call;

  // Answers `status` with `why` as TextERRORSQL.
  int16_t Fail(int16_t status, const std::string& why);
  // Answers a storage status, taking the storage's text for real errors.
  int16_t FromStorage(int16_t status);

  Status ToHostPath(const std::string& path, std::string* host_path) const;
  // Loads the catalogue and opens the storage when not done yet; 0 or 20.
  int16_t EnsureReady();
  // Where and under which name file `def` is stored for the current
  // archive number, user and process.
  FileSpec ComposeFileSpec(const FileDef& def) const;
  // The data set of the working archive number.
  DataSetId WorkingDataSet() const;
  static constexpr size_t kMaxProgressName = 200;

  Handle* FindHandle(const std::string& position_block);
  // The open file of `position_block` when it has key `key_number`; else
  // null, with *status the refusal (file not open, no such key) and its text set.
  Handle* FindHandleWithKey(const std::string& position_block, int16_t key_number, int16_t* status);
  // Reads through one of the seek kinds, with the biases of the call.
  int16_t Read(Call& call, Seek seek);
  // Locks the record found and reads it again under the lock.
  int16_t LockFound(Handle* handle, StoredRecord* record);
  void ReleaseLock(Handle* handle, uint32_t position);
  void ReleaseLocks(Handle* handle);
  void MakeCurrent(Handle* handle, int key_number, const StoredRecord& record);
  // The same for a record just written: `bytes` are its bytes, `stored_key`
  // the stored form of key `key_number` made for the write.
  void MakeCurrent(Handle* handle, int key_number, const StoredRecord& record, std::string_view bytes,
                   std::string stored_key);
  // Hands a record back through the call's buffers; its bytes move into
  // the data buffer.
  void Deliver(Call& call, Handle* handle, StoredRecord&& record, bool with_data);
  // The keys a write stores, kept between writes so that their buffers are
  // made once.
  std::vector<std::string> write_keys_;
  int16_t Write(Call& call, bool insert);
  // Whether writes through `handle` are journaled now.
  bool Journaled(const Handle* handle) const;
  // The state of the handle's current record as last read or written, for
  // its journal entry.
  void JournalBefore(Handle* handle, JournalEntry* entry);
  // Keeps `entry` for the unit's journal (or stores it at once outside a
  // unit); a failure to store makes the unit's CommitWork undo it.
  void Journal(JournalEntry entry);
  // Stores the open unit's journal entries; 0 or the failure.
  int16_t StoreJournal();
  void CloseHandle(uint32_t id);

  Env* env_;
  std::unique_ptr<DriveMap> own_drives_;
  const DriveMap* drives_;

  std::string partial_name_db_;
  std::string sys_num_arc_;
  int16_t sys_user_number_ = 0;
  int32_t sys_process_id_ = 0;
  std::string path_programma_;
  int16_t ilin_ = 0;
  std::string text_error_sql_;
  int16_t last_record_ilin_ = 0;

  bool initialized_ = false;
  bool disposed_ = false;
  std::string archive_procedure_code_;
  std::string procedure_code_;
  RecmanConfig config_;
  std::string config_error_;
  std::string host_name_;
  std::string snapshot_folder_;  // UsePrivateSnapshot; empty: the archives themselves

  std::unique_ptr<RecmanCatalogue> catalogue_;
  std::unique_ptr<StorageBackend> storage_;
  std::map<uint32_t, std::unique_ptr<Handle>> handles_;
  uint32_t next_handle_ = 1;
  // Temporary files created or opened by this object, by stored name.
  std::map<std::string, FileSpec> temporary_files_;
  std::map<std::string, std::map<std::pair<int, int>, std::string>> cod_campi_;
  // Why a progress record failed to be written in the open unit of work:
  // its CommitWork undoes the unit instead.
  std::string progress_failed_;
  // The run whose writes are journaled (empty: none), the open unit's
  // entries not stored yet, and how many of them the last mark keeps.
  std::string journal_run_;
  std::vector<JournalEntry> journal_pending_;
  size_t journal_mark_ = 0;
};

}  // namespace zefora::recman
