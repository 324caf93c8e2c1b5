// For tests only: the importers on a real archive. The demo procedure as the
// build compiles it (catalogue, vector tables, messages) on drive C of a
// temporary prefix, the record-manager library (embedded SQLite storage)
// registered and created as the run does, the record access, key formation,
// record locks, save and working buffers, and an ImportContext over them.
//
// The tests play the import run's part: they place a line in its input
// area, set KeyPadre and BufState, take the agent's lock where the run
// does, call the importer and read the archive back. Skipped when the
// record-manager library or the compiled demo procedure has not been built.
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
#include "archive/record_access.h"
#include "archive/record_access_state.h"
#include "archive/record_areas.h"
#include "archive/test_procedure.h"
#include "archive/vector_tables.h"
#include "archive/viru32.h"
#include "env/login_data.h"
#include "env/work_folders.h"
#include "import/agent_import.h"
#include "import/import_context.h"
#include "import/import_test_support.h"
#include "keys/cls_frm.h"
#include "keys/combo_value_check.h"
#include "keys/key_formation.h"
#include "keys/keys_services.h"
#include "keys/record_locks.h"
#include "keys/record_save.h"
#include "keys/working_buffers.h"
#include "platform/component_loader.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace zefora {

class ImportArchiveFixture : public ::testing::Test {
 protected:
  static constexpr const char* kLibrary = ZEFORA_BINARY_DIR "/components/recman/libzefora_recman.so";
  static constexpr const char* kDemoProc = ZEFORA_BINARY_DIR "/demo/proc";
  static constexpr int16_t kTables[] = {1, 4, 23, 26, 88, 801, 802, 803, 804};

