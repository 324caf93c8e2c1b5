// Real queries through the unixODBC driver manager: SQLite (the SQLite3
// ODBC driver, always present) and, when a test server is configured,
// PostgreSQL ("PostgreSQL Unicode").
#include "env/odbc_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/cls_accesso_ado.h"
#include "env/query_first_value.h"
#include "env/sql_test_support.h"
#include "env/test_message_boxes.h"
#include "platform/env.h"

namespace zefora {
namespace {

// Runs statements on an open connection, failing the test on an error.
void RunSql(SqlConnection* c, const std::string& statement) {
  // Any statement that fails ends only this helper, because gtest's ASSERT macros return from the
  // function they are in. The calling test keeps running, with the failure recorded.
  RecordSet ignored;
  SqlError error;
  ASSERT_TRUE(c->Execute(statement, {}, &ignored, &error)) << statement << ": " << error.description;
}

// The reference tables with a few rows, in SQL that SQLite and PostgreSQL
// both read. "Citt\xE0" and the euro sign check the CP1252 round trip.
const char* const kReferenceTables[] = {
    "CREATE TABLE T149Nazioni (PK_CodiceNaz VARCHAR(3) PRIMARY KEY, T149_Descrizione VARCHAR(40))",
    "INSERT INTO T149Nazioni VALUES ('029', 'FRANCIA')",
    "INSERT INTO T149Nazioni VALUES ('O''B', 'APOSTROFO')",
    "INSERT INTO T149Nazioni VALUES ('999', NULL)",
    "CREATE TABLE T248CodiciSediInps (PK_CodiceSede VARCHAR(4) PRIMARY KEY, T248_DescrizioneSede VARCHAR(40))",
    "INSERT INTO T248CodiciSediInps VALUES (' 700', 'ROMA CITT\xC0 \x80')",
    "CREATE TABLE T185SediINAIL (PK_CodiceSede VARCHAR(5) PRIMARY KEY, T185_Nome VARCHAR(40))",
    "INSERT INTO T185SediINAIL VALUES ('  101', 'MILANO')",
};

// ---- SQLite ----

class SqliteOdbcTest : public ::testing::Test {
 protected:
  // temp_ is declared before db_path_, so it is constructed first and Sub can be called on it
  // here. Swapping the two fields would call Sub on an unconstructed TempDir.
  SqliteOdbcTest() : db_path_(temp_.Sub("ref.sqlite")) {}

  // A connection that may create the database file.
  std::unique_ptr<SqlConnection> Connect() {
    auto c = std::make_unique<OdbcConnection>();
    SqlError error;
    // This is EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void. A connection that failed to open is still returned, and the test's own
    // Execute checks then fail.
    EXPECT_TRUE(c->Open("DRIVER={SQLite3};Database=" + db_path_, &error)) << error.description;
    return c;
  }

