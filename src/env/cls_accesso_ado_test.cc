/*
 * Tests ClsAccessoAdo against a fake SQL connection that records each open and each statement in
 * one shared FakeDatabase, and can be made to fail either step. The fixture points the context's
 * connection factory at that fake. Each test writes a server config file, binds an access object
 * with SetApplication, then calls EseguiQuery, PrepareTable or ReplaceDbNull. It then checks the
 * connection texts built, the message boxes shown and the calls the fake saw. Because the context
 * caches the config text, tests that change the file clear ServerConfigText before making a new
 * object.
 */
#include "env/cls_accesso_ado.h"
#include "env/sql_connection_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "env/query_first_value.h"
#include "env/sql_test_support.h"
#include "env/test_message_boxes.h"

namespace zefora {

// Readable values in failure reports.
void PrintTo(const FieldValue& value, std::ostream* os) {
  *os << static_cast<int>(value.kind()) << ":" << value.ToText();
}

namespace {

// What the fake database saw and will answer.
struct FakeDatabase {
  // A text is recorded before the failure check, so a refused open is counted here too.
  std::vector<std::string> opened;  // ODBC texts of the opens
  struct Run {
    std::string statement;
    std::vector<std::string> parameters;
  };
  // One entry per Execute call, including calls that then fail.
  std::vector<Run> runs;
  bool fail_open = false;
  bool fail_execute = false;
  // Copied into the caller's result by every successful Execute.
  RecordSet answer;
  // Number of fakes open at this moment: raised only by a successful Open, lowered by Close. Tests
  // use it to see whether a session was closed or left waiting in a pool.
  int open_connections = 0;
};

class FakeConnection : public SqlConnection {
 public:
  explicit FakeConnection(FakeDatabase* db) : db_(db) {}
  // Destroying an open fake, for example when the access object or the pool drops it, also lowers
  // the open count.
  ~FakeConnection() override { Close(); }
  // With fail_open the error carries number 101 and its description, which the tests expect to see
  // joined as "101 <description>" in the message box.
  bool Open(const std::string& odbc_text, SqlError* error) override {
    db_->opened.push_back(odbc_text);
    if (db_->fail_open) {
      error->number = 101;
      error->description = "[08001] server non raggiungibile";
      return false;
    }
    open_ = true;
    ++db_->open_connections;
    return true;
  }
  bool IsOpen() const override { return open_; }
  void Close() override {
    // The guard keeps a second Close, such as the one from the destructor, from lowering the count
    // twice.
    if (open_) --db_->open_connections;
    open_ = false;
  }
  // With fail_execute the result is left untouched and the error number is 7; otherwise the whole
  // canned answer is returned, whatever the statement or parameters.
  bool Execute(const std::string& statement, const std::vector<std::string>& parameters, RecordSet* result,
               SqlError* error) override {
    db_->runs.push_back({statement, parameters});
    if (db_->fail_execute) {
      error->number = 7;
      error->description = "[42S02] tabella inesistente";
      return false;
    }
    *result = db_->answer;
    return true;
  }

 private:
  FakeDatabase* db_;
  bool open_ = false;
};

// context_, boxes_, host_, temp_, WriteServerConfig and Shown used below are not declared here, so
// they come from SqlAccessFixture.
class ClsAccessoAdoTest : public SqlAccessFixture {
 protected:
  ClsAccessoAdoTest() {
    // The lambda captures this, so every connection made writes into the same db_; a test can
    // replace the factory, as the pool test does.
    context_.NewConnection = [this]() { return std::make_unique<FakeConnection>(&db_); };
  }

  // MoveFirst leaves the cursor on row 0, so a test that moves it can check that ReplaceDbNull
  // puts it back.
  static RecordSet Rows(std::vector<FieldInfo> fields, std::vector<RecordSet::Row> rows) {
    RecordSet rs;
    for (FieldInfo& f : fields) rs.AppendField(std::move(f));
    for (RecordSet::Row& r : rows) rs.AddNew(std::move(r));
    rs.MoveFirst();
    return rs;
  }

