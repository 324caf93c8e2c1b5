/*
 * Implements the record manager's Btrieve-style record calls on top of a SQLite or PostgreSQL
 * storage backend. Initialize reads the configuration; the first call that needs storage runs
 * EnsureReady, which loads the archive catalogue and creates the backend, and OpenExt then makes a
 * Handle whose number, with the file index, goes into the caller's position block. Every later
 * record call finds its Handle from that block, reads or writes through the handle's StoredFile,
 * and keeps the handle's currency and lock counts up to date. While a journal run is named, writes
 * to files of the working data set queue JournalEntry items, which are stored within the unit of
 * work before it commits, or at once outside one; progress records must be stored too, or the
 * commit is undone.
 */
#include "recman_component_impl.h"

#include <pugixml.hpp>

#include <algorithm>
#include <utility>

#include "key_format.h"
#include "platform/cp1252.h"
#include "postgres_storage.h"
#include "sqlite_storage.h"

namespace zefora::recman {
namespace {

using namespace recman_status;

// Position block layout: "ZRM1", the handle number (4 bytes), the file index
// (2 bytes), zeros, and the record position in the last 4 bytes; all
// little-endian.
constexpr char kBlockMagic[4] = {'Z', 'R', 'M', '1'};
// Handle number at bytes 4 to 7, file index at bytes 8 and 9, record position in the block's last
// 4 bytes; the bytes in between stay zero.
constexpr size_t kHandleOffset = 4;
constexpr size_t kFileIndexOffset = 8;
constexpr size_t kPositionOffset = kRecmanPositionBlockSize - 4;

// Writes the low `width` bytes of value, least significant first: 0x01020304 with width 4 gives
// bytes 04 03 02 01.
void PutLittleEndian(std::string& bytes, size_t offset, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLittleEndian(const std::string& bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// A block made by CreateExt carries handle number 0, which OpenExt never hands out, so it names no
// open file.
std::string NewPositionBlock(uint32_t handle, int file_index) {
  std::string block(kRecmanPositionBlockSize, '\0');
  block.replace(0, 4, kBlockMagic, 4);
  PutLittleEndian(block, kHandleOffset, handle, 4);
  PutLittleEndian(block, kFileIndexOffset, static_cast<uint32_t>(file_index), 2);
  return block;
}

// The hundreds of the operation code carry the lock bias: 105 and 450 give 100 and 400 and ask for
// a lock, while 5 and 550 do not; a negative code never does.
bool IsLockBias(int16_t op) {
  int bias = op / 100 * 100;
  return bias >= 100 && bias <= 400;
}

// Only the part of the code below 100 is tested, so the key-only flag combines with any lock bias.
bool IsKeyOnly(int16_t op) { return op % 100 >= kRecmanKeyOnlyBias; }

std::string ReplaceFirst(const std::string& text, const std::string& what, const std::string& with) {
  size_t at = text.find(what);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + with + text.substr(at + what.size());
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCaseCp1252(text.substr(0, prefix.size()), prefix);
}

// Always two digits, from the absolute value modulo 100: 7 gives "07", -7 gives "07" and 123 gives
// "23".
std::string TwoDigits(int n) {
  n = n < 0 ? -n : n;
  n %= 100;
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

// Returns null with *error set when the PostgreSQL options do not pass CheckPostgresOptions, the
// message prefixed with the configuration file's name when there is one; the SQLite backend is
// always made.
std::unique_ptr<StorageBackend> MakeStorageBackend(Env* env, const RecmanConfig& config,
                                                   const std::string& archives_folder,
                                                   std::string* error,
                                                   const std::vector<std::string>& inside_roots) {
  if (config.backend == RecmanConfig::Backend::kPostgres) {
    PostgresOptions options;
    options.conninfo = config.pg_conninfo;
    options.params = config.pg_params;
    options.busy_timeout_ms = config.busy_timeout_ms;
    options.snapshot = !config.snapshot_folder.empty();
    options.env = env;
    // ZEFORA_PG_COUNTS names a file for the backend's counts, and setting ZEFORA_PG_NO_SEND_AHEAD
    // to exactly "1" turns send-ahead off; no other value does.
    options.counts_file = env->GetEnvVar("ZEFORA_PG_COUNTS").value_or("");
    options.send_ahead = env->GetEnvVar("ZEFORA_PG_NO_SEND_AHEAD").value_or("") != "1";
    Status s = CheckPostgresOptions(options);
    if (!s.ok()) {
      *error = (config.source.empty() ? std::string() : config.source + ": ") + s.message();
      return nullptr;
    }
    return std::make_unique<PostgresBackend>(std::move(options));
  }
  SqliteOptions options;
  options.archives_folder = archives_folder;
  options.busy_timeout_ms = config.busy_timeout_ms;
  options.turn_timeout_ms = config.turn_timeout_ms;
  options.full_sync = config.sqlite_full_sync;
  options.inside_roots = inside_roots;
  options.snapshot_folder = config.snapshot_folder;
  return std::make_unique<SqliteBackend>(env, std::move(options));
}

// One open file.
struct RecmanComponentImpl::Handle {
  // The handle's number, also its key in handles_ and the number written into its position block.
  uint32_t id = 0;
  int file_index = 0;
  // A copy of the catalogue's FileDef and the FileSpec made from it, so the handle does not depend
  // on the catalogue entry it was opened from.
  FileDef def;
  FileSpec spec;
  std::unique_ptr<StoredFile> file;
  bool read_only = false;

  // Currency: the record last read or written through the handle.
  bool has_currency = false;
  bool deleted = false;       // it was deleted; Next/Previous go on from its place
  int key_number = -1;        // the key it was reached by
  std::string key;            // its stored key of that key number
  uint32_t position = 0;
  // The version read with the record; Update and Delete pass it to the storage so that a record
  // changed since is refused.
  int64_t version = 0;
  // Its bytes and table number, kept while a run is journaled.
  bool has_image = false;
  int16_t image_ilin = 0;
  std::string image;

  // Each Lock call on a position adds one to its count, and releasing the position calls Unlock
  // that many times.
  std::map<uint32_t, int> locks;  // positions locked through this handle, with counts

  // k is 0-based: key number 0 is KEY ID 1, and a gap in the key numbers is no valid key.
  bool ValidKey(int k) const {
    return k >= 0 && static_cast<size_t>(k) < def.keys.size() && def.keys[k].defined;
  }
};

// The arguments of one record method.
struct RecmanComponentImpl::Call {
  // The references point into the caller's own buffers, so Read and Write return the key, record
  // and position block through them.
  int16_t op;
  std::string& position_block;
  std::string& data;
  int32_t& data_length;
  std::string& key;
  int16_t key_length;
  int16_t key_number;
};

RecmanComponentImpl::RecmanComponentImpl(Env* env, const DriveMap* drives)
    : env_(env), drives_(drives) {
  // Without a DriveMap from the caller, one is made on the default prefix and owned by this
  // object.
  if (drives_ == nullptr) {
    own_drives_ = std::make_unique<DriveMap>(env_, DriveMap::DefaultPrefix(env_));
    drives_ = own_drives_.get();
  }
}

RecmanComponentImpl::~RecmanComponentImpl() { Dispose(); }

// Keeps the reason as the error text and hands back the status unchanged, so callers can write
// "return Fail(...)".
int16_t RecmanComponentImpl::Fail(int16_t status, const std::string& why) {
  text_error_sql_ = why;
  return status;
}

// These statuses are ordinary outcomes of a record call, so only the other ones take the storage's
// error text.
int16_t RecmanComponentImpl::FromStorage(int16_t status) {
  switch (status) {
    case kOk: case kKeyNotFound: case kDuplicateKey: case kEndOfFile: case kFileExists:
    case kConflict: case kRecordInUse:
      break;
    default:
      text_error_sql_ = storage_->error_text();
  }
  return status;
}

// A path starting with '/' is already a host path; anything else goes through the drive map.
Status RecmanComponentImpl::ToHostPath(const std::string& path, std::string* host_path) const {
  if (!path.empty() && path[0] == '/') {
    *host_path = path;
    return Status::Ok();
  }
  return drives_->ToHostPath(path, host_path);
}

bool RecmanComponentImpl::Initialize(const std::string& root_folder,
                                     std::string archive_procedure_code,
                                     const std::string& procedure_code) {
  text_error_sql_.clear();
  // A disposed record manager cannot be initialized again.
  if (disposed_) {
    text_error_sql_ = "the record manager has been disposed";
    return false;
  }
  archive_procedure_code_ = std::move(archive_procedure_code);
  procedure_code_ = procedure_code;
  config_ = RecmanConfig();
  config_error_.clear();
  // Initialized even when the configuration fails: the error is kept in config_error_, so every
  // later EnsureReady reports the same text instead of "not initialized".
  initialized_ = true;

  std::string root;
  Status s = ToHostPath(root_folder, &root);
  if (s.ok()) s = ReadRecmanConfig(env_, root, &config_);
  if (!s.ok()) {
    config_error_ = "storage configuration: " + s.message();
    text_error_sql_ = config_error_;
    return false;
  }
  return true;
}

// Does its work lazily and only once each: the catalogue, the host name and the storage are made
// on the first call that needs them, and a failure leaves the missing part to be tried again on
// the next call.
int16_t RecmanComponentImpl::EnsureReady() {
  if (disposed_) return Fail(kNotInitialized, "the record manager has been disposed");
  if (!initialized_) return Fail(kNotInitialized, "the record manager has not been initialized");
  if (!config_error_.empty()) return Fail(kNotInitialized, config_error_);

  if (!catalogue_) {
    std::string folder;
    Status s = ToHostPath(path_programma_, &folder);
    auto catalogue = std::make_unique<RecmanCatalogue>();
    // The archive procedure's catalogue must exist; the procedure's own catalogue is optional, is
    // skipped when its code equals the archive's ignoring case, and is loaded second so its files
    // win.
    if (s.ok()) s = catalogue->Load(env_, folder, archive_procedure_code_, true);
    if (s.ok() && !procedure_code_.empty() &&
        !EqualsIgnoreCaseCp1252(procedure_code_, archive_procedure_code_)) {
      s = catalogue->Load(env_, folder, procedure_code_, false);
    }
    if (!s.ok()) {
      return Fail(kNotInitialized, "archive catalogue of " + path_programma_ + ": " + s.message());
    }
    catalogue_ = std::move(catalogue);
  }

  if (host_name_.empty()) {
    std::string text;
    // The host name is used to tell apart temporary files of different machines; when it cannot be
    // read it stays empty and is read again on the next call.
    if (env_->ReadFile("/proc/sys/kernel/hostname", &text).ok()) {
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      host_name_ = text;
    }
  }

  if (!storage_) {
    std::string archives = config_.archives_folder;
    if (archives.empty()) {
      // Without a configured archives folder, ARCHIVI is appended with '/' to a host path and with
      // '\\' to a drive path, e.g. "C:\\PROC" gives "C:\\PROC\\ARCHIVI".
      bool host = !path_programma_.empty() && path_programma_[0] == '/';
      archives = path_programma_ + (host ? "/ARCHIVI" : "\\ARCHIVI");
    }
    std::string host_archives;
    Status s = ToHostPath(archives, &host_archives);
    if (!s.ok()) return Fail(kNotInitialized, "archives folder " + archives + ": " + s.message());
    // The data sets stay inside the installation's drives, the procedure
    // folder, or the archives folder the configuration names (which may lie
    // elsewhere).
    std::vector<std::string> inside = drives_->HostRoots();
    std::string procedure_folder;
    if (ToHostPath(path_programma_, &procedure_folder).ok()) inside.push_back(procedure_folder);
    if (!config_.archives_folder.empty()) inside.push_back(host_archives);
    std::string error;
    // A copy of the configuration carries the snapshot folder chosen by UsePrivateSnapshot, so
    // config_ itself stays as read from the file.
    RecmanConfig config = config_;
    config.snapshot_folder = snapshot_folder_;
    storage_ = MakeStorageBackend(env_, config, host_archives, &error, inside);
    if (!storage_) return Fail(kNotInitialized, error);
  }
  return kOk;
}

DataSetId RecmanComponentImpl::WorkingDataSet() const {
  DataSetId id;
  // An empty partial name or archive number falls back to "vqstudio" and "001".
  id.partial_name = partial_name_db_.empty() ? "vqstudio" : partial_name_db_;
  id.procedure_code = archive_procedure_code_;
  id.archive_number = sys_num_arc_.empty() ? "001" : sys_num_arc_;
  id.installation_schema = config_.pg_schema;
  return id;
}

FileSpec RecmanComponentImpl::ComposeFileSpec(const FileDef& def) const {
  FileSpec spec;
  spec.data_set = WorkingDataSet();
  // The archive number is kept before TAB and DB_ files clear it from the data set, because OLD
  // file names still need it below.
  const std::string archive = spec.data_set.archive_number;
  const std::string& kind = def.path_kind;
  if (kind == "TAB" || kind == "DB_") spec.data_set.archive_number.clear();

  std::string name = def.name;
  // Example: an OLD file "ARCxxx.DAT" with DB nonzero and archive 001 becomes "ARC001.DAT"; only
  // the first "xxx" is replaced.
  if (kind == "OLD" && def.db != 0) name = ReplaceFirst(name, "xxx", archive);
  // Example: TMP "WRKxx.DAT" for user 7 and process 1234 becomes "WRK07_1234.DAT"; a name without
  // a period or starting with MULTI_ gets no process number and is not temporary.
  if (kind == "TMP") {
    name = ReplaceFirst(name, "xx", TwoDigits(sys_user_number_));
    size_t period = name.find('.');
    if (period != std::string::npos && !StartsWithIgnoringCase(name, "MULTI_")) {
      int pid = sys_process_id_ != 0 ? sys_process_id_ : env_->ProcessId();
      name.insert(period, "_" + std::to_string(pid));
      spec.temporary = true;
    }
  }
  spec.name = UpperCp1252(name);
  // Process numbers repeat across workstations that share one server:
  // a temporary file also carries the name of its machine.
  if (spec.temporary && !host_name_.empty()) spec.name += "@" + host_name_;

  // Each catalogue key becomes one key column, gaps included, so column n always matches key
  // number n.
  for (const KeyDef& key : def.keys) spec.keys.push_back(KeyColumn{key.defined, key.unique});
  spec.key_signature = def.KeySignature();
  return spec;
}

// A block too short, without the magic, naming no open handle, or naming another file index gives
// null; only the low 16 bits of the file index are compared.
RecmanComponentImpl::Handle* RecmanComponentImpl::FindHandle(const std::string& position_block) {
  if (position_block.size() < kRecmanPositionBlockSize ||
      position_block.compare(0, 4, kBlockMagic, 4) != 0) {
    return nullptr;
  }
  uint32_t id = GetLittleEndian(position_block, kHandleOffset, 4);
  auto it = handles_.find(id);
  if (it == handles_.end()) return nullptr;
  Handle* handle = it->second.get();
  if (GetLittleEndian(position_block, kFileIndexOffset, 2) !=
      static_cast<uint32_t>(handle->file_index & 0xFFFF)) {
    return nullptr;
  }
  return handle;
}

int16_t RecmanComponentImpl::MyBtrCall_CreateExt(int16_t file_index, int16_t /*flag*/,
                                                 std::string& position_block) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != kOk) return status;
  const FileDef* def = catalogue_->File(file_index);
  if (def == nullptr) {
    return Fail(kFileNotFound, "the catalogue has no file " + std::to_string(file_index));
  }
  // The block is rewritten even if the create fails; its handle number 0 is never found, so it
  // cannot be used for record calls.
  position_block = NewPositionBlock(0, file_index);
  FileSpec spec = ComposeFileSpec(*def);
  status = storage_->CreateFile(spec);
  // Only a temporary name not in temporary_files_ is dropped and made again; a file this process
  // made or opened itself keeps kFileExists.
  if (status == kFileExists && spec.temporary && temporary_files_.count(spec.name) == 0) {
    // A temporary file of this machine and process number that this process
    // did not make is a leftover of an ended process: start it afresh.
    status = storage_->DropFile(spec);
    if (status == kOk) status = storage_->CreateFile(spec);
  }
  if (status == kOk && spec.temporary) temporary_files_[spec.name] = spec;
  return FromStorage(status);
}

int16_t RecmanComponentImpl::MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode,
                                               std::string& position_block) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != kOk) return status;
  const FileDef* def = catalogue_->File(file_index);
  if (def == nullptr) {
    return Fail(kFileNotFound, "the catalogue has no file " + std::to_string(file_index));
  }
  auto handle = std::make_unique<Handle>();
  handle->file_index = file_index;
  handle->def = *def;
  handle->spec = ComposeFileSpec(*def);
  // Open mode -2 opens read-only; Write and Delete on such a handle are refused.
  handle->read_only = open_mode == -2;
  handle->spec.read_only = handle->read_only;
  status = storage_->OpenFile(handle->spec, &handle->file);
  if (status != kOk) return FromStorage(status);
  if (handle->spec.temporary) temporary_files_[handle->spec.name] = handle->spec;
  // The counter skips 0 when it wraps, so handle 0 is never given out.
  handle->id = next_handle_++;
  if (next_handle_ == 0) next_handle_ = 1;
  position_block = NewPositionBlock(handle->id, file_index);
  handles_[handle->id] = std::move(handle);
  return kOk;
}

