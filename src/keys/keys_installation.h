// For tests only: a whole run of the keys layer over a real installation
// (env/test_installation.h: drive C, user store, registry) with the real
// record-manager component (embedded SQLite) and the real lock files, on one
// of the key test procedures, whose catalogue is written into the procedure
// folder C:\NARO-STD\2023\CU-2023.
//
// The components must have been built (components/recman, components/usermgmt
// and zefora-users); otherwise `skip_reason` says what is missing and the
// test skips. A RecMan.ini text, when given, is written into the installation
// root first (archives on a PostgreSQL server, say); vector tables among the
// procedure's files (VET_CER.TAB, ILI_CER.TAB) are loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_paths.h"
#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/db_sql_component.h"
#include "archive/recman_component.h"
#include "archive/record_access.h"
#include "archive/record_access_state.h"
#include "archive/record_areas.h"
#include "archive/vector_tables.h"
#include "env/lock_files.h"
#include "env/messages.h"
#include "env/test_installation.h"
#include "env/user_management.h"
#include "env/work_folders.h"
#include "keys/cls_frm.h"
#include "keys/key_formation.h"
#include "keys/keys_test_procedures.h"
#include "keys/lock_wiring.h"
#include "keys/record_locks.h"
#include "keys/record_save.h"
#include "keys/search_fields_wiring.h"
#include "keys/working_buffers.h"
#include "platform/component_loader.h"

namespace zefora::keys_testing {

inline constexpr char kRecmanLibrary[] = ZEFORA_BINARY_DIR "/components/recman/libzefora_recman.so";
inline constexpr char kProcFolder[] = "\\NARO-STD\\2023\\CU-2023";
inline constexpr char kProcRelative[] = "NARO-STD/2023/CU-2023";
inline constexpr char kLockFolderRelative[] = "NARO-STD/Utenti/Lock";

// What the installation needs that the build makes; empty when all is there.
inline std::string MissingComponents() {
  for (const std::string& path :
       {std::string(kRecmanLibrary), std::string(ZEFORA_BINARY_DIR) + "/components/usermgmt/libzefora_usermgmt.so",
        std::string(ZEFORA_BINARY_DIR) + "/components/usermgmt/zefora-users"}) {
    FileInfo info;
    if (!Env::Default()->GetFileInfo(path, &info).ok()) return "not built: " + path;
  }
  return std::string();
}

class KeysInstallation {
 public:
  explicit KeysInstallation(const KeyProcedure& procedure, const std::string& recman_ini = "")
      : messages(&inst.host, &inst.program_exit),
        catalogue(&inst.host, &messages, &inst.program_exit),
        vectors(&inst.host, &inst.program_exit, &current),
        areas(&set, &catalogue, &vectors, &current, &messages),
        keys(&catalogue, &areas, &current),
        paths(&inst.host, &messages, &inst.login, &folders),
        component(DbSqlComponentContext{&inst.host, &inst.login, &folders, &current, &state, &paths, "IMP"}),
        access(RecordAccessServices{&inst.host, &messages, &catalogue, &vectors, &areas, &current, &folders, &state,
                                    &component, &paths}),
        um(&inst.host, &inst.login, &inst.program_exit),
        lock_files(&um),
        locks(Services()),
        save(Services(), &locks),
        buffers(Services(), &save) {
    skip_reason = MissingComponents();
    if (!skip_reason.empty()) return;
    if (!inst.ok) {
      skip_reason = "the test installation could not be made";
      return;
    }
    if (!recman_ini.empty()) inst.Write("NARO-STD/RecMan.ini", recman_ini);
    Build(procedure);
  }

  ~KeysInstallation() {
    if (component.exists()) {
      access.BtrCloseAll();
      component.DisposeDbSqlComponent();
    }
  }

  KeysServices Services() {
    return KeysServices{&catalogue, &set, &areas, &current, &access, &keys, &frm, &messages, &inst.program_exit};
  }

  // Texts of the boxes shown since the last call.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts = inst.BoxTexts();
    inst.boxes.shown.clear();
    return texts;
  }

  // Names of the lock files in the shared lock folder.
  std::vector<std::string> LockFileNames() {
    std::vector<std::string> names;
    std::vector<std::string> entries;
    if (inst.env.ListDir(inst.C(kLockFolderRelative), &entries).ok()) {
      for (const std::string& e : entries) {
        if (e.size() > 4 && e.substr(e.size() - 4) == ".ope") names.push_back(e);
      }
    }
    return names;
  }

  // A second record manager on the same archives, as another program on
  // another workstation would have (a separate connection and process id).
  std::unique_ptr<RecmanComponent> OtherRecordManager(int32_t process_id) {
    void* object = nullptr;
    if (!ComponentLoader(&inst.env, &inst.registry).Create(kRecmanProgId, &object).ok()) return nullptr;
    std::unique_ptr<RecmanComponent> other(static_cast<RecmanComponent*>(object));
    RecmanComponent* mine = component.component();
    other->SetPartialNameDB(mine->PartialNameDB());
    other->SetSys_NumArc(mine->Sys_NumArc());
    other->SetSys_UserNumber(2);
    other->SetSys_ProcessId(process_id);
    other->SetPathProgramma(mine->PathProgramma());
    other->Initialize(inst.C("NARO-STD"), "CER", "IMP");
    return other;
  }