  FakeDatabase db_;
};

// The config path that error messages report; expected box texts embed it.
const std::string kPath = "C:\\NARO-STD\\ServerConfig.ini";

// Each case shows how one config file and one program key become a connection text: key 37 gives
// QXBD2004TAB, 26 gives QXANAGRAARC, 30 gives QXIMMOBILIARC and 99 gives no Initial Catalog at
// all.
TEST_F(ClsAccessoAdoTest, ConnectionTextsFromServerConfig) {
  struct Case {
    const char* what;
    std::string ini;
    int32_t program_key;
    std::string text;
  };
  // Shared start for the MySQL cases: instance "0", studio code 7 (hence DATABASE=VQSTUDIO-7) and
  // user root.
  const std::string mysql = "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=MYSQL\r\nCodiceStudio=7\r\nSqlUser=root\r\n";
  // Points worth tracing: a missing CodiceStudio leaves "VQSTUDIO-" with nothing after it, a named
  // instance I1 becomes SERVER=pg\I1, integrated authentication drops both user and password, and
  // an unknown TipoSql falls back to the SQL Server form.
  const Case cases[] = {
      {"mysql, framed password, instance 0",
       mysql + "MachineName=db.local\r\nSqlPwd=" + EncodeConfigText("s3cret") + "\r\n", 37,
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db.local;PORT=3306;DATABASE=VQSTUDIO-7;USER=root;"
       "PASSWORD=s3cret"},
      {"mysql, own port", mysql + "MachineName=db.local;PORT=3307\r\n", 37,
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db.local;PORT=3307;DATABASE=VQSTUDIO-7;USER=root;"},
      {"postgresql, port in lower case, plain password",
       "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=PostgreSql\r\nMachineName=pg;port=6543\r\nSqlUser=u\r\nSqlPwd=pw\r\n"
       "CodiceStudio=" +
           EncodeConfigText("S1") + "\r\n",
       37, "DRIVER={PostgreSQL Unicode};SERVER=pg;port=6543;DATABASE=VQSTUDIO-S1;UID=u;PWD=pw"},
      {"postgresql, no password, default user",
       "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=pg\r\n", 37,
       "DRIVER={PostgreSQL Unicode};SERVER=pg;PORT=5432;DATABASE=VQSTUDIO-;UID=sa;"},
      {"postgresql, named instance", "[Instance]\r\nName=I1\r\n[I1]\r\nTipoSql=POSTGRESQL\r\nMachineName=pg\r\n", 37,
       "DRIVER={PostgreSQL Unicode};SERVER=pg\\I1;PORT=5432;DATABASE=VQSTUDIO-;UID=sa;"},
      {"sql server without Instance section", "[ORVOSTUDIO]\r\nMachineName=SRV\r\nSqlPwd=pw\r\n", 37,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=pw;Initial Catalog=QXBD2004TAB;"
       "Data Source=SRV\\ORVOSTUDIO"},
      {"sql server, integrated authentication",
       "[ORVOSTUDIO]\r\nMachineName=SRV\r\nIntegratedAuth=y\r\nSqlUser=mario\r\nSqlPwd=pw\r\n", 26,
       "Provider=SQLOLEDB.1;Persist Security Info=False;Integrated Security=SSPI;Initial Catalog=QXANAGRAARC;"
       "Data Source=SRV\\ORVOSTUDIO"},
      {"sql server, key without database, empty user",
       "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=SQLSERVER\r\nMachineName=SRV\r\nSqlUser=\r\n", 99,
       "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=SRV"},
      {"sql server, framed password, key 30",
       "[ORVOSTUDIO]\r\nMachineName=SRV\r\nSqlPwd=" + EncodeConfigText("x#y") + "\r\n", 30,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=x#y;Initial Catalog=QXIMMOBILIARC;"
       "Data Source=SRV\\ORVOSTUDIO"},
      {"unknown product is sql server", "[ORVOSTUDIO]\r\nTipoSql=ORACLE\r\nMachineName=SRV\r\nSqlUser=u\r\n", 37,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=u;Initial Catalog=QXBD2004TAB;"
       "Data Source=SRV\\ORVOSTUDIO"},
      {"sqlite file", "[ORVOSTUDIO]\r\nTipoSql=SQLITE\r\nMachineName=C:\\NARO-STD\\Riferimento.sqlite\r\n", 37,
       "DRIVER={SQLite3};DATABASE=C:\\NARO-STD\\Riferimento.sqlite"},
      {"file with LF line ends", "[Instance]\nName=0\n[0]\nTipoSql=POSTGRESQL\nMachineName=pg\nSqlUser=u\n", 37,
       "DRIVER={PostgreSQL Unicode};SERVER=pg;PORT=5432;DATABASE=VQSTUDIO-;UID=u;"},
  };
  // A new access object is made for every case, so no case sees the binding of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteServerConfig(c.ini);
    // The config text is cached in the context; without clearing it, every case would reuse the
    // first file read (see ServerConfigIsReadOncePerRun).
    context_.ServerConfigText.clear();  // a fresh run
    ClsAccessoAdo access(&context_);
    access.SetApplication(c.program_key, 0);
    EXPECT_EQ(access.connection_text(), c.text);
    // The program name is formed from the key: 37 gives "Tabelle 37".
    EXPECT_EQ(access.program_name(), "Tabelle " + std::to_string(c.program_key));
    // The streamed front() is evaluated only when the expectation fails, that is only when a box
    // was shown.
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front().text;
    // Cleared so that the next case starts with no boxes.
    boxes_.shown.clear();
  }
}

// No config file is written: SetApplication reports it once, still builds a SQL Server text with
// an empty Data Source, and later queries fail without opening anything.
TEST_F(ClsAccessoAdoTest, MissingServerConfigIsReportedAndQueriesAnswerNothing) {
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{"95199:Tabelle 37|" + kPath + "||"});
  EXPECT_EQ(access.connection_text(),
            "Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=QXBD2004TAB;Data Source=");
  EXPECT_EQ(access.TipoSql(), kSqlServer);

