/*
 * Implements ClsAccessoAdo. SetApplication binds the object to a program and calls
 * BuildConnection, which reads ServerConfig.ini into the context's shared text when that is still
 * empty and builds the connection text just once per object. EseguiQuery builds if needed, opens
 * the connection unless a shared one is already open, runs the query, closes the connection and
 * optionally replaces Null values. Failures are shown through the message service and answer
 * std::nullopt.
 */
#include "env/cls_accesso_ado.h"

#include <utility>

#include "env/settings.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

namespace {

// The database a SQL Server connection opens when no catalogue is given,
// by program key; "" for keys that name none.
std::string DefaultCatalog(int32_t program_key) {
  // Only keys 26, 37 and 30 have a default catalogue; other keys give "".
  switch (program_key) {
    case 26:
      return "QXANAGRAARC";
    case 37:
      return "QXBD2004TAB";
    case 30:
      return "QXIMMOBILIARC";
    default:
      return "";
  }
}

// The text with every lone LF made CR LF, so that a file written on Linux
// reads like one written by the suite.
std::string WithCrLf(const std::string& text) {
  std::string out;
  // A sixteenth more room for the added CRs; more simply grows the string.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Run-time error number of a file that is not there.
constexpr int64_t kFileNotFoundError = 53;

}  // namespace

ClsAccessoAdo::ClsAccessoAdo(SqlAccessContext* context) : context_(context) {
  // Without a factory the connection stays null and every query answers nothing.
  if (context_->NewConnection) connection_ = context_->NewConnection();
}

void ClsAccessoAdo::SetApplication(int32_t enumProcedura, int32_t enumProceduraAnno) {
  program_key_ = enumProcedura;
  proc_anno_ = enumProceduraAnno;
  UmProgram program;
  // Without GetProgram a default UmProgram supplies the name.
  if (context_->GetProgram) program = context_->GetProgram(enumProcedura, enumProceduraAnno);
  program_name_ = program.name;
  // Bound is set before BuildConnection, which would otherwise show 95201.
  bound_ = true;
  // Because the text is built once, the catalogue a later EseguiQuery passes is ignored after this
  // call.
  BuildConnection("");
}

void ClsAccessoAdo::LoadServerConfigText(const std::string& windows_path) {
  // Each failing step returns quietly, leaving the text empty so that BuildConnection shows 95199.
  if (!context_->ServerConfigText.empty()) return;
  Host& host = *context_->host;
  if (!FileExists(host, windows_path)) return;
  std::string host_path;
  if (!host.drives->ToHostPath(windows_path, &host_path).ok()) return;
  std::string text;
  if (!host.env->ReadFile(host_path, &text).ok()) return;
  context_->ServerConfigText = WithCrLf(text);
}

void ClsAccessoAdo::BuildConnection(const std::string& catalog) {
  // Built once: the text made by SetApplication stays for the object's life.
  if (!connection_text_.empty()) return;
  // Returning here leaves the text empty, so a call after binding can still build it.
  if (!bound_) {
    context_->messages->ShowMessage(kMsgSqlNotBound);
    return;
  }

  // The program is asked again for the drive and path of its data; SetApplication kept only its
  // name.
  UmProgram program;
  if (context_->GetProgram) program = context_->GetProgram(program_key_, proc_anno_);
  const std::string path = ServerConfigPath(program.ArchiveDrive, program.CompletePath);
  LoadServerConfigText(path);

  // Cleared first, so no value from a default or earlier object remains.
  parts_ = ConnectionParts();
  if (context_->ServerConfigText.empty()) {
    context_->messages->ShowMessage(kMsgSqlNoServerConfig, program_name_, path);
    // SQL Server with no server, user or password: every query answers
    // nothing.
    settings_ = ServerSettings();
    settings_.SqlUser.clear();
  } else {
    settings_ = ReadServerSettings(context_->ServerConfigText);
    // A missing MachineName is reported, but the text is still built with it empty.
    if (settings_.MachineName.empty()) {
      context_->messages->ShowMessage(kMsgSqlNoMachineName, program_name_, path, settings_.instance);
    }
    parts_.server = ServerWithInstance(settings_.TipoSql, settings_.MachineName, settings_.instance);
    // Integrated authentication counts only for SQL Server.
    parts_.integrated_auth = settings_.TipoSql == kSqlServer && settings_.IntegratedAuth;
    parts_.user = settings_.SqlUser;
    parts_.password = settings_.SqlPwd;
  }
  parts_.product = settings_.TipoSql;
  if (parts_.product == kSqlServer) {
    // SQL Server takes a catalogue, the other products the database name from the settings.
    parts_.catalog = catalog.empty() ? DefaultCatalog(program_key_) : catalog;
  } else {
    parts_.database = settings_.StudioDbName();
  }
  connection_text_ = BuildConnectionText(parts_);
  shown_connection_text_ = ShownConnectionText(parts_);
}

std::optional<RecordSet> ClsAccessoAdo::EseguiQuery(const std::string& strQuery, bool bolReplaceNull,
                                                    const std::string& strInitialCatalog) {
  return EseguiQuery(strQuery, {}, bolReplaceNull, strInitialCatalog);
}

std::optional<RecordSet> ClsAccessoAdo::EseguiQuery(const std::string& strQuery,
                                                    const std::vector<std::string>& parametri, bool bolReplaceNull,
                                                    const std::string& strInitialCatalog) {
  // No connection object was made: nothing can be asked.
  if (connection_ == nullptr) return std::nullopt;
  // Builds only on the first call; afterwards strInitialCatalog has no effect.
  BuildConnection(strInitialCatalog);
  // Nothing configured: no server to ask, and nothing more to say.
  if (settings_.TipoSql == kSqlServer && ConnectionItem(connection_text_, "Data Source").empty()) {
    return std::nullopt;
  }
  if (connection_text_.empty()) return std::nullopt;

  // A connection found open (shared database) is used as it is.
  if (!(settings_.DbUnico && connection_->IsOpen())) {
    SqlError error;
    std::string sqlite_path;
    // For SQLite the database file must be found and its path converted before opening.
    if (parts_.product == kSqlite && !SqliteHostPath(&sqlite_path, &error)) {
      ReportFailure(kMsgSqlConnectionFailed, "connessione database", error);
      return std::nullopt;
    }
    // Closed first so that Open starts from a closed connection.
    if (connection_->IsOpen()) connection_->Close();
    if (!connection_->Open(OdbcConnectionText(parts_, connection_text_, sqlite_path), &error)) {
      ReportFailure(kMsgSqlConnectionFailed, "connessione database", error);
      return std::nullopt;
    }
  }

  RecordSet rs;
  SqlError error;
  bool ran = connection_->Execute(strQuery, parametri, &rs, &error);
  // Each query leaves the connection closed, failed or not.
  connection_->Close();
  if (!ran) {
    ReportFailure(kMsgSqlQueryFailed, "esecuzione query", error);
    return std::nullopt;
  }
  // Null replacement happens only after a query that ran.
  if (bolReplaceNull) ReplaceDbNull(&rs);
  return rs;
}

bool ClsAccessoAdo::SqliteHostPath(std::string* host_path, SqlError* error) const {
  // For SQLite, MachineName holds the database file's path.
  const std::string& file = settings_.MachineName;
  Host& host = *context_->host;
  FileInfo info;
  std::string utf8_path;
  if (file.empty() || !host.drives->ToHostPath(file, &utf8_path).ok() ||
      !host.env->GetFileInfo(utf8_path, &info).ok() || info.is_directory) {
    error->number = kFileNotFoundError;
    error->description = "file del database non trovato: " + file;
    return false;
  }
  // The connection text is CP1252 like every text of the program.
  if (!Utf8ToCp1252(utf8_path, host_path)) {
    error->number = kFileNotFoundError;
    error->description = "percorso del database non rappresentabile: " + file;
    return false;
  }
  return true;
}

void ClsAccessoAdo::ReportFailure(int32_t message, const char* what, const SqlError& error) {
  // The message gets the program name, the failed step, "number description" and the connection
  // text that may be shown.
  context_->messages->ShowMessage(message, program_name_, what, std::to_string(error.number) + " " + error.description,
                                  shown_connection_text_);
}

std::string ClsAccessoAdo::PrepareTable(const std::string& strDatabase, const std::string& strTable) const {
  // For example ("DB", "T") gives "[DB]..T" on SQL Server without DbUnico.
  if (settings_.TipoSql == kSqlServer && !settings_.DbUnico) return "[" + strDatabase + "].." + strTable;
  return strTable;
}

void ClsAccessoAdo::ReplaceDbNull(RecordSet* rs) {
  // With PostgreSQL the rows are first replaced by the copy that CopyRecordset makes.
  if (settings_.TipoSql == kPostgreSql) *rs = CopyRecordset(*rs);
  // An empty set returns at once and is not moved to its first row.
  if (rs->RecordCount() == 0) return;
  const std::vector<FieldInfo>& fields = rs->Fields();
  for (RecordSet::Row& row : rs->MutableRows()) {
    // Limited by both the field list and the row, so a short row is not read past its end.
    for (size_t i = 0; i < fields.size() && i < row.size(); ++i) {
      FieldValue& value = row[i];
      const FieldInfo& field = fields[i];
      if (!value.IsNull()) {
        // With MySQL a non-null one-byte integer becomes a Boolean, True when nonzero.
        if (settings_.TipoSql == kMySql && field.Type == kAdTinyInt) {
          value = FieldValue::Boolean(value.integer() != 0);
        }
        continue;
      }
      switch (field.Type) {
        case kAdInteger:
          value = FieldValue::Integer(0);
          break;
        case kAdNumeric:
          value = FieldValue::Decimal("0");
          break;
        case kAdBoolean:
        case kAdTinyInt:
          value = FieldValue::Boolean(false);
          break;
        case kAdBinary:
          break;  // raw bytes stay Null
        case kAdDbTimeStamp:
          value = FieldValue::Date(null_date_);
          break;
        case kAdVarChar:
        case kAdVarWChar:
          value = FieldValue::Text("");
          break;
        default:
          // Shown once for each Null of such a type; the value stays Null.
          context_->messages->ShowMessage(kMsgSqlNullOfUnexpectedType,
                                          std::to_string(field.Type) + " (" + field.Name + ")");
          break;
      }
    }
  }
  // Leaves the record set on its first row for the caller.
  rs->MoveFirst();
}

}  // namespace zefora