  ImportArchiveFixture()
      : catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()),
        vectors_(proc_.host(), proc_.program_exit(), &current_),
        combo_(&catalogue_, proc_.messages(), nullptr),
        record_areas_(&set_, &catalogue_, &vectors_, &current_, proc_.messages()),
        keys_(&catalogue_, &record_areas_, &current_),
        paths_(proc_.host(), proc_.messages(), &login_, &folders_),
        component_(DbSqlComponentContext{proc_.host(), &login_, &folders_, &current_, &state_, &paths_, "IMP"}),
        access_(RecordAccessServices{proc_.host(), proc_.messages(), &catalogue_, &vectors_, &record_areas_,
                                     &current_, &folders_, &state_, &component_, &paths_}),
        services_{&catalogue_, &set_, &record_areas_, &current_, &access_, &keys_, &frm_, proc_.messages(),
                  proc_.program_exit()},
        locks_(services_),
        save_(services_, &locks_),
        buffers_(services_, &save_) {}

  void SetUp() override {
    FileInfo info;
    if (!Env::Default()->GetFileInfo(kLibrary, &info).ok()) {
      GTEST_SKIP() << "record-manager library not built: " << kLibrary;
    }
    std::vector<std::string> names;
    if (!Env::Default()->ListDir(kDemoProc, &names).ok() || names.empty()) {
      GTEST_SKIP() << "demo procedure not built: " << kDemoProc;
    }
    for (const std::string& name : names) {
      std::string contents;
      ASSERT_TRUE(Env::Default()->ReadFile(std::string(kDemoProc) + "/" + name, &contents).ok());
      proc_.Write(name, contents);
    }

    clock_.date = "20240131";
    clock_.time = "093005";
    host_ = *proc_.host();
    host_.env = &clock_;

    login_.UserNumber = 7;
    login_.ArchiveDrive = "C:";
    login_.UserAlias = "MROSSI";
    folders_ = WorkFolders::FromCurrentFolder("C:\\PROC");
    state_.POSBLK.set_messages(proc_.messages());
    state_.SysNumArc = "001";

    ASSERT_TRUE(catalogue_.LoadCatalogue("CER", TestProcedure::kProcFolder, TestProcedure::kDrive));
    ASSERT_TRUE(catalogue_.LoadCatalogue("IMP", TestProcedure::kProcFolder, TestProcedure::kDrive));
    ASSERT_TRUE(vectors_.LoadVectorTables("CER", TestProcedure::kDrive, TestProcedure::kProcFolder));
    ASSERT_TRUE(vectors_.LoadVectorTables("IMP", TestProcedure::kDrive, TestProcedure::kProcFolder));
    access_.CatalogueFilesResized(catalogue_.GetNumDesFile(), true);

    std::vector<AreaSet::AreaSpec> specs;
    for (int16_t table : kTables) specs.push_back({table, catalogue_.NrTabLen(table), vectors_.GetNumCampi(table)});
    ASSERT_TRUE(set_.Create(specs, &combo_));
    record_areas_.set_key_former(&keys_);
    record_areas_.SetNumBuffer(1);
    record_areas_.SetAreaOptions(true, true);
    keys_.set_record_access(&access_);
    access_.hooks().FormKey = [this](int16_t k) { return keys_.FormKey(k); };

    registry_ = std::make_unique<Registry>(proc_.host()->env, Registry::FileInPrefix(proc_.host()->drives->prefix()));
    ASSERT_TRUE(RegisterComponent(registry_.get(), kRecmanProgId, kLibrary).ok());
    proc_.host()->registry = registry_.get();
    host_.registry = registry_.get();
    ASSERT_TRUE(proc_.host()->drives->ToHostPath("C:\\", &root_).ok());
    component_.hooks().RootFolder = [this] { return root_; };
    component_.InitDbSqlComponent();
    ASSERT_TRUE(component_.exists()) << (proc_.boxes().empty() ? "" : proc_.boxes()[0].text);
    std::string proc_host;
    ASSERT_TRUE(proc_.host()->drives->ToHostPath("C:\\PROC", &proc_host).ok());
    component_.component()->SetPathProgramma(proc_host);

    ctx_.host = &host_;
    ctx_.areas = &set_;
    ctx_.record_areas = &record_areas_;
    ctx_.current = &current_;
    ctx_.catalogue = &catalogue_;
    ctx_.keys = &keys_;
    ctx_.access = &access_;
    ctx_.frm = &frm_;
    ctx_.buffers = &buffers_;
    ctx_.save = &save_;
    ctx_.messages = proc_.messages();
    ctx_.login = &login_;
    proc_.TakeBoxes();
  }

  void TearDown() override {
    if (component_.exists()) {
      access_.BtrCloseAll();
      component_.DisposeDbSqlComponent();
    }
  }

  ClsRs* Area(int16_t table) { return set_.Area(table); }
  void SetInput(int16_t table, const InputLine& line) { record_areas_.SetRecord(table, line.text()); }

  // ---- the import run's part ----

  // Finds the agent of `key` (17 characters) by key 3 and sets KeyPadre of
  // table 1 to its number; false when there is none.
  bool FindAgent(const std::string& key) {
    current_.TabCorrente = 1;
    std::string position, found;
    if (access_.BtrGetEqual(&position, 3, key, &found) != 0) return false;
    record_areas_.SetKeyPadre(1, keys_.FormKeyRoot());
    return true;
  }

  // A CU-ANA line for a new agent numbered `number`, as the run imports it.
  ImportResult ImportAgentLine(const InputLine& line, const std::string& number) {
    SetInput(801, line);
    record_areas_.SetKeyPadre(1, number);
    current_.TabCorrente = 1;
    int16_t lock = locks_.LockRecord(0, 0, "");
    ImportResult result = ImportResult::kNotSaved;
    if (lock == 4) {
      frm_.BufState(ClsFrm::kNewRecords);
      result = ImportNewAgent(ctx_);
    }
    current_.TabCorrente = 1;
    locks_.UnlockRecord(0, 0, "");
    return result;
  }

  // Reads the agent's status record into the table 88 area, as the run does
  // before an existing agent's lines; answers the not-found flag.
  int16_t ReadStatusRecord() {
    record_areas_.ClearArea(88);
    record_areas_.ClearBtrRecIdx(88);
    record_areas_.ResetAreaUpd(88);
    current_.TabCorrente = 88;
    int16_t not_found = 0;
    keys_.ReadByKey(1, &not_found);
    return not_found;
  }

  // The record of `table` with key 1 `key`, as stored (empty when absent).
  std::string StoredRecord(int16_t table, const std::string& key) {
    current_.TabCorrente = table;
    std::string position, found;
    if (access_.BtrGetEqual(&position, 1, key, &found) != 0) return "";
    return record_areas_.GetRecord(table);
  }

  static std::string Field(const std::string& record, int position, int length) {
    return record.size() < static_cast<size_t>(position - 1 + length) ? "" : record.substr(position - 1, length);
  }

  TestProcedure proc_;
  FixedClockEnv clock_;
  Host host_;
  CurrentTable current_;
  LoginData login_;
  WorkFolders folders_;
  RecordAccessState state_;
  Catalogue catalogue_;
  VectorTables vectors_;
  ComboCheck combo_;
  AreaSet set_;
  RecordAreas record_areas_;
  KeyFormation keys_;
  ArchivePaths paths_;
  DbSqlComponent component_;
  RecordAccess access_;
  ClsFrm frm_;
  KeysServices services_;
  RecordLocks locks_;
  RecordSave save_;
  WorkingBuffers buffers_;
  std::unique_ptr<Registry> registry_;
  std::string root_;
  ImportContext ctx_;
};

}  // namespace zefora
