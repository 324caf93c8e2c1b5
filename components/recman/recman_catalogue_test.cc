/*
 * Tests the catalogue loader, the number reading it shares with the suite, key building, and the
 * record-manager configuration parsing. The fixture gives each test its own temporary folder, into
 * which the test writes FIL_, IND_ and RECMAN.INI files before loading. Catalogue tests check both
 * the values read and that a faulty catalogue leaves the catalogue empty; configuration tests
 * check parsed values, refusals and the text of refusal messages.
 */
#include "recman_catalogue.h"

#include <gtest/gtest.h>

#include "key_format.h"
#include "platform/test_temp_dir.h"
#include "recman_config.h"

namespace zefora::recman {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  // WriteFileAtomic into the fixture's folder; an ASSERT here ends only this helper, so callers go
  // on even when writing fails.
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(Env::Default()->WriteFileAtomic(dir_.Sub(name), text).ok());
  }

  TempDir dir_;
};

// The FIL file is named "Fil_Cer.xml" while Load asks for "FIL_CER.XML", so it is found only
// through the case-insensitive listing; file 1's FILE element sits inside an extra X element.
TEST_F(CatalogueTest, ReadsFilesKeysAndSegments) {
  // Mixed-case file names, elements at any depth, number attributes with
  // blanks and decimals, and a key-number gap.
  Write("Fil_Cer.xml",
        "<ROOT><X><FILE ID='001' NAME=' ANAG.DAT ' RECLEN=' 60' PATH='arc' DB='1' OPEN='-4'/></X>"
        "<FILE ID='002' NAME='TAB.DAT' RECLEN='20.5' PATH='TAB'/></ROOT>");
  Write("IND_CER.XML",
        "<R><FILE ID='001'>"
        "<KEY ID='01'><SEG ID='01' POS='1' LEN='3' ATTR='1' TYPE='0'/>"
        "<SEG ID='02' POS='4' LEN='10' ATTR='32' TYPE='0'/></KEY>"
        "<KEY ID='02'><SEG ID='01' POS='14' LEN='4' ATTR='1' TYPE='1'/></KEY>"
        "<KEY ID='04'><SEG ID='01' POS='18' LEN='8' ATTR='0' TYPE='0'/></KEY>"
        "</FILE><FILE ID='002'><KEY ID='01'><SEG ID='01' POS='1' LEN='5'/></KEY></FILE></R>");
  RecmanCatalogue catalogue;
  ASSERT_TRUE(catalogue.Load(Env::Default(), dir_.path(), "CER", true).ok());

  const FileDef* anag = catalogue.File(1);
  ASSERT_NE(anag, nullptr);
  EXPECT_EQ(anag->name, "ANAG.DAT");
  EXPECT_EQ(anag->path_kind, "ARC");
  EXPECT_EQ(anag->record_length, 60);
  EXPECT_EQ(anag->open_mode, -4);
  ASSERT_EQ(anag->keys.size(), 4u);
  EXPECT_TRUE(anag->keys[0].unique) << "key 1 is unique even with flag 1";
  // Key 1's two segments have lengths 3 and 10, so its length is 13.
  EXPECT_EQ(anag->keys[0].length, 13);
  EXPECT_EQ(anag->keys[0].segments[1].attributes, 32);
  EXPECT_FALSE(anag->keys[1].unique) << "flag 1 on the first segment allows duplicates";
  EXPECT_FALSE(anag->keys[2].defined) << "key 3 is a gap";
  EXPECT_TRUE(anag->keys[3].unique);
  // RECLEN '20.5' rounds half to even, giving 20 rather than 21.
  EXPECT_EQ(catalogue.File(2)->record_length, 20);
  EXPECT_EQ(catalogue.File(3), nullptr);
}

// The second Load adds file 9 beside file 1 instead of replacing the catalogue; "XYZ" has no
// files, so it passes when optional and fails when required.
TEST_F(CatalogueTest, SecondProcedureAddsFilesAndMissingOptionalIsNoError) {
  Write("FIL_CER.XML", "<R><FILE ID='1' NAME='A.DAT' RECLEN='10' PATH='ARC'/></R>");
  Write("IND_CER.XML", "<R><FILE ID='1'><KEY ID='01'><SEG POS='1' LEN='2'/></KEY></FILE></R>");
  Write("FIL_IMP.XML", "<R><FILE ID='9' NAME='B.DAT' RECLEN='10' PATH='TMP'/></R>");
  Write("IND_IMP.XML", "<R><FILE ID='9'><KEY ID='01'><SEG POS='1' LEN='4'/></KEY></FILE></R>");
  RecmanCatalogue catalogue;
  ASSERT_TRUE(catalogue.Load(Env::Default(), dir_.path(), "CER", true).ok());
  ASSERT_TRUE(catalogue.Load(Env::Default(), dir_.path(), "IMP", false).ok());
  ASSERT_TRUE(catalogue.Load(Env::Default(), dir_.path(), "XYZ", false).ok());
  EXPECT_EQ(catalogue.FileCount(), 2u);
  // File 9's key length 4 comes from the IMP catalogue, showing its keys were read from
  // IND_IMP.XML and not from CER's.
  EXPECT_EQ(catalogue.File(9)->keys[0].length, 4);
  EXPECT_FALSE(catalogue.Load(Env::Default(), dir_.path(), "XYZ", true).ok());
}

