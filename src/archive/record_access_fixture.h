// RecordAccessFixture: for tests only. A small procedure (catalogue, vector
// tables, areas) on drive C of a temporary prefix, with the record access
// wired to a FakeRecmanComponent.
//
// Files (FIL_CER):
//   1 AGENTI.DAT  ARC, RECLEN 40: key 1 = pos 2 len 4; key 2 = pos 6 len 5
//                 (ATTR 32) + pos 11 len 3; key 3 = pos 14 len 2 (TYPE 1)
//   2 ABCxx.DAT   TMP, RECLEN 30: key 1 = pos 1 len 6
//   4 VAR.DAT     ARC, RECLEN 60: key 1 = pos 2 len 4
//   8 EXCL.DAT    ARC, RECLEN 10, OPEN -4: key 1 = pos 1 len 2
// Tables (TAB_CER): 1 on file 1 (LEN 40), 4 on file 2 (LEN 30), 7 on file 4
// (LEN 50, TXT "Y"), 9 on file 8 (LEN 10).
// Fields of table 1 (VET_/ILI_), one after the other: text 1, 4, 5, 3;
// integer 2; long 4; date 8 (type 111); text 13 (type 2). Table 4: text 6,
// then a field of type 3, which no record write expects.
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
#include "archive/fake_recman_component.h"
#include "archive/record_access.h"
#include "archive/record_access_state.h"
#include "archive/record_areas.h"
#include "archive/test_procedure.h"
#include "archive/vector_tables.h"
#include "env/login_data.h"
#include "env/work_folders.h"
#include "platform/env.h"

namespace zefora {

// An Env whose process number is fixed.
class FixedPidEnv : public EnvWrapper {
 public:
  FixedPidEnv(Env* target, int pid) : EnvWrapper(target), pid_(pid) {}
  int ProcessId() override { return pid_; }

 private:
  int pid_;
};

class RecordAccessFixture : public ::testing::Test {
 protected:
  using P = TestProcedure;
  static constexpr int kPid = 4242;

  RecordAccessFixture()
      : env_(Env::Default(), kPid),
        catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()),
        vectors_(proc_.host(), proc_.program_exit(), &current_),
        areas_(&set_, &catalogue_, &vectors_, &current_, proc_.messages(), nullptr),
        paths_(proc_.host(), proc_.messages(), &login_, &folders_),
        component_(DbSqlComponentContext{proc_.host(), &login_, &folders_, &current_, &state_, &paths_, "IMP"}),
        access_(RecordAccessServices{proc_.host(), proc_.messages(), &catalogue_, &vectors_, &areas_, &current_,
                                     &folders_, &state_, &component_, &paths_}) {
    proc_.host()->env = &env_;
    state_.POSBLK.set_messages(proc_.messages());
    login_.UserNumber = 7;
    login_.ArchiveDrive = "C:";
    folders_ = WorkFolders::FromCurrentFolder("C:\\PROC");
    WriteProcedure(&proc_);
    EXPECT_TRUE(catalogue_.LoadCatalogue("CER", P::kProcFolder, P::kDrive));
    EXPECT_TRUE(vectors_.LoadVectorTables("CER", P::kDrive, P::kProcFolder));
    const AreaSet::AreaSpec specs[] = {{1, 40, 8}, {4, 30, 2}, {7, 50, 0}, {9, 10, 0}};
    EXPECT_TRUE(set_.Create(specs, nullptr));
    areas_.SetNumBuffer(1);
    access_.CatalogueFilesResized(catalogue_.GetNumDesFile(), true);
    state_.SysNumArc = "001";
    current_.TabCorrente = 1;
    auto fake = std::make_unique<FakeRecmanComponent>();
    fake_ = fake.get();
    component_.SetComponent(std::move(fake));
    proc_.TakeBoxes();
  }

