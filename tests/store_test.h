// StoreTest: an end-to-end test run once on each store. SetUpStore makes a
// demo installation whose archives are on the test's store: SQLite, or a
// database of its own on the test PostgreSQL server (skipped when none runs,
// see scripts/test-postgres.sh).
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "pg_test_database.h"

namespace zefora::e2e {

class StoreTest : public ::testing::TestWithParam<Store> {
 protected:
  // The installation, its PostgreSQL database named from `database_prefix`.
  // Call from SetUp; check IsSkipped() and HasFatalFailure() after it.
  void SetUpStore(const std::string& database_prefix) {
    if (GetParam() == Store::kPostgres && PgConnInfo() == nullptr) {
      GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set: no PostgreSQL server to test against "
                      "(start one with: source scripts/test-postgres.sh start)";
    }
    demo_ = std::make_unique<DemoInstallation>(/*samples=*/false);
    ASSERT_TRUE(demo_->installed());
    if (GetParam() == Store::kPostgres) {
      pg_ = std::make_unique<PgTestDatabase>(database_prefix);
      ASSERT_TRUE(pg_->ok()) << "cannot create a database on " << PgConnInfo();
      WriteHostFile(demo_->DriveC(std::string(demo::kInstallRootName) + "/RecMan.ini"),
                    PostgresRecManIni(pg_->name()));
    }
  }

  std::unique_ptr<DemoInstallation> demo_;
  std::unique_ptr<PgTestDatabase> pg_;
};

}  // namespace zefora::e2e
