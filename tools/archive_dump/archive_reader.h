// ArchiveReader: the records of an installation's archives, read through the
// record-manager component registered in its prefix, as the program stores
// them. Used by zefora-archive, the demo's listing and the end-to-end tests.
// Read only: the files are opened read-only, and nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/recman_component.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/status.h"

namespace zefora {

// One stored record: its bytes and its record position in the file (the
// number the record manager gave it at insert, never reused).
struct ArchiveRecord {
  uint32_t position = 0;
  std::string bytes;
};

class ArchiveReader {
 public:
  ArchiveReader() = default;
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Creates the component registered in `prefix` and binds it to the
  // installation root and the procedure folder (host paths), with the
  // working archive number and the database name part the program uses
  // ("vqstudio" in the demo).
  Status Open(Env* env, const std::string& prefix, const std::string& root_host_folder,
              const std::string& procedure_host_folder, const std::string& archive_number = "001",
              const std::string& partial_name = "vqstudio");
  // The same with a component of the caller's (tests: one through which
  // another workstation writes between two reads), which the reader then
  // owns and binds as above.
  Status Open(Env* env, std::unique_ptr<RecmanComponent> component, const std::string& prefix,
              const std::string& root_host_folder, const std::string& procedure_host_folder,
              const std::string& archive_number = "001", const std::string& partial_name = "vqstudio");

  // Every record of `table`, in the order of key 1. A file never created
  // reads as empty; a table the catalogue does not name is NotFound.
  Status ReadRecords(int16_t table, std::vector<ArchiveRecord>* records);
  // The same, the bytes only.
  Status ReadTable(int16_t table, std::vector<std::string>* records);

  // The file index of `table` in the procedure's catalogue (TAB_CER.XML,
  // then TAB_IMP.XML); 0 when none names it.
  int16_t FileOf(int16_t table) const;

  // For the field-level views: the component (null until Open), the prefix
  // and the procedure folder (a host path) it was opened on.
  RecmanComponent* component() const { return component_.get(); }
  const std::string& prefix() const { return prefix_; }
  const std::string& procedure_folder() const { return procedure_folder_; }

 private:
  Env* env_ = nullptr;
  std::string prefix_;
  std::string procedure_folder_;
  std::unique_ptr<RecmanComponent> component_;
};

// The text of a record's bytes from 1-based `position`, `length` long, with
// NULs as blanks (CP1252); shorter when the record ends first.
std::string RecordField(const std::string& record, int position, int length);

}  // namespace zefora