// Undoes every Lock counted for the position and forgets it; a position never locked through this
// handle is left alone.
void RecmanComponentImpl::ReleaseLock(Handle* handle, uint32_t position) {
  auto it = handle->locks.find(position);
  if (it == handle->locks.end()) return;
  for (int i = 0; i < it->second; ++i) handle->file->Unlock(position);
  handle->locks.erase(it);
}

void RecmanComponentImpl::ReleaseLocks(Handle* handle) {
  for (const auto& [position, count] : handle->locks) {
    for (int i = 0; i < count; ++i) handle->file->Unlock(position);
  }
  handle->locks.clear();
}

// Locks are released before the handle is destroyed, since the storage keeps them per position,
// not per handle.
void RecmanComponentImpl::CloseHandle(uint32_t id) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return;
  ReleaseLocks(it->second.get());
  handles_.erase(it);
}

void RecmanComponentImpl::MakeCurrent(Handle* handle, int key_number, const StoredRecord& record) {
  // The stored key of the current record is computed from the record's bytes for the key it was
  // reached by; Next and Previous continue from it.
  MakeCurrent(handle, key_number, record, record.record, StoredKey(handle->def.keys[key_number], record.record));
}

void RecmanComponentImpl::MakeCurrent(Handle* handle, int key_number, const StoredRecord& record,
                                      std::string_view bytes, std::string stored_key) {
  handle->has_currency = true;
  handle->deleted = false;
  handle->key_number = key_number;
  handle->key = std::move(stored_key);
  handle->position = record.position;
  handle->version = record.version;
  // The record's bytes are kept only while a journal run is named, as the before image of a later
  // update or delete.
  handle->has_image = !journal_run_.empty();
  if (handle->has_image) {
    handle->image.assign(bytes);
    handle->image_ilin = record.ilin;
  }
}

