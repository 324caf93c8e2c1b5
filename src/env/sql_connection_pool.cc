/*
 * Wraps real connections so they are reused: PooledConnection::Open takes a parked session whose
 * connection text matches, or makes and opens a new one; Close parks it again while it is open and
 * no query on it has failed, otherwise closes it. The pool keeps parked sessions in arrival order
 * and evicts the oldest when full.
 */
#include "env/sql_connection_pool.h"

namespace zefora {
namespace {

// A connection whose sessions come from and go back to the pool.
class PooledConnection : public SqlConnection {
 public:
  explicit PooledConnection(SqlConnectionPool* pool) : pool_(pool) {}
  ~PooledConnection() override { Close(); }

  bool Open(const std::string& odbc_text, SqlError* error) override {
    // A second Open on a live session is refused rather than swapping sessions.
    if (session_ != nullptr && session_->IsOpen()) {
      error->number = -1;
      error->description = "la connessione \xE8 gi\xE0 aperta";
      return false;
    }
    // A parked session is already open, so it is used without calling Open.
    session_ = pool_->Take(odbc_text);
    if (session_ != nullptr) {
      text_ = odbc_text;
      reusable_ = true;
      return true;
    }
    session_ = pool_->MakeNew();
    if (session_ == nullptr) {
      error->number = -1;
      error->description = "connessione non disponibile";
      return false;
    }
    // On failure session_ stays set but unopened; Close then closes it instead of parking it.
    if (!session_->Open(odbc_text, error)) return false;
    text_ = odbc_text;
    reusable_ = true;
    return true;
  }

  bool IsOpen() const override { return session_ != nullptr && session_->IsOpen(); }

  void Close() override {
    if (session_ == nullptr) return;
    // Only a session that is still open and had no failed Execute goes back to the pool.
    if (session_->IsOpen() && reusable_) {
      pool_->Park(text_, std::move(session_));
    } else {
      session_->Close();
    }
    session_.reset();
  }

  bool Execute(const std::string& statement, const std::vector<std::string>& parameters, RecordSet* result,
               SqlError* error) override {
    if (session_ == nullptr) {
      *result = RecordSet();
      error->number = -1;
      error->description = "la connessione \xE8 chiusa";
      return false;
    }
    bool ran = session_->Execute(statement, parameters, result, error);
    if (!ran) reusable_ = false;  // the session may be broken: log in anew next time
    return ran;
  }

 private:
  SqlConnectionPool* pool_;
  std::unique_ptr<SqlConnection> session_;
  std::string text_;
  bool reusable_ = false;
};

}  // namespace

SqlConnectionFactory SqlConnectionPool::Factory() {
  return [this]() -> std::unique_ptr<SqlConnection> { return std::make_unique<PooledConnection>(this); };
}

std::unique_ptr<SqlConnection> SqlConnectionPool::Take(const std::string& odbc_text) {
  for (auto it = parked_.begin(); it != parked_.end(); ++it) {
    // Matches the exact bytes of the text, so a text differing only in case gets a new session.
    if (it->first == odbc_text) {
      std::unique_ptr<SqlConnection> connection = std::move(it->second);
      parked_.erase(it);
      return connection;
    }
  }
  return nullptr;
}

void SqlConnectionPool::Park(const std::string& odbc_text, std::unique_ptr<SqlConnection> connection) {
  // With kMaxParked 4, parking a fifth session closes and drops the oldest one first.
  if (parked_.size() >= kMaxParked) {
    parked_.front().second->Close();
    parked_.erase(parked_.begin());
  }
  parked_.emplace_back(odbc_text, std::move(connection));
}

}  // namespace zefora
