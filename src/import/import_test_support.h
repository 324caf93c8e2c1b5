// For tests only: the demo procedure's catalogue (CER and IMP) loaded on a
// temporary drive C, the areas of the tables that the importers read and
// write (options on, as the run sets them), the combo check, key formation
// and an ImportContext over them, with a clock that tests can set.
//
// The record access, save and buffer preparation are not part of this
// fixture; tests of whole importers add them.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/record_areas.h"
#include "archive/test_procedure.h"
#include "archive/viru32.h"
#include "env/cls_accesso_ado.h"
#include "env/login_data.h"
#include "env/odbc_connection.h"
#include "import/import_context.h"
#include "keys/cls_frm.h"
#include "keys/combo_value_check.h"
#include "keys/key_formation.h"
#include "platform/env.h"

namespace zefora {

// A clock that answers what the test sets.
class FixedClockEnv : public EnvWrapper {
 public:
  FixedClockEnv() : EnvWrapper(Env::Default()) {}
  void LocalDateTime(std::string* d, std::string* t) override {
    *d = date;
    *t = time;
  }
  std::string date = "20240131";
  std::string time = "093005";
};

// An input line of `length` blanks, filled column by column.
class InputLine {
 public:
  explicit InputLine(int length) : text_(static_cast<size_t>(length), ' ') {}
  // Writes `value` from 1-based column `column`.
  InputLine& Put(int column, const std::string& value) {
    text_.replace(static_cast<size_t>(column - 1), value.size(), value);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class ImportFixture : public ::testing::Test {
 protected:
  // Tables with an area in these tests.
  static constexpr int16_t kTables[] = {1, 4, 23, 26, 88, 801, 802, 803, 804};

  ImportFixture()
      : catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()),
        combo_(&catalogue_, proc_.messages(), nullptr),
        record_areas_(&areas_, &catalogue_, nullptr, &current_, proc_.messages()),
        keys_(&catalogue_, &record_areas_, &current_) {
    for (const char* name : {"FIL_CER.XML", "IND_CER.XML", "TAB_CER.XML", "CMB_CER.XML", "FIL_IMP.XML",
                             "IND_IMP.XML", "TAB_IMP.XML", "CMB_IMP.XML", "MESSAGGI.XML"}) {
      proc_.Write(name, ReadSource(std::string("demo/procedure/") + name));
    }
    EXPECT_TRUE(catalogue_.LoadCatalogue("CER", TestProcedure::kProcFolder, TestProcedure::kDrive));
    EXPECT_TRUE(catalogue_.LoadCatalogue("IMP", TestProcedure::kProcFolder, TestProcedure::kDrive));

    std::vector<AreaSet::AreaSpec> specs;
    for (int16_t table : kTables) specs.push_back({table, catalogue_.NrTabLen(table), 0});
    EXPECT_TRUE(areas_.Create(specs, &combo_));
    record_areas_.set_key_former(&keys_);
    record_areas_.SetAreaOptions(true, true);

    host_ = *proc_.host();
    host_.env = &clock_;
    login_.UserAlias = "MROSSI";

    ctx_.host = &host_;
    ctx_.areas = &areas_;
    ctx_.record_areas = &record_areas_;
    ctx_.current = &current_;
    ctx_.catalogue = &catalogue_;
    ctx_.keys = &keys_;
    ctx_.frm = &frm_;
    ctx_.messages = proc_.messages();
    ctx_.login = &login_;
  }

  static std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(ZEFORA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A reference database (SQLite, C:\NARO-STD\Rif.sqlite, named by
  // C:\NARO-STD\ServerConfig.ini) with the three reference tables and
  // `rows` (SQL statements) in them; the context's SQL access then uses it.
  void EnableReferenceDatabase(const std::vector<std::string>& rows) {
    std::string host_dir;
    ASSERT_TRUE(proc_.host()->drives->ToHostPath("C:\\NARO-STD", &host_dir).ok());
    ASSERT_TRUE(proc_.host()->env->CreateDir(host_dir).ok());
    ASSERT_TRUE(proc_.host()->env
                    ->WriteFileAtomic(host_dir + "/ServerConfig.ini",
                                      "[ORVOSTUDIO]\r\nTipoSql=SQLITE\r\nMachineName=C:\\NARO-STD\\Rif.sqlite\r\n")
                    .ok());
    OdbcConnection db;
    SqlError error;
    ASSERT_TRUE(db.Open("DRIVER={SQLite3};Database=" + host_dir + "/Rif.sqlite", &error)) << error.description;
    std::vector<std::string> statements = {
        "CREATE TABLE T149Nazioni (PK_CodiceNaz VARCHAR(3) PRIMARY KEY, T149_Descrizione VARCHAR(40))",
        "CREATE TABLE T248CodiciSediInps (PK_CodiceSede VARCHAR(4) PRIMARY KEY, T248_DescrizioneSede VARCHAR(40))",
        "CREATE TABLE T185SediINAIL (PK_CodiceSede VARCHAR(5) PRIMARY KEY, T185_Nome VARCHAR(40))"};
    statements.insert(statements.end(), rows.begin(), rows.end());
    for (const std::string& statement : statements) {
      RecordSet ignored;
      ASSERT_TRUE(db.Execute(statement, {}, &ignored, &error)) << statement << ": " << error.description;
    }
    db.Close();

    sql_context_.host = proc_.host();
    sql_context_.messages = proc_.messages();
    sql_context_.GetProgram = [](int32_t key, int32_t) {
      UmProgram p;
      p.name = "Tabelle " + std::to_string(key);
      p.ArchiveDrive = "C:";
      p.CompletePath = "\\NARO-STD\\2023";
      return p;
    };
    run_sql_ = std::make_unique<ClsAccessoAdo>(&sql_context_);
    run_sql_->SetApplication(37, 0);
    ctx_.sql = run_sql_.get();
    ctx_.sql_context = &sql_context_;
  }

  ClsRs* Area(int16_t table) { return areas_.Area(table); }

  // Puts a line into an input area.
  void SetInput(int16_t table, const InputLine& line) { record_areas_.SetRecord(table, line.text()); }

  // A new record in the area of `table` (the key parts as they stand).
  void NewRecord(int16_t table) {
    record_areas_.ClearArea(table);
    record_areas_.PrepareNewRecord(table);
    record_areas_.ResetAreaUpd(table);
  }

  // The stored bytes of a field (1-based position) as they stand.
  std::string Bytes(int16_t table, int position, int length) {
    return std::string(Area(table)->Buffer().substr(static_cast<size_t>(position - 1), static_cast<size_t>(length)));
  }
  // The field read as text, NULs as blanks, case as stored.
  std::string Stored(int16_t table, int position, int length) {
    std::string s = Bytes(table, position, length);
    for (char& c : s) {
      if (c == '\0') c = ' ';
    }
    return s;
  }
  int16_t StoredInteger(int16_t table, int position) { return CVI(Bytes(table, position, 2)); }
  double StoredDouble(int16_t table, int position) { return CVD(Bytes(table, position, 8)); }

  TestProcedure proc_;
  Catalogue catalogue_;
  ComboCheck combo_;
  AreaSet areas_;
  CurrentTable current_;
  RecordAreas record_areas_;
  KeyFormation keys_;
  ClsFrm frm_;
  FixedClockEnv clock_;
  Host host_;
  LoginData login_;
  SqlAccessContext sql_context_;
  std::unique_ptr<ClsAccessoAdo> run_sql_;
  ImportContext ctx_;
};

}  // namespace zefora