  EXPECT_FALSE(access.EseguiQuery("SELECT 1", true, "").has_value());
  EXPECT_TRUE(db_.opened.empty());
  EXPECT_EQ(boxes_.shown.size(), 1u);  // no further message
}

// The instance section SEDE exists but has no MachineName. Binding reports that section by name,
// and the failed open then adds a second box of its own kind.
TEST_F(ClsAccessoAdoTest, MissingMachineNameIsReportedAndTheConnectionFails) {
  WriteServerConfig("[Instance]\r\nName=SEDE\r\n[SEDE]\r\nTipoSql=POSTGRESQL\r\n");
  db_.fail_open = true;
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{"95202:Tabelle 37|" + kPath + "|SEDE|"});
  EXPECT_FALSE(access.EseguiQuery("SELECT 1", true, "").has_value());
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[1].text.substr(0, 6), "95193:");
}

// EseguiQuery on an object that SetApplication never bound shows one box with empty fields, leaves
// the connection text empty and opens nothing. Its catalogue argument does not bind it.
TEST_F(ClsAccessoAdoTest, ObjectNotBoundShows95201AndRunsNothing) {
  WriteServerConfig("[ORVOSTUDIO]\r\nMachineName=SRV\r\n");
  ClsAccessoAdo access(&context_);
  EXPECT_FALSE(access.EseguiQuery("SELECT 1", true, "QXBD2004TAB").has_value());
  EXPECT_EQ(Shown(), std::vector<std::string>{"95201:|||"});
  EXPECT_EQ(access.connection_text(), "");
  EXPECT_TRUE(db_.opened.empty());
}

// Once bound, the catalogue passed to a query changes neither the stored text nor the database
// opened.
TEST_F(ClsAccessoAdoTest, CatalogueOfAQueryIsIgnoredOnceBound) {
  WriteServerConfig("[ORVOSTUDIO]\r\nMachineName=SRV\r\nSqlPwd=pw\r\n");
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  const std::string built = access.connection_text();
  ASSERT_TRUE(access.EseguiQuery("SELECT 1", false, "ALTRODB").has_value());
  EXPECT_EQ(access.connection_text(), built);
  ASSERT_EQ(db_.opened.size(), 1u);
  // The text handed to Open is an ODBC form built from the same fields, not connection_text:
  // server SRV\ORVOSTUDIO, user sa, password pw, database QXBD2004TAB.
  EXPECT_EQ(db_.opened[0], "DRIVER={FreeTDS};SERVER=SRV\\ORVOSTUDIO;UID=sa;PWD=pw;DATABASE=QXBD2004TAB");
}