// Each case uses a fresh folder and catalogue; a FileCount of 0 after the failure shows that
// nothing read before the fault was kept.
TEST_F(CatalogueTest, FaultyCatalogueIsRefusedWhole) {
  struct Case {
    const char* what;
    const char* fil;
    const char* ind;
  } cases[] = {
      {"missing IND file", "<R><FILE ID='1' NAME='A' RECLEN='1'/></R>", nullptr},
      {"malformed XML", "<R><FILE ID='1' NAME='A' RECLEN='1'></R>", "<R/>"},
      {"segment without length", "<R><FILE ID='1' NAME='A' RECLEN='1'/></R>",
       "<R><FILE ID='1'><KEY ID='01'><SEG POS='1' LEN='0'/></KEY></FILE></R>"},
      {"key without segment", "<R><FILE ID='1' NAME='A' RECLEN='1'/></R>",
       "<R><FILE ID='1'><KEY ID='01'/></FILE></R>"},
      {"file without name", "<R><FILE ID='1' RECLEN='1'/></R>", "<R/>"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(Env::Default()->WriteFileAtomic(dir.Sub("FIL_CER.XML"), c.fil).ok());
    if (c.ind != nullptr) {
      ASSERT_TRUE(Env::Default()->WriteFileAtomic(dir.Sub("IND_CER.XML"), c.ind).ok());
    }
    RecmanCatalogue catalogue;
    Status s = catalogue.Load(Env::Default(), dir.path(), "CER", true);
    EXPECT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(catalogue.FileCount(), 0u) << c.what;
  }
}

// "2.5" gives 2 and "3.5" gives 4 because rounding is half to even; "40000" and "-40000" are
// clamped to the 16-bit range.
TEST(ReadNumberAttributeTest, ReadsAsTheSuiteDoes) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},       {" 1 2 ", 12},      {"-4", -4},      {"2.5", 2},   {"3.5", 4},
      {"7abc", 7},      {"abc", 0},         {"", 0},         {"40000", 32767},
      {"-40000", -32768}, {".5", 0},        {"+8", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumberAttribute(c.text), c.value) << c.text;
}

// The key is bytes 1 to 3 and 6 to 9 of the record, 7 bytes in all; the record has only 8 bytes,
// so the second segment yields 3 bytes and one NUL.
TEST(KeyFormatTest, SegmentsPaddingAndCase) {
  KeyDef key;
  key.defined = true;
  key.segments = {{1, 3, 0, 0}, {6, 4, kAttrCaseInsensitive, 0}};
  key.length = 7;
  std::string record = std::string("abcde") + '\xFF' + "xz";  // CP1252 ÿ
  // The record's own bytes, the last segment running past the end.
  EXPECT_EQ(RecordKey(key, record), std::string("abc") + '\xFF' + "xz" + '\0');
  // Stored form: case-insensitive segment upper-cased (ÿ -> Ÿ is 0x9F).
  EXPECT_EQ(StoredKey(key, record), std::string("abc") + '\x9F' + "XZ" + '\0');
  // Search keys are cut or NUL-completed, then folded the same way.
  EXPECT_EQ(SearchKey(key, "abcxy"), std::string("abcXY\0\0", 7));
  // A search value longer than the key is cut to its 7 bytes before the case-insensitive part is
  // upper-cased.
  EXPECT_EQ(SearchKey(key, "ABCdefghij"), "ABCDEFG");
}

