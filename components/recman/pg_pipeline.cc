#include "pg_pipeline.h"

#include <libpq-fe.h>

namespace zefora::recman {

PgPipeline::~PgPipeline() {
  for (PGresult* result : results_) PQclear(result);
}

size_t PgPipeline::AddText(std::string sql) {
  Step step;
  step.text = std::move(sql);
  steps_.push_back(std::move(step));
  results_.push_back(nullptr);
  return results_.size() - 1;
}

size_t PgPipeline::AddPrepared(std::string name, std::vector<std::string> params) {
  Step step;
  step.prepared = true;
  step.text = std::move(name);
  step.params = std::move(params);
  steps_.push_back(std::move(step));
  results_.push_back(nullptr);
  return results_.size() - 1;
}

void PgPipeline::Sync() {
  if (steps_.empty() || steps_.back().sync) return;
  Step step;
  step.sync = true;
  steps_.push_back(std::move(step));
}

PGresult* PgPipeline::Take(size_t index) {
  PGresult* result = results_[index];
  results_[index] = nullptr;
  return result;
}

bool PgPipeline::Succeeded(size_t index) const {
  ExecStatusType status = PQresultStatus(results_[index]);
  return results_[index] != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

bool PgPipeline::Skipped(size_t index) const {
  return results_[index] != nullptr && PQresultStatus(results_[index]) == PGRES_PIPELINE_ABORTED;
}

bool PgPipeline::Run() {
  Sync();
  if (PQenterPipelineMode(conn_) != 1) {
    error_ = PQerrorMessage(conn_);
    return false;
  }
  bool ok = Send() && ReadAnswers();
  if (!ok && error_.empty()) error_ = PQerrorMessage(conn_);
  // Leaving pipeline mode fails only when answers are still due, that is
  // when the connection failed; the caller then drops the connection.
  if (PQexitPipelineMode(conn_) != 1) ok = false;
  return ok;
}

// The queue is small (a few statements, or a commit and the unlocks after
// it, each answered in a few dozen bytes), so sending it whole before
// reading cannot fill the socket buffers in both directions.
bool PgPipeline::Send() {
  for (const Step& step : steps_) {
    int sent = 0;
    if (step.sync) {
      sent = PQpipelineSync(conn_);
    } else if (!step.prepared) {
      sent = PQsendQueryParams(conn_, step.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    } else {
      std::vector<const char*> values;
      std::vector<int> lengths;
      std::vector<int> formats(step.params.size(), 1);
      for (const std::string& p : step.params) {
        values.push_back(p.data());
        lengths.push_back(static_cast<int>(p.size()));
      }
      sent = PQsendQueryPrepared(conn_, step.text.c_str(), static_cast<int>(step.params.size()),
                                 values.data(), lengths.data(), formats.data(), 1);
    }
    if (sent != 1) return false;
  }
  return true;
}

// Each statement answers with its result and then a null; each segment's
// end with a PGRES_PIPELINE_SYNC result.
bool PgPipeline::ReadAnswers() {
  size_t next = 0;
  for (const Step& step : steps_) {
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) return false;
    if (step.sync) {
      bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
      PQclear(result);
      if (!synced) return false;
      continue;
    }
    results_[next++] = result;
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    if (PQstatus(conn_) != CONNECTION_OK) return false;
  }
  return true;
}

}  // namespace zefora::recman