// Without a pool, each query opens its own connection and closes it before returning, so two
// queries mean two opens and an open count back to 0 each time.
TEST_F(ClsAccessoAdoTest, EachQueryOpensAndClosesAndBindsItsParameters) {
  WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=pg\r\nSqlPwd=pw\r\n");
  db_.answer = Rows({{"A", kAdInteger}}, {{FieldValue::Integer(1)}});
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  for (int i = 0; i < 2; ++i) {
    // The parameters reach Execute exactly as given; the quote in O'Brien is not escaped in the
    // statement text.
    std::optional<RecordSet> rs = access.EseguiQuery("SELECT * FROM T WHERE K = ?", {"O'Brien"}, true, "");
    ASSERT_TRUE(rs.has_value());
    EXPECT_EQ(rs->RecordCount(), 1u);
    EXPECT_EQ(db_.open_connections, 0);
    EXPECT_FALSE(access.ConnectionAlreadyOpen());
  }
  ASSERT_EQ(db_.runs.size(), 2u);
  EXPECT_EQ(db_.runs[0].statement, "SELECT * FROM T WHERE K = ?");
  EXPECT_EQ(db_.runs[0].parameters, std::vector<std::string>{"O'Brien"});
  EXPECT_EQ(db_.opened.size(), 2u);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ClsAccessoAdoTest, APoolKeepsTheSessionBetweenQueriesButNeverABrokenOne) {
  // As the reference look-ups do: a new access object for each query, all
  // through one pool. The shape stays open-query-close; the login is made
  // once, and again only after a query failed.
  WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=pg\r\nSqlPwd=pw\r\n");
  db_.answer = Rows({{"A", kAdInteger}}, {{FieldValue::Integer(1)}});
  // The pool wraps the same fake factory, and the context takes the pool's factory, so every
  // access object made by query() draws its connection from it.
  SqlConnectionPool pool([this]() { return std::make_unique<FakeConnection>(&db_); });
  context_.NewConnection = pool.Factory();
  auto query = [this]() {
    ClsAccessoAdo access(&context_);
    access.SetApplication(37, 0);
    bool answered = access.EseguiQuery("SELECT * FROM T WHERE K = ?", {"1"}, true, "").has_value();
    EXPECT_FALSE(access.ConnectionAlreadyOpen());
    return answered;
  };
  EXPECT_TRUE(query());
  EXPECT_TRUE(query());
  EXPECT_TRUE(query());
  // Three successful queries with one login: the first connection went back to the pool after each
  // query and was handed out again.
  EXPECT_EQ(db_.opened.size(), 1u) << "one login for three queries";
  EXPECT_EQ(db_.open_connections, 1) << "the session waits in the pool";
  db_.fail_execute = true;
  EXPECT_FALSE(query());
  // The failed query's session is not returned to the pool, so the fake's count drops to 0.
  EXPECT_EQ(db_.open_connections, 0) << "a session whose query failed is closed, not kept";
  db_.fail_execute = false;
  EXPECT_TRUE(query());
  EXPECT_EQ(db_.opened.size(), 2u) << "a new login after the failure";
  // Five runs: three successes, one failure and one success on the new login.
  EXPECT_EQ(db_.runs.size(), 5u);
}

