/*
 * Binds a record-manager component to one installation and reads whole tables through it. The
 * component is either created through the prefix's registry or handed in by the caller. Open must
 * come first, because it stores the Env, the procedure folder and the component that FileOf and
 * ReadRecords use. FileOf turns a table number into a file index by reading the procedure's
 * catalogue XML. ReadRecords opens that file read-only, walks it from the first record to
 * end-of-file, keeps the rows of the asked table and closes the file again. ReadTable and
 * RecordField are small helpers over the bytes.
 */
#include "archive_dump/archive_reader.h"

#include <pugixml.hpp>

#include "platform/component_loader.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

// Open mode handed to MyBtrCall_OpenExt in ReadRecords.
constexpr int16_t kReadOnly = -2;
// Buffer sizes for each read call; length goes in as the data buffer's size and comes back as the
// record's length, which is what the bytes are cut to.
constexpr size_t kKeyBufferSize = 255;
constexpr size_t kDataBufferSize = 4096;


// The host path of the file `name` of `folder`, found without regard to case.
std::string FindFile(Env* env, const std::string& folder, const std::string& name) {
  // When the folder cannot be listed or no entry matches, the name is returned as given, so the
  // caller's load simply fails on it.
  std::vector<std::string> names;
  if (env->ListDir(folder, &names).ok()) {
    for (const std::string& n : names) {
      if (EqualsIgnoreCaseCp1252(n, name)) return folder + "/" + n;
    }
  }
  return folder + "/" + name;
}

}  // namespace

ArchiveReader::~ArchiveReader() {
  // The component is disposed before the unique_ptr deletes it, also when Open failed after taking
  // it.
  if (component_) component_->Dispose();
}

Status ArchiveReader::Open(Env* env, const std::string& prefix, const std::string& root_host_folder,
                           const std::string& procedure_host_folder, const std::string& archive_number,
                           const std::string& partial_name) {
  // The component is found through the registry of the prefix and created by its id; the untyped
  // object is then owned as a RecmanComponent.
  Registry registry(env, Registry::FileInPrefix(prefix));
  ComponentLoader loader(env, &registry);
  void* object = nullptr;
  Status s = loader.Create(kRecmanProgId, &object);
  if (!s.ok()) return s;
  return Open(env, std::unique_ptr<RecmanComponent>(static_cast<RecmanComponent*>(object)), prefix,
              root_host_folder, procedure_host_folder, archive_number, partial_name);
}

Status ArchiveReader::Open(Env* env, std::unique_ptr<RecmanComponent> component, const std::string& prefix,
                           const std::string& root_host_folder, const std::string& procedure_host_folder,
                           const std::string& archive_number, const std::string& partial_name) {
  // Stored before Initialize, so a failed Open still leaves the component owned and disposed by
  // the destructor.
  env_ = env;
  prefix_ = prefix;
  procedure_folder_ = procedure_host_folder;
  component_ = std::move(component);

  // Host paths: the component takes a path that begins with '/' as it is.
  if (!component_->Initialize(root_host_folder, "CER", "IMP")) {
    return Status::IoError("record manager: " + component_->TextERRORSQL());
  }
  // Name part, archive number and program path are set only after a successful Initialize.
  component_->SetPartialNameDB(partial_name);
  component_->SetSys_NumArc(archive_number);
  component_->SetPathProgramma(procedure_host_folder);
  return Status::Ok();
}

int16_t ArchiveReader::FileOf(int16_t table) const {
  // TAB_CER.XML is searched first and its match wins; a file that fails to load is skipped. Both
  // files are reloaded on every call.
  for (const char* name : {"TAB_CER.XML", "TAB_IMP.XML"}) {
    pugi::xml_document doc;
    if (!doc.load_file(FindFile(env_, procedure_folder_, name).c_str())) continue;
    for (pugi::xpath_node node : doc.select_nodes("//TAB")) {
      // pugixml's as_int gives 0 for a missing attribute, so a TAB without FILE reads the same as
      // an unknown table.
      if (node.node().attribute("ID").as_int() == table) {
        return static_cast<int16_t>(node.node().attribute("FILE").as_int());
      }
    }
  }
  return 0;
}

Status ArchiveReader::ReadRecords(int16_t table, std::vector<ArchiveRecord>* records) {
  records->clear();
  if (!component_) return Status::Invalid("the archive reader is not open");
  int16_t file = FileOf(table);
  if (file == 0) return Status::NotFound("no table " + std::to_string(table) + " in the catalogue");

  std::string block;
  int16_t status = component_->MyBtrCall_OpenExt(file, kReadOnly, block);
  // A file never created is an empty table, not an error.
  if (status == recman_status::kFileNotFound) return Status::Ok();
  if (status != recman_status::kOk) {
    return Status::IoError("open of file " + std::to_string(file) + ": status " + std::to_string(status) + " " +
                           component_->TextERRORSQL());
  }
  std::string data(kDataBufferSize, '\0');
  int32_t length = static_cast<int32_t>(data.size());
  std::string key(kKeyBufferSize, '\0');
  // Each record read is kept only when LastRecordIlin reports `table`, so rows of other tables
  // stored in the same file are passed over.
  status = component_->MyBtrCall_GetFirst(12, block, data, length, key, static_cast<int16_t>(key.size()), 0);
  while (status == recman_status::kOk) {
    if (component_->LastRecordIlin() == table) {
      records->push_back(ArchiveRecord{RecordPositionOf(block), data.substr(0, static_cast<size_t>(length))});
    }
    // The buffers and length are reset before every call, because the previous call shrank length
    // to the record it returned.
    data.assign(kDataBufferSize, '\0');
    length = static_cast<int32_t>(data.size());
    key.assign(kKeyBufferSize, '\0');
    status = component_->MyBtrCall_GetNext(6, block, data, length, key, static_cast<int16_t>(key.size()), 0);
  }
  std::string no_data, no_key;
  int32_t zero = 0;
  // The file is closed however the loop ended.
  component_->MyBtrCall_Close(1, block, no_data, zero, no_key, 0, 0);
  // Any status other than end-of-file is an error; the records read before it stay in *records.
  if (status != recman_status::kEndOfFile) {
    return Status::IoError("reading file " + std::to_string(file) + ": status " + std::to_string(status) + " " +
                           component_->TextERRORSQL());
  }
  return Status::Ok();
}

Status ArchiveReader::ReadTable(int16_t table, std::vector<std::string>* records) {
  std::vector<ArchiveRecord> stored;
  Status s = ReadRecords(table, &stored);
  // Filled even when the read failed, with the records read up to the failure.
  records->clear();
  for (ArchiveRecord& r : stored) records->push_back(std::move(r.bytes));
  return s;
}

std::string RecordField(const std::string& record, int position, int length) {
  // A position outside 1..size gives an empty text; substr clips the length at the record's end,
  // so "ABC" at position 2, length 5 gives "BC".
  if (position < 1 || static_cast<size_t>(position) > record.size()) return std::string();
  std::string text = record.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

}  // namespace zefora