void RecmanComponentImpl::Deliver(Call& call, Handle* handle, StoredRecord&& record, bool with_data) {
  // The caller gets the key as RecordKey builds it from the record, not the upper-cased stored
  // form, and the record's position in the block's last 4 bytes.
  call.key = RecordKey(handle->def.keys[call.key_number], record.record);
  PutLittleEndian(call.position_block, kPositionOffset, record.position, 4);
  last_record_ilin_ = record.ilin;
  if (with_data) {
    call.data_length = static_cast<int32_t>(record.record.size());
    call.data = std::move(record.record);
  }
}

// Returns with the lock counted, or, when the record vanished between the search and the lock,
// with kInvalidRecordAddress and the new lock released.
int16_t RecmanComponentImpl::LockFound(Handle* handle, StoredRecord* record) {
  // A record whose lock this process held already when it was found cannot
  // have been changed by anyone else since.
  const bool held_before = handle->file->HoldsLock(record->position);
  int16_t status = handle->file->Lock(record->position);
  if (status != kOk) return FromStorage(status);
  ++handle->locks[record->position];
  if (held_before) return kOk;
  // Read it again under the lock: it may have changed since it was found.
  status = handle->file->ReadAt(record->position, record);
  if (status != kOk) ReleaseLock(handle, record->position);
  return status;
}