// The shown connection text swaps the password for eight asterisks. A failure box joins the
// program name, the stage, the error number with its description, and that shown text, separated
// by "|".
TEST_F(ClsAccessoAdoTest, FailuresShowTheirMessageWithThePasswordHidden) {
  WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=MYSQL\r\nMachineName=my\r\nSqlUser=root\r\nSqlPwd=" +
                    EncodeConfigText("Segreto1") + "\r\n");
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  const std::string shown =
      "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=my;PORT=3306;DATABASE=VQSTUDIO-;USER=root;PASSWORD=********";
  EXPECT_EQ(access.shown_connection_text(), shown);

  db_.fail_open = true;
  // A refused open leaves no connection, and the object stays bound for the next query.
  EXPECT_FALSE(access.EseguiQuery("SELECT 1", true, "").has_value());
  db_.fail_open = false;
  db_.fail_execute = true;
  EXPECT_FALSE(access.EseguiQuery("SELECT 1", true, "").has_value());
  EXPECT_EQ(db_.open_connections, 0);  // closed after the failed query
  db_.fail_execute = false;
  EXPECT_TRUE(access.EseguiQuery("SELECT 1", true, "").has_value());  // and usable again

  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "95193:Tabelle 37|connessione database|101 [08001] server non raggiungibile|" + shown,
                         "95197:Tabelle 37|esecuzione query|7 [42S02] tabella inesistente|" + shown,
                     }));
  // The encoded password from the config must not appear, decoded, in any box.
  for (const FakeMessageBoxes::Box& box : boxes_.shown) EXPECT_EQ(box.text.find("Segreto1"), std::string::npos);
}

// The second object is made without clearing ServerConfigText, so it reuses the text cached by the
// first and still points at PRIMO after the file was rewritten.
TEST_F(ClsAccessoAdoTest, ServerConfigIsReadOncePerRun) {
  WriteServerConfig("[ORVOSTUDIO]\r\nMachineName=PRIMO\r\n");
  ClsAccessoAdo first(&context_);
  first.SetApplication(37, 0);
  WriteServerConfig("[ORVOSTUDIO]\r\nMachineName=SECONDO\r\n");
  ClsAccessoAdo second(&context_);
  second.SetApplication(37, 0);
  EXPECT_EQ(ConnectionItem(second.connection_text(), "Data Source"), "PRIMO\\ORVOSTUDIO");
}

// Only SQL Server without DbUnico prefixes the table with "[catalogue].."; DbUnico, PostgreSQL and
// SQLite all return the bare table name.
TEST_F(ClsAccessoAdoTest, PrepareTable) {
  struct Case {
    std::string ini;
    std::string table;
  };
  const Case cases[] = {
      {"[ORVOSTUDIO]\r\nMachineName=SRV\r\n", "[QXBD2004TAB]..T149Nazioni"},
      {"[ORVOSTUDIO]\r\nMachineName=SRV\r\nDbUnico=y\r\n", "T149Nazioni"},
      {"[ORVOSTUDIO]\r\nMachineName=pg\r\nTipoSql=POSTGRESQL\r\n", "T149Nazioni"},
      {"[ORVOSTUDIO]\r\nMachineName=C:\\r.sqlite\r\nTipoSql=SQLITE\r\n", "T149Nazioni"},
  };
  for (const Case& c : cases) {
    WriteServerConfig(c.ini);
    context_.ServerConfigText.clear();
    ClsAccessoAdo access(&context_);
    access.SetApplication(37, 0);
    EXPECT_EQ(access.PrepareTable("QXBD2004TAB", "T149Nazioni"), c.table) << c.ini;
  }
}

// A SQLite file that does not exist is reported as a connection failure (53 with the Windows path)
// before any Open. Once the file exists under the mapped temp folder, the open uses its host path
// and NoCreat=1.
TEST_F(ClsAccessoAdoTest, SqliteFileThatIsMissingIsAConnectionFailure) {
  WriteServerConfig("[ORVOSTUDIO]\r\nTipoSql=SQLITE\r\nMachineName=C:\\NARO-STD\\Manca.sqlite\r\n");
  ClsAccessoAdo access(&context_);
  access.SetApplication(37, 0);
  EXPECT_FALSE(access.EseguiQuery("SELECT 1", true, "").has_value());
  EXPECT_TRUE(db_.opened.empty());
  EXPECT_EQ(Shown(), std::vector<std::string>{
                         "95193:Tabelle 37|connessione database|53 file del database non trovato: "
                         "C:\\NARO-STD\\Manca.sqlite|DRIVER={SQLite3};DATABASE=C:\\NARO-STD\\Manca.sqlite"});

  // C:\NARO-STD\Manca.sqlite maps to "c/NARO-STD/Manca.sqlite" under temp_, so writing an empty
  // file there makes the path exist.
  ASSERT_TRUE(host_.env->WriteFileAtomic(temp_.Sub("c/NARO-STD/Manca.sqlite"), "").ok());
  EXPECT_TRUE(access.EseguiQuery("SELECT 1", true, "").has_value());
  ASSERT_EQ(db_.opened.size(), 1u);
  EXPECT_EQ(db_.opened[0], "DRIVER={SQLite3};Database=" + temp_.Sub("c/NARO-STD/Manca.sqlite") + ";NoCreat=1");
}

