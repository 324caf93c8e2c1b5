/*
 * Exercises the ServerConfig.ini helpers through tables of inputs and expected outputs: decoding
 * and encoding of '#'-framed values, the path of the file, the settings read from its text, and
 * the connection texts built from ConnectionParts, down to the items read back out of them. Each
 * table loop streams its input after a failed check, so a failure names the case that broke.
 */
#include "env/server_config.h"

#include <gtest/gtest.h>

#include <string>

namespace zefora {
namespace {

TEST(DecodeConfigTextTest, FramedValuesAreDecodedOthersKeptAsTheyAre) {
  struct Case {
    std::string stored;
    std::string decoded;
  };
  // Covers unframed values, a frame on one side only, frames too short for the header, a zero
  // count, and counts larger than the pairs that follow; every malformed framed value must give ""
  // rather than partial text.
  const Case cases[] = {
      {"secret", "secret"},    // not framed
      {"#secret", "#secret"},  // framed on one side only
      {"secret#", "secret#"},
      {"", ""},
      {"#@Ca@bFcF#",
       "\x01"
       "bc"},                 // d = 0, n = 3, hand-decoded
      {"#14AFBFCF#", "abc"},  // d = 1: n = ('4' - 1) AND 15 = 3
      {"#@@#", ""},           // n = 0
      {"#", ""},              // framed, fewer than three characters
      {"##", ""},
      {"#@E#", ""},    // n = 5 but no pairs: a failure gives ""
      {"#@BAF#", ""},  // the second pair is missing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeConfigText(c.stored), c.decoded) << c.stored;
  }
}

// Round trips include a ';', bytes above 127 and exactly 15 characters, the most the header can
// count.
TEST(DecodeConfigTextTest, EncodedValuesComeBack) {
  for (std::string plain : {"", "a", "P@ss;w0rd", "\xE8\xE0\x80 x", "fifteen chars!!"}) {
    std::string stored = EncodeConfigText(plain);
    // Checking the frame as well as the round trip shows that even "" is stored framed, so
    // DecodeConfigText decodes it instead of passing it through.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front(), '#');
    EXPECT_EQ(stored.back(), '#');
    EXPECT_EQ(DecodeConfigText(stored), plain);
  }
  EXPECT_EQ(EncodeConfigText("sixteen chars!!!"), "");  // the header holds at most 15
}

TEST(ServerConfigPathTest, CutAfterTheFirstBackslashFromTheFourthCharacter) {
  // Joined text "C:\NARO-STD\2023\TAB": the search starts at the 4th character, after the leading
  // backslash, so the cut falls after "NARO-STD\".
  EXPECT_EQ(ServerConfigPath("C:", "\\NARO-STD\\2023\\TAB"), "C:\\NARO-STD\\ServerConfig.ini");
  EXPECT_EQ(ServerConfigPath("X:", "\\NARO-STD\\"), "X:\\NARO-STD\\ServerConfig.ini");
  // No backslash from the 4th character on, so the whole text is kept and a backslash is added
  // before the file name.
  EXPECT_EQ(ServerConfigPath("C:", "\\NARO-STD"), "C:\\NARO-STD\\ServerConfig.ini");
  // Empty inputs still produce a path: only the added backslash and the file name.
  EXPECT_EQ(ServerConfigPath("", ""), "\\ServerConfig.ini");
}

TEST(ReadServerSettingsTest, InstanceSectionAndDefaults) {
  // An empty text finds no section, so every field keeps its default and StudioDbName is the bare
  // prefix.
  ServerSettings none = ReadServerSettings("");
  EXPECT_EQ(none.instance, "ORVOSTUDIO");
  EXPECT_EQ(none.TipoSql, kSqlServer);
  EXPECT_EQ(none.SqlUser, "sa");
  EXPECT_FALSE(none.DbUnico);
  EXPECT_FALSE(none.IntegratedAuth);
  EXPECT_EQ(none.StudioDbName(), "VQSTUDIO-");

  // No "Instance" section: the keys come from section ORVOSTUDIO, and a
  // key of another section is not seen.
  ServerSettings s = ReadServerSettings(
      "[ALTRO]\r\nMachineName=wrong\r\n[orvostudio]\r\nTipoSql = postgresql\r\nMachineName=db1\r\n"
      "DbUnico=y\r\nCodiceStudio=#@CAFBFCF#\r\nSqlUser=\r\nSqlPwd=plain\r\nIntegratedAuth=N\r\n");
  // With no Instance section the instance stays the default, and the section header "[orvostudio]"
  // matches it despite its case.
  EXPECT_EQ(s.instance, "ORVOSTUDIO");
  EXPECT_EQ(s.TipoSql, kPostgreSql);
  EXPECT_EQ(s.MachineName, "db1");
  // "y" reads as true here and "N" below as false.
  EXPECT_TRUE(s.DbUnico);
  EXPECT_EQ(s.CodiceStudio, "abc");
  EXPECT_EQ(s.StudioDbName(), "VQSTUDIO-abc");
  EXPECT_EQ(s.SqlUser, "");  // present and empty: empty
  // An unframed password is taken as it stands.
  EXPECT_EQ(s.SqlPwd, "plain");
  EXPECT_FALSE(s.IntegratedAuth);

  struct Kind {
    const char* text;
    SqlProduct product;
  };
  // Product names match in any case; an unknown name and an empty value both fall back to SQL
  // Server.
  for (const Kind& k : {Kind{"SQLSERVER", kSqlServer}, Kind{"MySql", kMySql}, Kind{"POSTGRESQL", kPostgreSql},
                        Kind{"sqlite", kSqlite}, Kind{"ORACLE", kSqlServer}, Kind{"", kSqlServer}}) {
    // The Instance section redirects the lookup to section X, so TipoSql is read there.
    std::string text = std::string("[Instance]\r\nName=X\r\n[X]\r\nTipoSql=") + k.text + "\r\n";
    EXPECT_EQ(ReadServerSettings(text).TipoSql, k.product) << k.text;
  }
}

TEST(ConnectionTextTest, ServerWithInstance) {
  EXPECT_EQ(ServerWithInstance(kSqlServer, "SRV", "ORVOSTUDIO"), "SRV\\ORVOSTUDIO");
  // The instance is appended even after a MachineName that already carries a ";PORT=" item.
  EXPECT_EQ(ServerWithInstance(kPostgreSql, "db;PORT=1", "I"), "db;PORT=1\\I");
  EXPECT_EQ(ServerWithInstance(kMySql, "db", "0"), "db");
  // An empty MachineName still gets "\instance", giving a server text that cannot connect.
  EXPECT_EQ(ServerWithInstance(kSqlServer, "", "ORVOSTUDIO"), "\\ORVOSTUDIO");
  EXPECT_EQ(ServerWithInstance(kSqlite, "C:\\ref.sqlite", "ORVOSTUDIO"), "C:\\ref.sqlite");
}

TEST(ConnectionTextTest, ShownTextHidesThePasswordOnly) {
  ConnectionParts p;
  p.product = kPostgreSql;
  p.server = "db";
  p.database = "VQSTUDIO-1";
  p.user = "u";
  // A seven-character password holding ';' is shown as eight asterisks, so the mask does not
  // reveal its length here.
  p.password = "s3cr;et";
  EXPECT_EQ(ShownConnectionText(p),
            "DRIVER={PostgreSQL Unicode};SERVER=db;PORT=5432;DATABASE=VQSTUDIO-1;UID=u;PWD=********");
  // Switching the product to SQL Server yields the OLE DB text, which uses catalog and leaves the
  // database field unused.
  p.product = kSqlServer;
  p.catalog = "Q";
  EXPECT_EQ(
      ShownConnectionText(p),
      "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=u;Password=********;Initial Catalog=Q;Data Source=db");
  // With no password there is nothing to hide, so the shown and built texts are identical.
  p.password.clear();
  EXPECT_EQ(ShownConnectionText(p), BuildConnectionText(p));
}

TEST(ConnectionTextTest, OdbcTextOfEachProduct) {
  struct Case {
    const char* what;
    ConnectionParts parts;
    const char* odbc;
  };
  ConnectionParts sql;
  sql.product = kSqlServer;
  sql.server = "SRV\\ORVOSTUDIO";
  sql.user = "sa";
  sql.password = "p;w}";
  sql.catalog = "QXBD2004TAB";
  ConnectionParts sql_port = sql;
  // The "tcp:" prefix is dropped and the ",1444" part becomes a separate Port item.
  sql_port.server = "tcp:10.0.0.5,1444";
  // With no password the ODBC text carries no PWD item at all.
  sql_port.password.clear();
  ConnectionParts sql_sspi = sql;
  // Integrated authentication replaces UID and PWD with Trusted_Connection=Yes; with the catalog
  // cleared, no DATABASE item follows.
  sql_sspi.integrated_auth = true;
  sql_sspi.catalog.clear();
  ConnectionParts pg;
  pg.product = kPostgreSql;
  pg.server = "db";
  pg.database = "VQSTUDIO-X";
  pg.user = "u";
  pg.password = "pw";
  // A login holding ";" and "}" stays one item each: in braces, "}" doubled.
  ConnectionParts pg_quoted = pg;
  pg_quoted.user = "u;v";
  pg_quoted.password = "p;w}x{";
  ConnectionParts mysql_quoted = pg_quoted;
  mysql_quoted.product = kMySql;
  ConnectionParts lite;
  lite.product = kSqlite;
  // This Windows path never reaches the ODBC text; the host path passed separately takes its
  // place.
  lite.server = "C:\\NARO-STD\\Riferimento.sqlite";
  const Case cases[] = {
      {"sql server", sql, "DRIVER={FreeTDS};SERVER=SRV\\ORVOSTUDIO;UID=sa;PWD={p;w}}};DATABASE=QXBD2004TAB"},
      {"sql server port", sql_port, "DRIVER={FreeTDS};SERVER=10.0.0.5;Port=1444;UID=sa;DATABASE=QXBD2004TAB"},
      {"sql server sspi", sql_sspi, "DRIVER={FreeTDS};SERVER=SRV\\ORVOSTUDIO;Trusted_Connection=Yes"},
      {"postgresql", pg, "DRIVER={PostgreSQL Unicode};SERVER=db;PORT=5432;DATABASE=VQSTUDIO-X;UID=u;PWD=pw"},
      {"postgresql quoted login", pg_quoted,
       "DRIVER={PostgreSQL Unicode};SERVER=db;PORT=5432;DATABASE=VQSTUDIO-X;UID={u;v};PWD={p;w}}x{}"},
      {"mysql quoted login", mysql_quoted,
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db;PORT=3306;DATABASE=VQSTUDIO-X;USER={u;v};PASSWORD={p;w}}x{}"},
      {"sqlite", lite, "DRIVER={SQLite3};Database=/data/c/Riferimento.sqlite;NoCreat=1"},
  };
  for (const Case& c : cases) {
    // Every case gets the same host path; only the SQLite case uses it.
    EXPECT_EQ(OdbcConnectionText(c.parts, BuildConnectionText(c.parts), "/data/c/Riferimento.sqlite"), c.odbc)
        << c.what;
  }
}

TEST(ConnectionTextTest, ConnectionItem) {
  const std::string text = "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Q;Data Source=SRV\\I";
  // The key is matched in any case.
  EXPECT_EQ(ConnectionItem(text, "data source"), "SRV\\I");
  EXPECT_EQ(ConnectionItem(text, "User ID"), "sa");
  EXPECT_EQ(ConnectionItem(text, "Password"), "");
  // An absent key and a key with an empty value both read as "".
  EXPECT_EQ(ConnectionItem("Provider=X;Data Source=", "Data Source"), "");
  // Braces are removed and the ';' inside them stays part of the value.
  EXPECT_EQ(ConnectionItem("DRIVER={A;B};X=1", "DRIVER"), "A;B");
}

}  // namespace
}  // namespace zefora