int16_t RecmanComponentImpl::Read(Call& call, Seek seek) {
  text_error_sql_.clear();
  Handle* handle = FindHandle(call.position_block);
  if (handle == nullptr) return Fail(kFileNotOpen, "the position block names no open file");
  int k = call.key_number;
  if (!handle->ValidKey(k)) {
    return Fail(kInvalidKeyNumber, "file " + std::to_string(handle->file_index) + " has no key " +
                                       std::to_string(k + 1));
  }
  std::string value;
  uint32_t after = 0;
  // Next and Previous go on from the current record's stored key and position, and only when it
  // was reached by the same key; they also work after a delete, from the deleted record's place.
  if (seek == Seek::kNext || seek == Seek::kPrevious) {
    if (!handle->has_currency) return Fail(kInvalidPositioning, "no current record");
    if (handle->key_number != k) {
      return Fail(kDifferentKeyNumber, "the current record was reached by another key");
    }
    value = handle->key;
    after = handle->position;
  } else if (seek != Seek::kFirst && seek != Seek::kLast) {
    // A negative key length counts as 0; SearchKey then cuts or NUL-pads the value to the key's
    // length and folds case-insensitive segments.
    size_t length = call.key_length < 0 ? 0 : static_cast<size_t>(call.key_length);
    value = SearchKey(handle->def.keys[k], std::string_view(call.key).substr(0, length));
  }

  StoredRecord record;
  int16_t status = kOk;
  // A record found and then changed or deleted before its lock was taken is
  // looked for again; a few rounds settle any race.
  // A key-only read without a lock needs only the key's bytes of the record.
  const bool key_only = IsKeyOnly(call.op) && !IsLockBias(call.op);
  // When the lock finds the record gone (kInvalidRecordAddress), the search runs again, up to five
  // rounds; any other status ends the loop.
  for (int round = 0; round < 5; ++round) {
    status = key_only ? handle->file->FindKey(k, seek, value, after,
                                              KeyBytesInRecord(handle->def.keys[k]), &record)
                      : handle->file->Find(k, seek, value, after, &record);
    if (status != kOk || !IsLockBias(call.op)) break;
    status = LockFound(handle, &record);
    if (status != kInvalidRecordAddress) break;
  }
  // A record still vanishing after five rounds reads as not found for Get Equal and as end of file
  // for every other seek.
  if (status == kInvalidRecordAddress) status = seek == Seek::kEqual ? kKeyNotFound : kEndOfFile;
  if (status != kOk) return FromStorage(status);
  MakeCurrent(handle, k, record);
  // A key-only read needs only the key's bytes, so the record may be cut after the key; its bytes
  // cannot serve as a before image.
  if (key_only) handle->has_image = false;  // the record may be cut after the key
  Deliver(call, handle, std::move(record), !IsKeyOnly(call.op));
  return kOk;
}

