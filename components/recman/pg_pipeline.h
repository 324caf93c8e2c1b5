// PgPipeline: statements sent to a PostgreSQL server together and answered
// in one round trip (libpq pipeline mode).
//
// Statements are queued with AddText (a statement without parameters, such
// as SAVEPOINT) and AddPrepared (a statement prepared beforehand on the
// connection, binary parameters and results), and cut into segments by
// Sync. Run sends everything, then reads every answer. Within a segment the
// server stops at the first statement that fails: the statements after it
// in the segment are not run (their result status is PGRES_PIPELINE_ABORTED);
// the next segment runs regardless. Outside an explicit transaction a
// segment is one implicit transaction.
//
// The object owns the results it read; they live until it is destroyed.
#pragma once

#include <string>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace zefora::recman {

class PgPipeline {
 public:
  explicit PgPipeline(PGconn* conn) : conn_(conn) {}
  ~PgPipeline();
  PgPipeline(const PgPipeline&) = delete;
  PgPipeline& operator=(const PgPipeline&) = delete;

  // Each answers the index of the statement's result.
  size_t AddText(std::string sql);
  size_t AddPrepared(std::string name, std::vector<std::string> params);
  // Ends the current segment.
  void Sync();

  // Sends the queue (closing the last segment) and reads the answers. False
  // when the connection failed on the way: results not read stay null, and
  // the caller must treat the connection as lost. On true every statement
  // has a result.
  bool Run();

  // The statement's result (null when it was never read); kept by the
  // pipeline unless taken.
  PGresult* result(size_t index) const { return results_[index]; }
  PGresult* Take(size_t index);
  // Whether the statement ran and answered without an error.
  bool Succeeded(size_t index) const;
  // Whether the statement was skipped because an earlier one of its
  // segment failed.
  bool Skipped(size_t index) const;

  // How many statements are queued (segment ends not counted).
  size_t statements() const { return results_.size(); }

  // The libpq error text of a failed Run.
  const std::string& error() const { return error_; }

 private:
  struct Step {
    bool sync = false;      // a segment's end, not a statement
    bool prepared = false;  // name is a prepared statement's, else sql text
    std::string text;
    std::vector<std::string> params;
  };

  bool Send();
  bool ReadAnswers();

  PGconn* conn_;
  std::vector<Step> steps_;
  std::vector<PGresult*> results_;  // one per statement
  std::string error_;
};

}  // namespace zefora::recman