// Parsing an empty text gives the SQLite backend with busy and turn timeouts of 1000 and 60000 ms.
TEST(RecmanConfigTest, ParsesBackendsAndRefusesPasswords) {
  RecmanConfig config;
  ASSERT_TRUE(ParseRecmanConfig("", &config).ok());
  EXPECT_EQ(config.backend, RecmanConfig::Backend::kSqlite);
  EXPECT_EQ(config.busy_timeout_ms, 1000);
  EXPECT_EQ(config.turn_timeout_ms, 60000);

  // Section and key names are matched without regard to case and CRLF line ends are accepted; the
  // seven PostgreSQL keys become pg_params in the order given, renamed to connection-parameter
  // names such as dbname and passfile.
  ASSERT_TRUE(ParseRecmanConfig("[storage]\r\nbackend=postgresql\r\nBusyTimeoutMs=250\r\nturntimeoutms=120000\r\n"
                                "Synchronous=full\r\n[PostgreSQL]\r\nHost=db1\r\nPort=5433\r\n"
                                "Database=arch\r\nUser=zefora\r\nPassFile=/etc/zefora/pgpass\r\n"
                                "SslMode=verify-full\r\nSslRootCert=/etc/zefora/root.crt\r\n",
                                &config)
                  .ok());
  EXPECT_EQ(config.backend, RecmanConfig::Backend::kPostgres);
  EXPECT_EQ(config.busy_timeout_ms, 250);
  EXPECT_EQ(config.turn_timeout_ms, 120000);
  EXPECT_TRUE(config.sqlite_full_sync);
  ASSERT_EQ(config.pg_params.size(), 7u);
  EXPECT_EQ(config.pg_params[0], std::make_pair(std::string("host"), std::string("db1")));
  EXPECT_EQ(config.pg_params[2].first, "dbname");
  EXPECT_EQ(config.pg_params[4].first, "passfile");
  EXPECT_EQ(config.pg_params[6], std::make_pair(std::string("sslrootcert"), std::string("/etc/zefora/root.crt")));

  // Refused: an unknown backend, timeouts outside their ranges or with a unit, Synchronous=OFF, an
  // inline comment after a value, an unknown key, and a Password key.
  const char* refused[] = {
      "[Storage]\nBackend=Oracle\n",
      "[Storage]\nBusyTimeoutMs=-1\n",
      "[Storage]\nBusyTimeoutMs=999999\n",
      "[Storage]\nTurnTimeoutMs=600001\n",
      "[Storage]\nTurnTimeoutMs=1s\n",
      "[Storage]\nSynchronous=OFF\n",
      "[Storage]\nBackend=SQLite ; the default\n",
      "[Storage]\nBackEnd=SQLite\nBusyTimeout=5\n",
      "[PostgreSQL]\nPassword=secret\n",
      "[PostgreSQL]\nFavouriteColour=blue\n",
  };
  for (const char* text : refused) {
    Status s = ParseRecmanConfig(text, &config);
    EXPECT_FALSE(s.ok()) << text;
    // No refusal message may repeat the refused password value.
    EXPECT_EQ(s.message().find("secret"), std::string::npos);
  }
}

// Schema= names the installation's schemas; a name that is not a plain
// lower-case identifier (so that it could change the SQL it is written in)
// or that could meet PostgreSQL's own or the archives' own names is refused.
TEST(RecmanConfigTest, SchemaNameIsAPlainIdentifier) {
  // A repeated Schema= does not replace the first one, and neither Schema nor Installation ends up
  // among the connection parameters.
  RecmanConfig config;
  ASSERT_TRUE(ParseRecmanConfig("[PostgreSQL]\r\nSchema=studio_rossi2\r\nInstallation=4f1c\r\nSchema=other\r\n",
                                &config)
                  .ok());
  EXPECT_EQ(config.pg_schema, "studio_rossi2");
  EXPECT_EQ(config.pg_installation, "4f1c");
  EXPECT_TRUE(config.pg_params.empty());
  // Parsing into the same config again starts from defaults, so the earlier schema does not carry
  // over.
  ASSERT_TRUE(ParseRecmanConfig("[PostgreSQL]\r\nHost=db1\r\n", &config).ok());
  EXPECT_EQ(config.pg_schema, "");

  struct Case {
    const char* name;
    const char* named;  // part of the refusal
  };
  const Case refused[] = {
      {"", "1 to 20"},
      {"a23456789012345678901", "1 to 20"},
      {"Zefora", "lower-case letter"},
      {"1studio", "lower-case letter"},
      {"_studio", "lower-case letter"},
      {"a\";DROP SCHEMA x", "only lower-case"},
      {"studio-rossi", "only lower-case"},
      {"studio.rossi", "only lower-case"},
      {"pg", "PostgreSQL"},
      {"pgarchivi", "PostgreSQL"},
      {"vqstudio", "vqstudio"},
      {"a_vqstudio", "vqstudio"},
  };
  // Each name is refused twice: CheckSchemaName's message names the broken rule, and
  // ParseRecmanConfig's message names the Schema= key it came from.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Status s = CheckSchemaName(c.name);
    EXPECT_EQ(s.code(), Status::Code::kInvalid);
    EXPECT_NE(s.message().find(c.named), std::string::npos) << s.message();
    s = ParseRecmanConfig(std::string("[PostgreSQL]\nSchema=") + c.name + "\n", &config);
    EXPECT_EQ(s.code(), Status::Code::kInvalid);
    EXPECT_NE(s.message().find("Schema="), std::string::npos) << s.message();
  }
}

// With no RECMAN.INI the defaults stand and source stays empty; the file is then written and
// found, and a bad value's error message names the file.
TEST_F(CatalogueTest, ConfigFileIsOptionalAndFoundInAnyCase) {
  RecmanConfig config;
  ASSERT_TRUE(ReadRecmanConfig(Env::Default(), dir_.path(), &config).ok());
  EXPECT_TRUE(config.source.empty());
  Write("RECMAN.INI", "[Storage]\nBackend=PostgreSQL\n");
  ASSERT_TRUE(ReadRecmanConfig(Env::Default(), dir_.path(), &config).ok());
  EXPECT_EQ(config.backend, RecmanConfig::Backend::kPostgres);
  Write("RECMAN.INI", "[Storage]\nBackend=Nope\n");
  Status s = ReadRecmanConfig(Env::Default(), dir_.path(), &config);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("RECMAN.INI"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace zefora::recman