int16_t RecmanComponentImpl::Write(Call& call, bool insert) {
  text_error_sql_.clear();
  Handle* handle = FindHandle(call.position_block);
  if (handle == nullptr) return Fail(kFileNotOpen, "the position block names no open file");
  if (handle->read_only) return Fail(kAccessDenied, "the file was opened read-only");
  int k = call.key_number;
  if (!handle->ValidKey(k)) {
    return Fail(kInvalidKeyNumber, "file " + std::to_string(handle->file_index) + " has no key " +
                                       std::to_string(k + 1));
  }
  // data_length must be at least 1 and no longer than the buffer; e.g. 60 with a 40-byte buffer is
  // refused with kDataLength.
  if (call.data_length < 1 || static_cast<size_t>(call.data_length) > call.data.size()) {
    return Fail(kDataLength, "data length " + std::to_string(call.data_length) +
                                 " does not fit the data buffer of " +
                                 std::to_string(call.data.size()) + " bytes");
  }
  // An update needs a current record that was not deleted; an insert needs none.
  if (!insert && (!handle->has_currency || handle->deleted)) {
    return Fail(kInvalidPositioning, "no current record to change");
  }
  // The record is the data buffer's first data_length bytes, passed on as
  // they stand when that is the whole buffer.
  const std::string_view bytes(call.data.data(), static_cast<size_t>(call.data_length));
  std::string cut;
  if (bytes.size() != call.data.size()) cut.assign(bytes);
  const std::string& stored = bytes.size() != call.data.size() ? cut : call.data;
  StoredRecord record;
  record.ilin = ilin_;
  // write_keys_ is a member reused from call to call; undefined key numbers get an empty key so
  // the vector stays indexed by key number.
  write_keys_.resize(handle->def.keys.size());
  for (size_t n = 0; n < handle->def.keys.size(); ++n) {
    const KeyDef& key = handle->def.keys[n];
    if (key.defined) {
      StoredKeyInto(key, bytes, &write_keys_[n]);
    } else {
      write_keys_[n].clear();
    }
  }
  const bool journaled = Journaled(handle);
  JournalEntry entry;
  // The before image is taken ahead of the update, since the stored record changes once the update
  // succeeds.
  if (journaled && !insert) JournalBefore(handle, &entry);
  int16_t status;
  if (insert) {
    status = handle->file->Insert(ilin_, stored, write_keys_, &record);
  } else {
    record.position = handle->position;
    // The version read with the current record goes with the update, so a record changed since by
    // anyone else is refused with the storage's status.
    status = handle->file->Update(handle->position, handle->version, ilin_, stored, write_keys_,
                                  &record.version);
  }
  if (status != kOk) return FromStorage(status);
  if (journaled) {
    entry.file_index = static_cast<int16_t>(handle->file_index);
    entry.position = record.position;
    entry.has_after = true;
    entry.after_ilin = ilin_;
    if (insert) {
      KeepAfterHashed(&entry, bytes);
    } else {
      entry.after.assign(bytes);
    }
    Journal(std::move(entry));
  }
  // The written record becomes current, keyed by the stored key just computed for the call's key
  // number.
  MakeCurrent(handle, k, record, bytes, write_keys_[static_cast<size_t>(k)]);
  call.key = RecordKey(handle->def.keys[static_cast<size_t>(k)], bytes);
  PutLittleEndian(call.position_block, kPositionOffset, record.position, 4);
  last_record_ilin_ = ilin_;
  return kOk;
}

#define ZEFORA_RECMAN_CALL                                                                   \
  Call call{op, position_block, data, data_length, key, key_length, key_number}

int16_t RecmanComponentImpl::MyBtrCall_Close(int16_t, std::string& position_block, std::string&,
                                             int32_t&, std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Handle* handle = FindHandle(position_block);
  if (handle == nullptr) return Fail(kFileNotOpen, "the position block names no open file");
  // Closing also releases every lock taken through the handle; the temporary files it names stay
  // until DeleteFromTabTmp.
  CloseHandle(handle->id);
  return kOk;
}

int16_t RecmanComponentImpl::MyBtrCall_Insert(int16_t op, std::string& position_block,
                                              std::string& data, int32_t& data_length,
                                              std::string& key, int16_t key_length,
                                              int16_t key_number) {
  ZEFORA_RECMAN_CALL;
  return Write(call, true);
}

int16_t RecmanComponentImpl::MyBtrCall_Update(int16_t op, std::string& position_block,
                                              std::string& data, int32_t& data_length,
                                              std::string& key, int16_t key_length,
                                              int16_t key_number) {
  ZEFORA_RECMAN_CALL;
  return Write(call, false);
}

int16_t RecmanComponentImpl::MyBtrCall_Delete(int16_t, std::string& position_block, std::string&,
                                              int32_t&, std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Handle* handle = FindHandle(position_block);
  if (handle == nullptr) return Fail(kFileNotOpen, "the position block names no open file");
  if (handle->read_only) return Fail(kAccessDenied, "the file was opened read-only");
  if (!handle->has_currency || handle->deleted) {
    return Fail(kInvalidPositioning, "no current record to delete");
  }
  const bool journaled = Journaled(handle);
  JournalEntry entry;
  if (journaled) JournalBefore(handle, &entry);
  int16_t status = handle->file->Delete(handle->position, handle->version);
  if (status != kOk) return FromStorage(status);
  if (journaled) {
    entry.file_index = static_cast<int16_t>(handle->file_index);
    entry.position = handle->position;
    Journal(std::move(entry));
  }
  // The deleted record's lock is released and currency stays, marked deleted, so Next and Previous
  // can continue while Update, Delete and GetPosition are refused.
  ReleaseLock(handle, handle->position);
  handle->deleted = true;
  return kOk;
}

#define ZEFORA_RECMAN_READ(Name, SeekKind)                                                   \
  int16_t RecmanComponentImpl::MyBtrCall_##Name(                                            \
      int16_t op, std::string& position_block, std::string& data, int32_t& data_length,     \
      std::string& key, int16_t key_length, int16_t key_number) {                           \
    ZEFORA_RECMAN_CALL;                                                                      \
    return Read(call, SeekKind);                                                             \
  }
