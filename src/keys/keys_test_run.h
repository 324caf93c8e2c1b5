// For tests only: the in-memory part of a run on one of the key test
// procedures: the procedure folder on drive C of a temporary prefix, its
// catalogue, an area for every table of the catalogue, and key formation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/record_areas.h"
#include "archive/test_procedure.h"
#include "archive/vector_tables.h"
#include "keys/key_formation.h"
#include "keys/keys_test_procedures.h"

namespace zefora::keys_testing {

class KeysTestRun {
 public:
  explicit KeysTestRun(const KeyProcedure& procedure, ComboValueCheck* combo = nullptr)
      : catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()),
        vectors_(proc_.host(), proc_.program_exit(), &current_),
        areas_(&set_, &catalogue_, &vectors_, &current_, proc_.messages()),
        keys_(&catalogue_, &areas_, &current_) {
    areas_.set_key_former(&keys_);
    for (const auto& [name, contents] : procedure.files) proc_.Write(name, contents);
    proc_.Write("MESSAGGI.XML", TestMessages());
    loaded_ = catalogue_.LoadCatalogue("CER", TestProcedure::kProcFolder, TestProcedure::kDrive);
    EXPECT_TRUE(loaded_) << procedure.name;
    EXPECT_TRUE(set_.Create(AreaSpecsOf(catalogue_), combo));
    areas_.SetNumBuffer(1);
    proc_.TakeBoxes();
  }

  TestProcedure& proc() { return proc_; }
  Catalogue& catalogue() { return catalogue_; }
  CurrentTable& current() { return current_; }
  AreaSet& set() { return set_; }
  RecordAreas& areas() { return areas_; }
  KeyFormation& keys() { return keys_; }
  VectorTables& vectors() { return vectors_; }

 private:
  TestProcedure proc_;
  CurrentTable current_;
  Catalogue catalogue_;
  VectorTables vectors_;
  AreaSet set_;
  RecordAreas areas_;
  KeyFormation keys_;
  bool loaded_ = false;
};

}  // namespace zefora::keys_testing
