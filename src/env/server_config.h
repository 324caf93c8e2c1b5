// ServerConfig.ini: where the suite's SQL reference database lives and how
// to log in to it, and the connection texts built from it.
//
// The file sits in the root folder of a program's data (C:\NARO-STD\ for
// data in \NARO-STD\2023\...). Section "Instance", key "Name" names the
// section that holds the settings (default "ORVOSTUDIO"); that section has
// DbUnico, CodiceStudio, TipoSql, MachineName, IntegratedAuth, SqlUser and
// SqlPwd. CodiceStudio and SqlPwd may be stored framed by '#' in the suite's
// nibble encoding (DecodeConfigText).
//
// Besides the three products of the suite, TipoSql=SQLITE names a SQLite
// database file (MachineName, a Windows path), read through the SQLite ODBC
// driver: the embedded default of a single-workstation installation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefora {

// Database products (the TipoSql property).
enum SqlProduct : int16_t {
  kSqlServer = 0,
  kMySql = 1,
  kPostgreSql = 2,
  kSqlite = 3,
};

constexpr char kServerConfigFileName[] = "ServerConfig.ini";
constexpr char kDefaultInstance[] = "ORVOSTUDIO";
constexpr char kDefaultSqlUser[] = "sa";
constexpr char kStudioDbPrefix[] = "VQSTUDIO-";

// ODBC driver names that the connection texts use.
constexpr char kMySqlDriverName[] = "MySQL ODBC 5.3 Unicode Driver";
constexpr char kPostgreSqlDriverName[] = "PostgreSQL Unicode";
constexpr char kSqlServerDriverName[] = "FreeTDS";
constexpr char kSqliteDriverName[] = "SQLite3";

// DecodeConfigText: a value that does not both begin and end with '#' is
// returned unchanged. A framed value holds a header and pairs of
// characters, each carrying four bits of one character: d = code of the 2nd
// character AND 15, n = (code of the 3rd - d) AND 15; the i-th of the n
// decoded characters is ((code of char 2i+3) * 16 AND 255) OR ((code of
// char 2i+2) AND 15), 1-based. A value too short for its header or for n
// characters decodes to "".
std::string DecodeConfigText(std::string_view value);

// The inverse, used by the suite's tools (and tests) to store a value of at
// most 15 characters; "" for a longer one.
std::string EncodeConfigText(std::string_view plain);

// The path of ServerConfig.ini for a program's data: `archive_drive` and
// `complete_path` joined, cut after the first backslash found from the 4th
// character on, followed by the file name. ("C:", "\NARO-STD\2023\X" ->
// "C:\NARO-STD\ServerConfig.ini"). A text with no such backslash is kept
// whole, with a backslash added.
std::string ServerConfigPath(const std::string& archive_drive, const std::string& complete_path);

// The settings read from the file's text.
struct ServerSettings {
  std::string instance = kDefaultInstance;  // name of the settings section
  bool DbUnico = false;
  std::string CodiceStudio;  // decoded
  SqlProduct TipoSql = kSqlServer;
  std::string MachineName;
  bool IntegratedAuth = false;
  std::string SqlUser = kDefaultSqlUser;
  std::string SqlPwd;  // decoded

  std::string StudioDbName() const { return kStudioDbPrefix + CodiceStudio; }
};

// Reads the settings from the whole text of ServerConfig.ini with
// IniTextValue. Absent keys keep the defaults above; an unrecognised
// TipoSql leaves SQL Server.
ServerSettings ReadServerSettings(std::string_view config_text);

// What the connection text is built from.
struct ConnectionParts {
  SqlProduct product = kSqlServer;
  std::string server;  // MachineName, with "\instance" when the instance is not "0"
  bool integrated_auth = false;
  std::string user;
  std::string password;
  std::string catalog;   // SQL Server: the database; "" for none
  std::string database;  // MySQL, PostgreSQL: StudioDbName
};

// The server text of a product: MachineName, followed by a backslash and the
// instance unless the instance is "0" (an empty MachineName too, so that
// the connection fails and says so). A SQLite database file takes no
// instance.
std::string ServerWithInstance(SqlProduct product, const std::string& machine_name, const std::string& instance);

// The suite's connection text for the product (an OLE DB text for SQL
// Server, an ODBC text otherwise).
std::string BuildConnectionText(const ConnectionParts& parts);

// The connection text as it may be shown or logged: built like
// BuildConnectionText with the password replaced by asterisks.
std::string ShownConnectionText(const ConnectionParts& parts);

// The text handed to the ODBC driver manager for a connection built from
// `parts` (`connection_text` being BuildConnectionText of them):
//  - MySQL and PostgreSQL: the connection text itself, already an ODBC text;
//  - SQL Server: the FreeTDS form of the OLE DB text: DRIVER={FreeTDS},
//    SERVER (a "host,port" data source gives SERVER and Port), UID and PWD
//    or Trusted_Connection=Yes, DATABASE for the initial catalogue;
//  - SQLite: DRIVER={SQLite3}, the database file's host path
//    `sqlite_host_path`, and NoCreat=1 so that a missing file is an error
//    rather than a new empty database.
std::string OdbcConnectionText(const ConnectionParts& parts, const std::string& connection_text,
                               const std::string& sqlite_host_path);

// The value of item `key` (any case) of a "key=value;..." text; "" when
// absent. Braced values ({...}) lose their braces.
std::string ConnectionItem(std::string_view connection_text, std::string_view key);

}  // namespace zefora