ZEFORA_RECMAN_READ(GetEqual, Seek::kEqual)
ZEFORA_RECMAN_READ(GetNext, Seek::kNext)
ZEFORA_RECMAN_READ(GetPrevious, Seek::kPrevious)
ZEFORA_RECMAN_READ(GetGreater, Seek::kGreater)
ZEFORA_RECMAN_READ(GetGreaterOrEqual, Seek::kGreaterOrEqual)
ZEFORA_RECMAN_READ(GetLessThan, Seek::kLess)
ZEFORA_RECMAN_READ(GetLessOrEqual, Seek::kLessOrEqual)
ZEFORA_RECMAN_READ(GetFirst, Seek::kFirst)
ZEFORA_RECMAN_READ(GetLast, Seek::kLast)
#undef ZEFORA_RECMAN_READ

int16_t RecmanComponentImpl::MyBtrCall_GetPosition(int16_t, std::string& position_block,
                                                   std::string& data, int32_t& data_length,
                                                   std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Handle* handle = FindHandle(position_block);
  if (handle == nullptr) return Fail(kFileNotOpen, "the position block names no open file");
  // The position is written as 4 little-endian bytes at the start of the data buffer, which is
  // grown to 4 bytes when shorter.
  if (!handle->has_currency || handle->deleted) return Fail(kInvalidPositioning, "no current record");
  if (data.size() < 4) data.resize(4, '\0');
  PutLittleEndian(data, 0, handle->position, 4);
  data_length = 4;
  return kOk;
}

// Returns null with *status set when the block names no open file or the key number is not a
// defined key of it.
RecmanComponentImpl::Handle* RecmanComponentImpl::FindHandleWithKey(const std::string& position_block,
                                                                  int16_t key_number, int16_t* status) {
  Handle* handle = FindHandle(position_block);
  if (handle == nullptr) {
    *status = Fail(kFileNotOpen, "the position block names no open file");
    return nullptr;
  }
  if (!handle->ValidKey(key_number)) {
    *status = Fail(kInvalidKeyNumber, "file " + std::to_string(handle->file_index) + " has no key " +
                                          std::to_string(key_number + 1));
    return nullptr;
  }
  return handle;
}

int16_t RecmanComponentImpl::MyBtrCall_GetDirect(int16_t op, std::string& position_block,
                                                 std::string& data, int32_t& data_length,
                                                 std::string& key, int16_t key_length,
                                                 int16_t key_number) {
  ZEFORA_RECMAN_CALL;
  text_error_sql_.clear();
  int16_t refused = kOk;
  Handle* handle = FindHandleWithKey(position_block, key_number, &refused);
  if (handle == nullptr) return refused;
  if (data.size() < 4) return Fail(kDataLength, "the data buffer holds no record position");
  // The record position is read from the first 4 bytes of the data buffer, as GetPosition writes
  // it.
  uint32_t position = GetLittleEndian(data, 0, 4);
  StoredRecord record;
  int16_t status = handle->file->ReadAt(position, &record);
  // With a lock bias the record is locked and read again under the lock, as in Read, but it is not
  // looked for again when it vanished.
  if (status == kOk && IsLockBias(op)) status = LockFound(handle, &record);
  if (status == kInvalidRecordAddress) {
    return Fail(status, "no record at position " + std::to_string(position));
  }
  if (status != kOk) return FromStorage(status);
  MakeCurrent(handle, key_number, record);
  Deliver(call, handle, std::move(record), !IsKeyOnly(op));
  return kOk;
}

int16_t RecmanComponentImpl::MyBtrCall_Unlock(int16_t, std::string& position_block,
                                              std::string& data, int32_t&, std::string&, int16_t,
                                              int16_t key_number) {
  text_error_sql_.clear();
  Handle* handle = FindHandle(position_block);
  if (handle == nullptr) return Fail(kFileNotOpen, "the position block names no open file");
  // With kRecmanUnlockOne the data buffer's first 4 bytes give the single position to release; any
  // other key number releases all of the handle's locks.
  if (key_number == kRecmanUnlockOne) {
    if (data.size() < 4) return Fail(kDataLength, "the data buffer holds no record position");
    ReleaseLock(handle, GetLittleEndian(data, 0, 4));
  } else {
    ReleaseLocks(handle);
  }
  return kOk;
}

int16_t RecmanComponentImpl::MyBtrCall_GetNextExt(int16_t, std::string&, std::string&, int32_t&,
                                                  std::string&, int16_t, int16_t) {
  return Fail(kInvalidOperation, "extended reads are not offered by this record manager");
}

int16_t RecmanComponentImpl::MyBtrCall_InsertExt(int16_t, std::string&, std::string&, int32_t&,
                                                 std::string&, int16_t, int16_t) {
  return Fail(kInvalidOperation, "extended inserts are not offered by this record manager");
}

#undef ZEFORA_RECMAN_CALL

// Open handles on temporary files are closed first so their files can be dropped; a file whose
// drop fails stays in temporary_files_ for a later call.
void RecmanComponentImpl::DeleteFromTabTmp(bool /*flag*/) {
  text_error_sql_.clear();
  if (!storage_) return;
  std::vector<uint32_t> to_close;
  for (const auto& [id, handle] : handles_) {
    if (handle->spec.temporary) to_close.push_back(id);
  }
  for (uint32_t id : to_close) CloseHandle(id);
  for (auto it = temporary_files_.begin(); it != temporary_files_.end();) {
    int16_t status = storage_->DropFile(it->second);
    if (status == kOk) {
      it = temporary_files_.erase(it);
    } else {
      FromStorage(status);  // kept for a later call; the text tells why
      ++it;
    }
  }
}

