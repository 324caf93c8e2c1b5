// PgPipeline against a PostgreSQL server: each statement's answer lands at
// its own index, a failure stops the rest of its segment only, and the
// connection is usable as usual afterwards.

#include "pg_pipeline.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <string>

#include "recman_test_support.h"

namespace zefora::recman::testing {
namespace {

// Gives the first column of a one-row result as raw bytes, taken by length because the pipeline
// asks for binary results. Gives "-" when the result is null or has any other row count, so a
// missing or skipped answer fails the comparison instead of reading past the rows.
std::string Text(PGresult* result) {
  return result != nullptr && PQntuples(result) == 1
             ? std::string(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0))
             : "-";
}

// The first segment holds four statements, and the division fails third. The Sync ends that
// segment, so the fourth statement is aborted while the fifth runs in the segment Run closes.
TEST(PgPipelineTest, AFailureStopsItsSegmentOnly) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << kNoPostgres;
  PGconn* conn = PQconnectdb(PgConnInfo());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  // AddPrepared only names a statement, so "echo" must be prepared on the connection before the
  // pipeline is run. The result is cleared before the assertion so it is not leaked when the
  // assertion fails.
  PGresult* prepared = PQprepare(conn, "echo", "SELECT $1::text", 1, nullptr);
  ExecStatusType prepare_status = PQresultStatus(prepared);
  PQclear(prepared);
  ASSERT_EQ(prepare_status, PGRES_COMMAND_OK) << PQerrorMessage(conn);
  {
    // The inner scope destroys the pipeline, clearing every result it kept, before the connection
    // is checked and finished.
    PgPipeline pipeline(conn);
    size_t first = pipeline.AddText("SELECT 'one'::text");
    size_t echo = pipeline.AddPrepared("echo", {"two"});
    size_t failed = pipeline.AddText("SELECT 1 / 0");
    size_t skipped = pipeline.AddPrepared("echo", {"never"});
    pipeline.Sync();
    size_t after = pipeline.AddPrepared("echo", {"three"});
    ASSERT_TRUE(pipeline.Run()) << pipeline.error();

    EXPECT_TRUE(pipeline.Succeeded(first));
    EXPECT_EQ(Text(pipeline.result(first)), "one");
    EXPECT_EQ(Text(pipeline.result(echo)), "two");
    EXPECT_FALSE(pipeline.Succeeded(failed));
    EXPECT_FALSE(pipeline.Skipped(failed));
    // The failed statement keeps its own error, the SQLSTATE the server gives for dividing by
    // zero, rather than the aborted status its successor gets.
    EXPECT_STREQ(PQresultErrorField(pipeline.result(failed), PG_DIAG_SQLSTATE), "22012");
    EXPECT_TRUE(pipeline.Skipped(skipped));
    EXPECT_TRUE(pipeline.Succeeded(after)) << "the next segment runs";
    EXPECT_EQ(Text(pipeline.result(after)), "three");
  }
  // Run left pipeline mode on success, so plain PQexec works again on the same connection.
  EXPECT_EQ(PQpipelineStatus(conn), PQ_PIPELINE_OFF);
  PGresult* plain = PQexec(conn, "SELECT 'plain'");
  EXPECT_EQ(PQresultStatus(plain), PGRES_TUPLES_OK) << "usable without a pipeline afterwards";
  PQclear(plain);
  PQfinish(conn);
}

}  // namespace
}  // namespace zefora::recman::testing