// ---- Null replacement ----

class ReplaceDbNullTest : public ClsAccessoAdoTest {
 protected:
  // Each call rebinds a new object to the product named, dropping the object made before, and
  // clears the boxes so that only ReplaceDbNull's own messages remain.
  ClsAccessoAdo& Bound(const std::string& product) {
    WriteServerConfig("[ORVOSTUDIO]\r\nMachineName=h\r\nTipoSql=" + product + "\r\n");
    context_.ServerConfigText.clear();
    access_ = std::make_unique<ClsAccessoAdo>(&context_);
    access_->SetApplication(37, 0);
    boxes_.shown.clear();
    return *access_;
  }
  std::unique_ptr<ClsAccessoAdo> access_;
};

// Each listed field type has a typed empty value for a null. Binary stays null, and timestamps get
// the null date, which by default is kAdoDayZero in year 1899.
TEST_F(ReplaceDbNullTest, NullsBecomeTypedEmptyValues) {
  struct Case {
    int32_t type;
    FieldValue replaced;
  };
  const Case cases[] = {
      {kAdInteger, FieldValue::Integer(0)},     {kAdNumeric, FieldValue::Decimal("0")},
      {kAdBoolean, FieldValue::Boolean(false)}, {kAdTinyInt, FieldValue::Boolean(false)},
      {kAdBinary, FieldValue::Null()},          {kAdDbTimeStamp, FieldValue::Date(kAdoDayZero)},
      {kAdVarChar, FieldValue::Text("")},       {kAdVarWChar, FieldValue::Text("")},
  };
  ClsAccessoAdo& access = Bound("SQLSERVER");
  for (const Case& c : cases) {
    // Two rows: a null to replace and an Integer 5 that must stay. The cursor is moved to row 1 to
    // check that ReplaceDbNull leaves it back at row 0.
    RecordSet rs = Rows({{"F", c.type}}, {{FieldValue::Null()}, {FieldValue::Integer(5)}});
    rs.MoveNext();
    access.ReplaceDbNull(&rs);
    EXPECT_EQ(rs.Position(), 0);
    EXPECT_EQ(rs.Value("F"), c.replaced) << c.type;
    EXPECT_EQ(rs.Rows()[1][0], FieldValue::Integer(5)) << c.type;
  }
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(FieldValue::Date(kAdoDayZero).date().year, 1899);
}

// A null in a field of a type without a replacement stays null. It is reported once per field,
// with the type's number and the field name in brackets.
TEST_F(ReplaceDbNullTest, NullOfAnotherTypeIsReportedAndStays) {
  ClsAccessoAdo& access = Bound("SQLSERVER");
  RecordSet rs = Rows({{"Codice", kAdVarChar}, {"Note", kAdLongVarWChar}, {"Dal", kAdDbDate}},
                      {{FieldValue::Text("1"), FieldValue::Null(), FieldValue::Null()}});
  access.ReplaceDbNull(&rs);
  EXPECT_TRUE(rs.Value("Note").IsNull());
  EXPECT_TRUE(rs.Value("Dal").IsNull());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"95129:203 (Note)|||", "95129:133 (Dal)|||"}));
}

// set_NullDate replaces the date that timestamp nulls receive.
TEST_F(ReplaceDbNullTest, NullDateCanBeChanged) {
  ClsAccessoAdo& access = Bound("SQLSERVER");
  Timestamp date{2000, 1, 1, 0, 0, 0, 0};
  access.set_NullDate(date);
  RecordSet rs = Rows({{"D", kAdDbTimeStamp}}, {{FieldValue::Null()}});
  access.ReplaceDbNull(&rs);
  EXPECT_EQ(rs.Value("D"), FieldValue::Date(date));
}