bool RecmanComponentImpl::LoadCodCampiAlternativo(const std::string& path, const std::string& name) {
  text_error_sql_.clear();
  std::string host_path;
  Status s = ToHostPath(path, &host_path);
  std::string bytes;
  if (s.ok()) s = env_->ReadFile(host_path, &bytes);
  if (!s.ok()) {
    text_error_sql_ = "field-code map " + path + ": " + s.message();
    return false;
  }
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size());
  if (!result) {
    text_error_sql_ = "field-code map " + path + " is not valid XML: " + result.description();
    return false;
  }
  std::map<std::pair<int, int>, std::string> map;
  // Each Campo element maps (Ilin, Ip) to its Codice; elements with a number not above 0 are
  // skipped, and a repeated pair keeps the last Codice.
  for (pugi::xpath_node node : doc.select_nodes("//Campo")) {
    int table = ReadNumberAttribute(node.node().attribute("Ilin").value());
    int field = ReadNumberAttribute(node.node().attribute("Ip").value());
    if (table > 0 && field > 0) map[{table, field}] = node.node().attribute("Codice").value();
  }
  // Maps are stored under the upper-cased name, and CodCampiMap looks names up the same way, so
  // the name's case does not matter; loading a name again replaces its map.
  cod_campi_[UpperCp1252(name)] = std::move(map);
  return true;
}

const std::map<std::pair<int, int>, std::string>* RecmanComponentImpl::CodCampiMap(
    const std::string& name) const {
  auto it = cod_campi_.find(UpperCp1252(name));
  return it == cod_campi_.end() ? nullptr : &it->second;
}

int16_t RecmanComponentImpl::BeginWork() {
  int16_t status = EnsureReady();
  if (status != recman_status::kOk) return status;
  // Pending entries are cleared only when a new unit begins; a BeginWork inside a unit keeps what
  // it has queued.
  if (!storage_->InWork()) {
    journal_pending_.clear();
    journal_mark_ = 0;
  }
  return FromStorage(storage_->BeginWork());
}

int16_t RecmanComponentImpl::MarkWork() {
  if (storage_ == nullptr) return recman_status::kOk;
  int16_t status = FromStorage(storage_->MarkWork());
  // The mark is the number of entries queued so far; UndoWork cuts the queue back to it, in step
  // with the storage's own undo.
  if (status == kOk) journal_mark_ = journal_pending_.size();
  return status;
}

int16_t RecmanComponentImpl::UndoWork() {
  if (storage_ == nullptr) return recman_status::kOk;
  journal_pending_.resize(journal_mark_);
  return FromStorage(storage_->UndoWork());
}

int16_t RecmanComponentImpl::CommitWork() {
  if (storage_ == nullptr) return recman_status::kOk;
  // The journal goes into the same unit as the records it describes, so if it cannot be stored the
  // unit is aborted rather than committed.
  if (progress_failed_.empty() && storage_->InWork()) {
    int16_t stored = StoreJournal();
    if (stored != kOk) {
      // The unit's records never go without their journal.
      std::string why = "the run journal could not be written, so the unit of work was undone: " +
                        (text_error_sql_.empty() ? "status " + std::to_string(stored) : text_error_sql_);
      storage_->AbortWork();
      return Fail(kIoError, why);
    }
  }
  journal_pending_.clear();
  journal_mark_ = 0;
  // progress_failed_ is set by a failed PutProgress inside the unit; the unit is then aborted and
  // the failure reported here.
  if (progress_failed_.empty()) return FromStorage(storage_->CommitWork());
  // The unit's records never go without their progress record.
  std::string why = "the progress record could not be written, so the unit of work was undone: " + progress_failed_;
  progress_failed_.clear();
  storage_->AbortWork();
  return Fail(kIoError, why);
}

int16_t RecmanComponentImpl::SetSendAhead(bool on) {
  if (storage_ != nullptr) storage_->SetSendAhead(on);
  return recman_status::kOk;
}

bool RecmanComponentImpl::WorkRefusedAhead() const { return storage_ != nullptr && storage_->RefusedAhead(); }

int16_t RecmanComponentImpl::ReadAheadEqual(std::string& position_block, int16_t key_number,
                                            const std::vector<std::string>& keys) {
  text_error_sql_.clear();
  int16_t refused = kOk;
  Handle* handle = FindHandleWithKey(position_block, key_number, &refused);
  if (handle == nullptr) return refused;
  // The values as Get Equal searches for them, each once.
  std::vector<std::string> values;
  values.reserve(keys.size());
  // Duplicates are removed only after SearchKey, so keys that differ only in padding or in the
  // case of case-insensitive segments are read once.
  for (const std::string& key : keys) values.push_back(SearchKey(handle->def.keys[key_number], key));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return FromStorage(handle->file->ReadAhead(key_number, values));
}

int16_t RecmanComponentImpl::AbortWork() {
  if (storage_ == nullptr) return recman_status::kOk;
  progress_failed_.clear();
  journal_pending_.clear();
  journal_mark_ = 0;
  return FromStorage(storage_->AbortWork());
}

bool RecmanComponentImpl::Journaled(const Handle* handle) const {
  // Temporary files and files outside the working data set (other archive number, partial name or
  // procedure) are never journaled; the installation schema is not compared.
  if (journal_run_.empty() || handle->spec.temporary) return false;
  const DataSetId working = WorkingDataSet();
  const DataSetId& own = handle->spec.data_set;
  return own.archive_number == working.archive_number && own.partial_name == working.partial_name &&
         own.procedure_code == working.procedure_code;
}

void RecmanComponentImpl::JournalBefore(Handle* handle, JournalEntry* entry) {
  entry->had_before = true;
  if (handle->has_image) {
    entry->before_ilin = handle->image_ilin;
    entry->before = handle->image;
    return;
  }
  // Reached before the run was named: read as stored, at the version the
  // write expects (the write is refused otherwise, and nothing is kept).
  StoredRecord stored;
  // When the read fails the entry keeps had_before set but gets no before bytes.
  if (handle->file->ReadAt(handle->position, &stored) == kOk) {
    entry->before_ilin = stored.ilin;
    entry->before = stored.record;
  }
}