  // A record as another workstation holds it: its own record manager
  // (OtherRecordManager), the table's file opened and the record whose key 1
  // is `key` read, so that the test can rewrite or delete it as that
  // workstation would. `opened` and `read` are the answers of the open and
  // of the read; the record manager is let go when the object goes.
  struct OtherWorkstationRecord {
    std::unique_ptr<RecmanComponent> manager;
    std::string block, data, key1;
    int32_t length = 0;
    int16_t opened = -1;
    int16_t read = -1;

    int16_t Update() { return manager->MyBtrCall_Update(3, block, data, length, key1, KeyLength(), 0); }
    int16_t Delete() { return manager->MyBtrCall_Delete(4, block, data, length, key1, KeyLength(), 0); }
    std::string Record() const { return data.substr(0, static_cast<size_t>(length)); }
    int16_t KeyLength() const { return static_cast<int16_t>(key1.size()); }
    ~OtherWorkstationRecord() {
      if (manager != nullptr) manager->Dispose();
    }
  };
  std::unique_ptr<OtherWorkstationRecord> ReadAsOtherWorkstation(int16_t table, const std::string& key) {
    auto other = std::make_unique<OtherWorkstationRecord>();
    other->manager = OtherRecordManager(4343);
    if (other->manager == nullptr) return other;
    const int16_t file = FileOf(table);
    other->block.assign(kRecmanPositionBlockSize, ' ');
    other->opened = other->manager->MyBtrCall_OpenExt(file, 0, other->block);
    if (other->opened != 0) return other;
    other->data.assign(static_cast<size_t>(catalogue.data().g_aDesFile[static_cast<size_t>(file)].RECLEN), '\0');
    other->length = static_cast<int32_t>(other->data.size());
    other->key1 = key;
    other->key1.resize(static_cast<size_t>(Key1Length(table)), '\0');
    other->read = other->manager->MyBtrCall_GetEqual(5, other->block, other->data, other->length, other->key1,
                                                     other->KeyLength(), 0);
    return other;
  }

  // Key 1 length and file index of a table, for calls of another program.
  int16_t FileOf(int16_t table) { return catalogue.NrTabIdx(table); }
  int16_t Key1Length(int16_t table) {
    int key = catalogue.FindDesKey(FormatWithZeros(FileOf(table), 3) + "0100");
    return key == 0 ? 0 : catalogue.data().g_aDesKey[static_cast<size_t>(key)].LenKey;
  }

  std::string skip_reason;
  TestInstallation inst;
  MessageService messages;
  CurrentTable current;
  WorkFolders folders;
  RecordAccessState state;
  Catalogue catalogue;
  VectorTables vectors;
  AreaSet set;
  RecordAreas areas;
  KeyFormation keys;
  ArchivePaths paths;
  DbSqlComponent component;
  RecordAccess access;
  UserManagement um;
  LockFiles lock_files;
  ClsFrm frm;
  RecordLocks locks;
  RecordSave save;
  WorkingBuffers buffers;

 private:
  void Build(const KeyProcedure& procedure) {
    const std::string proc = std::string(kProcRelative) + "/";
    for (const auto& [name, contents] : procedure.files) inst.Write(proc + name, contents);
    inst.Write(proc + "MESSAGGI.XML", TestMessages());
    if (!catalogue.LoadCatalogue("CER", kProcFolder, "C:")) {
      skip_reason = "the catalogue did not load";
      return;
    }
    if (procedure.files.count("VET_CER.TAB") != 0 && !vectors.LoadVectorTables("CER", "C:", kProcFolder)) {
      skip_reason = "the vector tables did not load";
      return;
    }
    EXPECT_TRUE(set.Create(AreaSpecsOf(catalogue), nullptr));
    areas.SetNumBuffer(1);
    areas.set_key_former(&keys);
    keys.set_record_access(&access);

    folders = WorkFolders::FromCurrentFolder(std::string("C:") + kProcFolder);
    state.POSBLK.set_messages(&messages);
    access.CatalogueFilesResized(catalogue.GetNumDesFile(), true);
    state.SysNumArc = "001";

    inst.login.UserNumber = 1;
    um.LoginUser(46, 1, false);
    if (!um.UserLoggedIn()) {
      skip_reason = "the user did not log in";
      return;
    }
    if (!RegisterComponent(&inst.registry, kRecmanProgId, kRecmanLibrary).ok()) {
      skip_reason = "the record manager could not be registered";
      return;
    }
    component.hooks().RootFolder = [this] { return inst.C("NARO-STD"); };
    component.InitDbSqlComponent();
    if (!component.exists()) {
      skip_reason = "the record manager could not be created";
      return;
    }
    // The component resolves Windows paths through the default prefix:
    // give it the procedure folder as a host path.
    component.component()->SetPathProgramma(inst.C(kProcRelative));
    ConnectRecordLocks(&access, &keys, &lock_files, &catalogue, &current);
    ConnectSearchFields(&access, &set);
    TakeBoxes();
  }
};

}  // namespace zefora::keys_testing