  // Writes the procedure's catalogue, vector tables and messages.
  static void WriteProcedure(TestProcedure* proc) {
    proc->Write("MESSAGGI.XML",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Messaggi>\r\n"
                "<Messaggio Id=\"90004\" Btns=\"48\">90004 %1</Messaggio>\r\n"
                "<Messaggio Id=\"90016\" Btns=\"48\">90016 %1 %2 %3</Messaggio>\r\n"
                "<Messaggio Id=\"90042\" Btns=\"48\">90042 %1 %2</Messaggio>\r\n"
                "<Messaggio Id=\"90055\" Btns=\"48\">90055</Messaggio>\r\n"
                "<Messaggio Id=\"95205\" Btns=\"48\">95205 %1|%2</Messaggio>\r\n"
                "<Messaggio Id=\"95256\" Btns=\"48\">95256</Messaggio>\r\n"
                "</Messaggi>\r\n");
    proc->Write("FIL_CER.XML",
                P::Document("F", P::FilFile("001", 40, "AGENTI.DAT") + P::FilFile("002", 30, "ABCxx.DAT", {{"PATH", "TMP"}}) +
                                     P::FilFile("004", 60, "VAR.DAT") +
                                     P::FilFile("008", 10, "EXCL.DAT", {{"OPEN", "-4"}})));
    proc->Write("IND_CER.XML",
                P::Document("I", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4)) +
                                                       P::Key("02", P::Seg("01", 6, 5, 32) + P::Seg("02", 11, 3)) +
                                                       P::Key("03", P::Seg("01", 14, 2, 0, 1))) +
                                     P::IndFile("002", P::Key("01", P::Seg("01", 1, 6))) +
                                     P::IndFile("004", P::Key("01", P::Seg("01", 2, 4))) +
                                     P::IndFile("008", P::Key("01", P::Seg("01", 1, 2)))));
    proc->Write("TAB_CER.XML", P::Document("T", P::Tab(1, 1, 40) + P::Tab(4, 2, 30) +
                                                    P::Tab(7, 4, 50, "0", 0, {{"TXT", "Y"}}) + P::Tab(9, 8, 10)));
    proc->Write("VET_CER.TAB", P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(1, 1, 1, 0, 0) +
                                   P::VetRecord(2, 1, 4, 0, 2) + P::VetRecord(3, 1, 5, 0, 10) +
                                   P::VetRecord(4, 1, 3, 0, 20) + P::VetRecord(5, 6, 2, 0, 26) +
                                   P::VetRecord(6, 9, 4, 0, 30) + P::VetRecord(7, 111, 8, 0, 38) +
                                   P::VetRecord(8, 2, 13, 0, 54) + P::VetRecord(1, 1, 6, 0, 0) +
                                   P::VetRecord(2, 3, 24, 0, 12));
    proc->Write("ILI_CER.TAB", P::IliFile({{1, {1, 8}}, {4, {9, 2}}}));
  }

  // The record manager's calls other than opening and creating.
  std::vector<FakeRecmanComponent::Call> RecordCalls() const {
    std::vector<FakeRecmanComponent::Call> out;
    for (const auto& c : fake_->calls) {
      if (c.method != "OpenExt" && c.method != "CreateExt") out.push_back(c);
    }
    return out;
  }
  // Host path of a Windows path on drive C.
  std::string HostPath(const std::string& windows_path) {
    std::string host;
    EXPECT_TRUE(proc_.host()->drives->ToHostPath(windows_path, &host).ok()) << windows_path;
    return host;
  }

  TestProcedure proc_;
  FixedPidEnv env_;
  CurrentTable current_;
  LoginData login_;
  WorkFolders folders_;
  RecordAccessState state_;
  Catalogue catalogue_;
  VectorTables vectors_;
  AreaSet set_;
  RecordAreas areas_;
  ArchivePaths paths_;
  DbSqlComponent component_;
  RecordAccess access_;
  FakeRecmanComponent* fake_ = nullptr;
};

}  // namespace zefora