void RecmanComponentImpl::Journal(JournalEntry entry) {
  journal_pending_.push_back(std::move(entry));
  // Outside a unit of work every entry is stored at once; the error text is restored so a journal
  // failure does not replace the text of the record call.
  if (storage_->InWork()) return;
  std::string saved_error = text_error_sql_;
  StoreJournal();
  journal_pending_.clear();
  text_error_sql_ = saved_error;
}

int16_t RecmanComponentImpl::StoreJournal() {
  if (journal_pending_.empty() || journal_run_.empty()) return kOk;
  // The pending entries are not needed after this: the unit commits with
  // this chunk or is undone whole.
  std::string chunk;
  // CoalesceJournal takes the pending entries by move, and the clear afterwards leaves the queue
  // empty whatever the move left.
  for (const JournalEntry& entry : CoalesceJournal(std::move(journal_pending_))) EncodeJournalEntry(entry, &chunk);
  journal_pending_.clear();
  return FromStorage(storage_->AppendJournal(WorkingDataSet(), journal_run_, chunk));
}

int16_t RecmanComponentImpl::SetJournalRun(const std::string& run) {
  text_error_sql_.clear();
  // The run can change freely outside a unit or before the unit's first journaled write, because
  // no queued entry belongs to the old run then.
  if (storage_ != nullptr && storage_->InWork() && !journal_pending_.empty()) {
    return Fail(kInvalidPositioning, "the journaled run cannot change inside a unit of work that wrote");
  }
  journal_run_ = run;
  return kOk;
}

int16_t RecmanComponentImpl::ReadJournal(const std::string& run, std::string& chunks) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != kOk) return status;
  return FromStorage(storage_->ReadJournal(WorkingDataSet(), run, &chunks));
}

int16_t RecmanComponentImpl::JournalRuns(std::string& runs) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != kOk) return status;
  std::vector<std::string> list;
  status = FromStorage(storage_->JournalRuns(WorkingDataSet(), &list));
  runs.clear();
  // One run per line, each followed by '\n'; an empty list gives an empty string, even when the
  // storage call failed.
  for (const std::string& run : list) runs += run + "\n";
  return status;
}

int16_t RecmanComponentImpl::DropJournal(const std::string& run) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != kOk) return status;
  return FromStorage(storage_->DropJournal(WorkingDataSet(), run));
}

int16_t RecmanComponentImpl::PutProgress(const std::string& name, const std::string& value) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != recman_status::kOk) return status;
  if (name.empty() || name.size() > kMaxProgressName) {
    status = Fail(kDataLength, "a progress record's name has 1 to 200 bytes");
  } else {
    status = FromStorage(storage_->PutProgress(WorkingDataSet(), name, value));
  }
  // Only the first failure inside a unit is kept; CommitWork then aborts the unit and reports it.
  if (status != kOk && storage_->InWork() && progress_failed_.empty()) {
    progress_failed_ = text_error_sql_.empty() ? "status " + std::to_string(status) : text_error_sql_;
  }
  return status;
}

int16_t RecmanComponentImpl::GetProgress(const std::string& name, std::string& value) {
  text_error_sql_.clear();
  int16_t status = EnsureReady();
  if (status != recman_status::kOk) return status;
  if (name.empty() || name.size() > kMaxProgressName) {
    return Fail(kDataLength, "a progress record's name has 1 to 200 bytes");
  }
  return FromStorage(storage_->GetProgress(WorkingDataSet(), name, &value));
}

int16_t RecmanComponentImpl::ListProgress(const std::string& prefix,
                                          std::vector<std::pair<std::string, std::string>>& entries) {
  text_error_sql_.clear();
  entries.clear();
  int16_t status = EnsureReady();
  if (status != recman_status::kOk) return status;
  // An empty prefix is allowed here and lists every progress record of the working data set.
  if (prefix.size() > kMaxProgressName) return Fail(kDataLength, "a progress record's name has 1 to 200 bytes");
  return FromStorage(storage_->ListProgress(WorkingDataSet(), prefix, &entries));
}

void RecmanComponentImpl::Dispose() {
  if (disposed_) return;
  // A unit still open was not finished by its caller (a program ending on a
  // fatal message, say): it is undone whole. Only the caller knows whether
  // what it wrote goes with everything that belongs to it (its progress
  // record among others), so nothing of it is committed here.
  if (storage_ != nullptr && storage_->InWork()) storage_->AbortWork();
  progress_failed_.clear();
  journal_pending_.clear();
  while (!handles_.empty()) CloseHandle(handles_.begin()->first);
  storage_.reset();
  catalogue_.reset();
  // After this every call that needs storage answers kNotInitialized, and Initialize refuses; a
  // second Dispose, from the destructor say, does nothing.
  disposed_ = true;
}

int16_t RecmanComponentImpl::UsePrivateSnapshot(const std::string& host_folder, bool* shared) {
  text_error_sql_.clear();
  if (disposed_ || !initialized_) return Fail(kNotInitialized, "the record manager is not initialized");
  if (!config_error_.empty()) return Fail(kNotInitialized, config_error_);
  // The choice goes into the backend when EnsureReady makes it, so once storage exists it can no
  // longer change.
  if (storage_ != nullptr || !handles_.empty()) {
    return Fail(kInvalidOperation, "a private snapshot must be chosen before the first file is opened");
  }
  if (host_folder.empty() || host_folder[0] != '/') {
    return Fail(kInvalidOperation, "a private snapshot needs a host folder");
  }
  snapshot_folder_ = host_folder;
  // PostgreSQL copies into the session's temporary tables (the folder stays
  // empty); SQLite's archives serve one workstation at a time.
  *shared = config_.backend == RecmanConfig::Backend::kPostgres;
  return kOk;
}

}  // namespace zefora::recman