  TempDir temp_;
  std::string db_path_;
};

// One row of values and one row of Nulls are fetched. ORDER BY i DESC puts 42 first, since SQLite
// sorts Null below every value, so position 0 is the value row and MoveNext reaches the Null row.
TEST_F(SqliteOdbcTest, ColumnsCarryAdoTypesAndValues) {
  auto c = Connect();
  RunSql(c.get(),
         "CREATE TABLE t (i INTEGER, v VARCHAR(40), ts TIMESTAMP, s SMALLINT, b BIT, raw BLOB, d DATE, f DOUBLE, "
         "ti TINYINT, big BIGINT)");
  RunSql(c.get(),
         "INSERT INTO t VALUES (42, 'Citt\xE0 \x80', '2024-01-02 03:04:05', -7, 1, x'00ff', '2023-12-31', 2.5, 3, "
         "9000000000)");
  RunSql(c.get(), "INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");

  RecordSet rs;
  SqlError error;
  ASSERT_TRUE(c->Execute("SELECT * FROM t ORDER BY i DESC", {}, &rs, &error)) << error.description;
  struct Column {
    const char* name;
    // A column may pass with any of several ADO types, because drivers differ, for instance in
    // whether VARCHAR comes back narrow or wide.
    std::vector<int32_t> types;  // what the driver may report
  };
  const Column columns[] = {
      {"i", {kAdInteger}},      {"v", {kAdVarChar, kAdVarWChar}},
      {"ts", {kAdDbTimeStamp}}, {"s", {kAdSmallInt}},
      {"b", {kAdBoolean}},      {"raw", {kAdBinary, kAdVarBinary, kAdLongVarBinary}},
      {"d", {kAdDbDate}},       {"f", {kAdDouble}},
      {"ti", {kAdTinyInt}},     {"big", {kAdBigInt}},
  };
  // The field count is checked first, so the loop below never indexes past the fields the driver
  // returned.
  ASSERT_EQ(rs.Fields().size(), std::size(columns));
  for (size_t i = 0; i < std::size(columns); ++i) {
    EXPECT_EQ(rs.Fields()[i].Name, columns[i].name);
    // The reported type passes when std::find locates it among the column's accepted types.
    EXPECT_NE(std::find(columns[i].types.begin(), columns[i].types.end(), rs.Fields()[i].Type), columns[i].types.end())
        << columns[i].name << " " << rs.Fields()[i].Type;
  }
  ASSERT_EQ(rs.RecordCount(), 2u);
  // The record set starts at its first row without any move.
  EXPECT_EQ(rs.Position(), 0);
  EXPECT_EQ(rs.Value("i"), FieldValue::Integer(42));
  EXPECT_EQ(rs.Value("v"), FieldValue::Text("Citt\xE0 \x80"));
  EXPECT_EQ(rs.Value("ts"), FieldValue::Date(Timestamp{2024, 1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(rs.Value("s"), FieldValue::Integer(-7));
  EXPECT_EQ(rs.Value("b"), FieldValue::Boolean(true));
  EXPECT_EQ(rs.Value("raw"), FieldValue::Bytes(std::string("\x00\xff", 2)));
  EXPECT_EQ(rs.Value("d"), FieldValue::Date(Timestamp{2023, 12, 31, 0, 0, 0, 0}));
  EXPECT_EQ(rs.Value("f"), FieldValue::Double(2.5));
  EXPECT_EQ(rs.Value("big"), FieldValue::Integer(9000000000));
  rs.MoveNext();
  // Every column of the second row is Null; columns are addressed by index here, by name above.
  for (size_t i = 0; i < std::size(columns); ++i) EXPECT_TRUE(rs.Value(static_cast<int>(i)).IsNull()) << i;
}

// The text holds 9000 letters cycling a to z (i = 27 gives 'b'), then one non-ASCII byte. It goes
// in as a parameter and must come back identical, last byte included.
TEST_F(SqliteOdbcTest, LongTextsComeWhole) {
  auto c = Connect();
  RunSql(c.get(), "CREATE TABLE t (v VARCHAR(20000))");
  std::string long_text;
  for (int i = 0; i < 9000; ++i) long_text.push_back(static_cast<char>('a' + i % 26));
  long_text += "\xE8";
  RecordSet rs;
  SqlError error;
  ASSERT_TRUE(c->Execute("INSERT INTO t VALUES (?)", {long_text}, &rs, &error)) << error.description;
  ASSERT_TRUE(c->Execute("SELECT v FROM t", {}, &rs, &error)) << error.description;
  ASSERT_EQ(rs.RecordCount(), 1u);
  EXPECT_EQ(rs.Value("v").text(), long_text);
}

TEST_F(SqliteOdbcTest, ParametersAreValuesNeverQueryText) {
  auto c = Connect();
  for (const char* s : kReferenceTables) RunSql(c.get(), s);
  struct Case {
    std::string code;
    size_t rows;
  };
  // "O'B" matches the row stored as 'O''B', because the doubled quote in the SQL literal stores
  // one quote. The two injection-shaped texts are compared as whole codes, so they match no row.
  const Case cases[] = {
      {"029", 1}, {"O'B", 1}, {"' OR '1'='1", 0}, {"029' --", 0}, {"", 0},
  };
  for (const Case& k : cases) {
    RecordSet rs;
    SqlError error;
    // The code always travels as a bound parameter, never spliced into the statement text.
    ASSERT_TRUE(c->Execute("SELECT * FROM T149Nazioni WHERE PK_CodiceNaz = ?", {k.code}, &rs, &error))
        << k.code << ": " << error.description;
    EXPECT_EQ(rs.RecordCount(), k.rows) << k.code;
  }
}

TEST_F(SqliteOdbcTest, FailuresCarryTheDriversDiagnostic) {
  auto c = Connect();
  RecordSet rs;
  SqlError error;
  // The failure must be reported as false with a description, not as an empty result. That
  // description must name the table and begin with the bracketed SQLSTATE.
  EXPECT_FALSE(c->Execute("SELECT * FROM nessuna_tabella", {}, &rs, &error));
  EXPECT_NE(error.description.find("nessuna_tabella"), std::string::npos) << error.description;
  EXPECT_EQ(error.description.front(), '[');  // the SQLSTATE first

  OdbcConnection missing;
  // The same error object is reused, so only non-emptiness is checked after the failed Open.
  EXPECT_FALSE(missing.Open("DRIVER={Driver Che Non Esiste};Database=x", &error));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(error.description.empty());

  OdbcConnection no_create;
  // With NoCreat=1 the driver must refuse a missing database. The GetFileInfo check below confirms
  // that no file was left behind.
  EXPECT_FALSE(no_create.Open("DRIVER={SQLite3};Database=" + temp_.Sub("nuovo.sqlite") + ";NoCreat=1", &error));
  FileInfo info;
  EXPECT_FALSE(Env::Default()->GetFileInfo(temp_.Sub("nuovo.sqlite"), &info).ok());
}

// ---- the access object on a real database ----

class AccessOnRealDatabase : public SqlAccessFixture {
 protected:
  // The three look-ups of the agent import, as it makes them.
  void ExpectLookUps() {
    // The table lambda passes each name through PrepareTable for the reference database and
    // splices the result into the SELECT. Every code value still goes as a parameter.
    ClsAccessoAdo run_access(&context_);
    run_access.SetApplication(37, 0);
    auto table = [&](const char* name) { return run_access.PrepareTable(kReferenceTablesDatabase, name); };
    const std::string nations = "SELECT * FROM " + table("T149Nazioni") + " WHERE PK_CodiceNaz = ?";
    EXPECT_EQ(QueryFirstValue(&context_, nations, {"029"}, "T149_Descrizione"), "FRANCIA");
    EXPECT_EQ(QueryFirstValue(&context_, nations, {"O'B"}, "T149_Descrizione"), "APOSTROFO");
    EXPECT_EQ(QueryFirstValue(&context_, nations, {"' OR '1'='1"}, "T149_Descrizione"), "");
    EXPECT_EQ(QueryFirstValue(&context_, nations, {"999"}, "T149_Descrizione"), "");  // Null -> ""
    // A code with no row gives "" just as a Null description does.
    EXPECT_EQ(QueryFirstValue(&context_, nations, {"000"}, "T149_Descrizione"), "");
    EXPECT_EQ(QueryFirstValue(&context_, "SELECT * FROM " + table("T248CodiciSediInps") + " WHERE PK_CodiceSede = ?",
                              {" 700"}, "T248_DescrizioneSede"),
              "ROMA CITT\xC0 \x80");
    EXPECT_EQ(QueryFirstValue(&context_, "SELECT * FROM " + table("T185SediINAIL") + " WHERE PK_CodiceSede = ?",
                              {"  101"}, "T185_Nome"),
              "MILANO");
    // Any message box shown during the look-ups fails the test, naming its text.
    for (const FakeMessageBoxes::Box& box : boxes_.shown) ADD_FAILURE() << "message shown: " << box.text;
  }
};

TEST_F(AccessOnRealDatabase, SqliteReferenceDatabase) {
  {
    // The inner braces end this setup connection's lifetime before the access object reaches the
    // same file through the server configuration.
    OdbcConnection c;
    SqlError error;
    // This host path under temp_ is the file that the configuration's MachineName names as a
    // Windows path.
    ASSERT_TRUE(c.Open("DRIVER={SQLite3};Database=" + temp_.Sub("c/NARO-STD/Riferimento.sqlite"), &error));
    for (const char* s : kReferenceTables) RunSql(&c, s);
  }
  WriteServerConfig(
      "[Instance]\r\nName=LOCALE\r\n[LOCALE]\r\nTipoSql=SQLITE\r\n"
      "MachineName=C:\\NARO-STD\\Riferimento.sqlite\r\n");
  ExpectLookUps();

  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  // T149Nazioni holds three rows: '029', 'O''B' and '999'.
  std::optional<RecordSet> rs = access.EseguiQuery("SELECT * FROM T149Nazioni ORDER BY PK_CodiceNaz", true, "");
  ASSERT_TRUE(rs.has_value());
  EXPECT_EQ(rs->RecordCount(), 3u);
  EXPECT_FALSE(access.ConnectionAlreadyOpen());

  EXPECT_FALSE(access.EseguiQuery("SELECT * FROM T000Manca", true, "").has_value());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  // The 34 characters compared are the whole fixed prefix: 6 for the code and colon, 10 for the
  // next word and number, 16 for the phrase, and 2 bars. Whatever follows the prefix is checked
  // only for the table name.
  EXPECT_EQ(boxes_.shown[0].text.substr(0, 34), "95197:Tabelle 37|esecuzione query|");
  EXPECT_NE(boxes_.shown[0].text.find("T000Manca"), std::string::npos);
}

// ---- PostgreSQL ----

// ZEFORA_TEST_PG_CONNINFO as libpq writes it: "host=... port=... user=...
// password=... dbname=..." or a postgresql:// address.
std::map<std::string, std::string> ParseConninfo(const std::string& text) {
  std::map<std::string, std::string> out;
  std::string rest = text;
  // rfind(prefix, 0) == 0 is a starts-with test: it can only match at position 0.
  if (rest.rfind("postgresql://", 0) == 0 || rest.rfind("postgres://", 0) == 0) {
    rest = rest.substr(rest.find("://") + 3);
    size_t at = rest.find('@');
    if (at != std::string::npos) {
      std::string user = rest.substr(0, at);
      size_t colon = user.find(':');
      out["user"] = user.substr(0, colon);
      if (colon != std::string::npos) out["password"] = user.substr(colon + 1);
      rest = rest.substr(at + 1);
    }
    size_t slash = rest.find('/');
    std::string hostport = rest.substr(0, slash);
    size_t colon = hostport.find(':');
    out["host"] = hostport.substr(0, colon);
    if (colon != std::string::npos) out["port"] = hostport.substr(colon + 1);
    // With no '?', the length becomes npos - slash - 1, which substr clamps to the end. For rest
    // "h:5432/db", slash is 6 and dbname is "db".
    if (slash != std::string::npos) out["dbname"] = rest.substr(slash + 1, rest.find('?', slash) - slash - 1);
    return out;
  }
  size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    size_t eq = rest.find('=', pos);
    // Text with no further '=' ends the parse, and any trailing word is dropped.
    if (eq == std::string::npos) break;
    std::string key = rest.substr(pos, eq - pos);
    std::string value;
    pos = eq + 1;
    if (pos < rest.size() && rest[pos] == '\'') {
      ++pos;
      while (pos < rest.size() && rest[pos] != '\'') {
        // Inside quotes, a backslash makes the next character literal, so "'a\'b'" gives a'b.
        if (rest[pos] == '\\' && pos + 1 < rest.size()) ++pos;
        value.push_back(rest[pos++]);
      }
      // This skips the closing quote, so the next round starts after it.
      ++pos;
    } else {
      size_t end = rest.find(' ', pos);
      value = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      // An unquoted value runs to the next space, or to the end of the text when there is none.
      pos = end == std::string::npos ? rest.size() : end;
    }
    out[key] = value;
  }
  return out;
}

std::string Setting(const std::map<std::string, std::string>& conninfo, const std::string& key, const char* variable,
                    const char* fallback) {
  auto it = conninfo.find(key);
  // A non-empty conninfo value wins. Otherwise a non-empty environment variable is used, otherwise
  // the fallback: no port anywhere gives "5432".
  if (it != conninfo.end() && !it->second.empty()) return it->second;
  const char* env = std::getenv(variable);
  return env != nullptr && *env != '\0' ? env : fallback;
}

class PostgresOnRealDatabase : public AccessOnRealDatabase {
 protected:
  void SetUp() override {
    const char* conninfo = std::getenv("ZEFORA_TEST_PG_CONNINFO");
    if (conninfo == nullptr || *conninfo == '\0') {
      GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set: no PostgreSQL test server (test.sh starts one)";
    }
    auto info = ParseConninfo(conninfo);
    host_name_ = Setting(info, "host", "PGHOST", "localhost");
    port_ = Setting(info, "port", "PGPORT", "5432");
    user_ = Setting(info, "user", "PGUSER", "postgres");
    password_ = Setting(info, "password", "PGPASSWORD", "");
    std::string dbname = Setting(info, "dbname", "PGDATABASE", "postgres");
    // The process id keeps the database names of concurrent runs apart: "VQSTUDIO-zt" followed by
    // the pid.
    studio_ = "zt" + std::to_string(Env::Default()->ProcessId());

    SqlError error;
    ASSERT_TRUE(admin_.Open(OdbcText(dbname), &error)) << "cannot reach the test server: " << error.description;
    RecordSet ignored;
    RunSql(&admin_, "DROP DATABASE IF EXISTS \"VQSTUDIO-" + studio_ + "\"");
    // A server that refuses CREATE DATABASE skips the tests instead of failing them.
    if (!admin_.Execute("CREATE DATABASE \"VQSTUDIO-" + studio_ + "\"", {}, &ignored, &error)) {
      GTEST_SKIP() << "the test user may not create databases: " << error.description;
    }
    // created_ is set only once the database exists, so TearDown drops only a database this
    // fixture made.
    created_ = true;
    OdbcConnection c;
    ASSERT_TRUE(c.Open(OdbcText("VQSTUDIO-" + studio_), &error)) << error.description;
    for (const char* s : kReferenceTables) RunSql(&c, s);
    RunSql(&c,
           "CREATE TABLE tipi (id INTEGER, n INTEGER, num NUMERIC(10,2), b BOOLEAN, ts TIMESTAMP, v VARCHAR(10), "
           "raw BYTEA, d DATE)");
    // Every column but id is Null, which is what the Null-replacement test reads.
    RunSql(&c, "INSERT INTO tipi VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");

    // Framed password when it fits the suite's encoding.
    std::string password = EncodeConfigText(password_);
    // An empty encoding is taken as not fitting, and the raw password is written instead. An empty
    // password stays empty.
    if (password.empty() || password_.empty()) password = password_;
    WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=" + host_name_ +
                      ";PORT=" + port_ + "\r\nCodiceStudio=" + studio_ + "\r\nSqlUser=" + user_ +
                      "\r\nSqlPwd=" + password + "\r\n");
  }

  void TearDown() override {
    if (created_) RunSql(&admin_, "DROP DATABASE IF EXISTS \"VQSTUDIO-" + studio_ + "\"");
  }

  std::string OdbcText(const std::string& database) const {
    std::string text = "DRIVER={PostgreSQL Unicode};SERVER=" + host_name_ + ";PORT=" + port_ + ";DATABASE=" + database +
                       ";UID=" + user_ + ";";
    // PWD is added only when a password is known, so servers trusting the user need none.
    if (!password_.empty()) text += "PWD=" + password_;
    return text;
  }

  OdbcConnection admin_;
  std::string host_name_, port_, user_, password_, studio_;
  bool created_ = false;
};

TEST_F(PostgresOnRealDatabase, LookUpsNullsAndRepeatedColumns) {
  ExpectLookUps();

  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  // The extra "ID" repeats id when names are compared without case, so tipi's 8 columns remain.
  std::optional<RecordSet> rs = access.EseguiQuery("SELECT *, id AS \"ID\" FROM tipi", true, "");
  ASSERT_TRUE(rs.has_value());
  // The repeated name (compared without regard to case) is left out.
  ASSERT_EQ(rs->Fields().size(), 8u);
  // Null values come back replaced by their type's empty value: 0, "0", the ADO day zero and "".
  EXPECT_EQ(rs->Value("n"), FieldValue::Integer(0));
  EXPECT_EQ(rs->Value("num"), FieldValue::Decimal("0"));
  EXPECT_EQ(rs->Value("ts"), FieldValue::Date(kAdoDayZero));
  EXPECT_EQ(rs->Value("v"), FieldValue::Text(""));
  // The driver hands booleans out as texts (its BoolsAsChar default), so a
  // Null one becomes ""; a date is of a type the replacement does not name.
  EXPECT_EQ(rs->Value("b"), FieldValue::Text(""));
  EXPECT_TRUE(rs->Value("d").IsNull());
  bool date_reported = false;
  for (const FakeMessageBoxes::Box& box : boxes_.shown) {
    // With no password, a byte the boxes should never hold is searched instead, because find("")
    // would match at position 0 every time.
    EXPECT_EQ(box.text.find(password_.empty() ? "\x01" : password_), std::string::npos);
    if (box.text.find("95129") != std::string::npos) date_reported = true;
  }
  EXPECT_TRUE(date_reported);
}

// A failed login must yield no result and exactly one box, carrying the connection-failure code,
// without echoing the password.
TEST_F(PostgresOnRealDatabase, WrongPasswordIsAConnectionFailureWithoutThePassword) {
  // The test server trusts loopback connections but for one role, whose
  // password it checks.
  const char* checked_user = std::getenv("ZEFORA_TEST_PG_CHECKED_USER");
  if (checked_user == nullptr || *checked_user == '\0') {
    GTEST_SKIP() << "the test server has no role whose password it checks (ZEFORA_TEST_PG_CHECKED_USER)";
  }
  WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=" + host_name_ + ";PORT=" +
                    port_ + "\r\nCodiceStudio=" + studio_ + "\r\nSqlUser=" + checked_user +
                    "\r\nSqlPwd=Sbagliata99\r\n");
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  ASSERT_FALSE(access.EseguiQuery("SELECT 1", true, "").has_value());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text.substr(0, 6), "95193:");
  EXPECT_EQ(boxes_.shown[0].text.find("Sbagliata99"), std::string::npos);
}

TEST_F(PostgresOnRealDatabase, APasswordHoldingSemicolonAndBraceLogsIn) {
  // The role whose password the server checks is given one that the
  // connection text must quote.
  const char* checked_user = std::getenv("ZEFORA_TEST_PG_CHECKED_USER");
  if (checked_user == nullptr || *checked_user == '\0') {
    GTEST_SKIP() << "the test server has no role whose password it checks (ZEFORA_TEST_PG_CHECKED_USER)";
  }
  const std::string password = "Pw;x}y{z=1";
  // The password holds ';', '}', '{' and '=', which are separators in ODBC connection text. It can
  // log in only if the access object quotes it there.
  RunSql(&admin_, std::string("ALTER ROLE ") + checked_user + " PASSWORD '" + password + "'");
  RunSql(&admin_, "GRANT CONNECT ON DATABASE \"VQSTUDIO-" + studio_ + "\" TO " + checked_user);
  WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=" + host_name_ + ";PORT=" +
                    port_ + "\r\nCodiceStudio=" + studio_ + "\r\nSqlUser=" + checked_user +
                    "\r\nSqlPwd=" + EncodeConfigText(password) + "\r\n");
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  std::optional<RecordSet> rs = access.EseguiQuery("SELECT 1 AS uno", true, "");
  // On failure the first box is printed, which usually holds the driver's reason.
  ASSERT_TRUE(rs.has_value()) << (boxes_.shown.empty() ? "" : boxes_.shown[0].text);
  EXPECT_EQ(rs->Value("uno"), FieldValue::Integer(1));
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
}  // namespace zefora