// For MySQL, tinyint values become booleans (1 to true, 0 to false, null to false); for SQL Server
// a non-null tinyint keeps its integer value.
TEST_F(ReplaceDbNullTest, MySqlOneByteIntegersBecomeBooleans) {
  ClsAccessoAdo& access = Bound("MYSQL");
  RecordSet rs = Rows({{"B", kAdTinyInt}}, {{FieldValue::Integer(1)}, {FieldValue::Integer(0)}, {FieldValue::Null()}});
  access.ReplaceDbNull(&rs);
  EXPECT_EQ(rs.Rows()[0][0], FieldValue::Boolean(true));
  EXPECT_EQ(rs.Rows()[1][0], FieldValue::Boolean(false));
  EXPECT_EQ(rs.Rows()[2][0], FieldValue::Boolean(false));

  ClsAccessoAdo& other = Bound("SQLSERVER");
  RecordSet kept = Rows({{"B", kAdTinyInt}}, {{FieldValue::Integer(1)}});
  other.ReplaceDbNull(&kept);
  EXPECT_EQ(kept.Rows()[0][0], FieldValue::Integer(1));
}

// For PostgreSQL a field name that repeats an earlier one, ignoring case ("CODICE" after
// "codice"), is dropped with its values. The fields kept keep their full FieldInfo, nulls are
// replaced, and the cursor ends on row 0.
TEST_F(ReplaceDbNullTest, PostgreSqlWorksOnACopyWithoutRepeatedNames) {
  ClsAccessoAdo& access = Bound("POSTGRESQL");
  FieldInfo price{"Prezzo", kAdNumeric, 12, kAdFldIsNullable, 10, 2};
  RecordSet rs = Rows({{"codice", kAdVarWChar, 5}, price, {"CODICE", kAdVarWChar, 9}},
                      {{FieldValue::Text("A"), FieldValue::Null(), FieldValue::Text("x")},
                       {FieldValue::Null(), FieldValue::Decimal("1.50"), FieldValue::Text("y")}});
  access.ReplaceDbNull(&rs);
  ASSERT_EQ(rs.Fields().size(), 2u);
  EXPECT_EQ(rs.Fields()[0], (FieldInfo{"codice", kAdVarWChar, 5}));
  EXPECT_EQ(rs.Fields()[1], price);
  EXPECT_EQ(rs.Rows()[0], (RecordSet::Row{FieldValue::Text("A"), FieldValue::Decimal("0")}));
  EXPECT_EQ(rs.Rows()[1], (RecordSet::Row{FieldValue::Text(""), FieldValue::Decimal("1.50")}));
  EXPECT_EQ(rs.Position(), 0);
}

// ---- the look-up helper ----

TEST_F(ClsAccessoAdoTest, QueryFirstValueAnswersTheFirstRowsColumn) {
  // QueryFirstValue binds through GetProgram with key 37 and year 0. It matches the column name
  // ignoring case and answers from the first row only. It gives "" for an unknown column, for no
  // rows and for a failed query.
  WriteServerConfig("[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=pg\r\n");
  std::vector<std::string> bound_programs;
  context_.GetProgram = [&bound_programs](int32_t key, int32_t anno) {
    bound_programs.push_back(std::to_string(key) + "/" + std::to_string(anno));
    UmProgram p;
    p.ArchiveDrive = "C:";
    p.CompletePath = "\\NARO-STD\\X";
    return p;
  };
  db_.answer = Rows({{"T149_Descrizione", kAdVarWChar}}, {{FieldValue::Text("FRANCIA")}, {FieldValue::Text("altro")}});
  EXPECT_EQ(QueryFirstValue(&context_, "SELECT * FROM T149Nazioni WHERE PK_CodiceNaz = ?", {"029"}, "t149_descrizione"),
            "FRANCIA");
  EXPECT_EQ(QueryFirstValue(&context_, "q", {}, "NonCe"), "");
  db_.answer = Rows({{"T149_Descrizione", kAdVarWChar}}, {});
  EXPECT_EQ(QueryFirstValue(&context_, "q", {}, "T149_Descrizione"), "");
  db_.fail_execute = true;
  EXPECT_EQ(QueryFirstValue(&context_, "q", {}, "T149_Descrizione"), "");
  EXPECT_EQ(bound_programs.front(), "37/0");
}

}  // namespace
}  // namespace zefora
