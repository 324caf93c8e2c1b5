// The withholding-agent field copies: a new agent's fields by person kind,
// the blocks of an existing agent, the import stamp and the reference
// look-ups.
#include "import/agent_import.h"

#include <string>

#include <gtest/gtest.h>

#include "archive/viru32.h"
#include "import/import_test_support.h"
#include "import/reference_lookups.h"

namespace zefora {
namespace {

class AgentImportTest : public ImportFixture {
 protected:
  AgentImportTest() {
    record_areas_.SetKeyPadre(1, "0001");
    NewRecord(1);
  }

  // A CU-ANA line with the fields that both person kinds share.
  static InputLine CommonLine() {
    InputLine line(1021);
    line.Put(4, "  RSSMRA80A01H501U")  // fiscal code with leading blanks (cut at 19)
        .Put(20, "a")
        .Put(22, "x")
        .Put(23, "00000000000000")
        .Put(37, "12345678901234")
        .Put(51, "Mario.Rossi@Example.it")
        .Put(101, "X").Put(102, "5").Put(104, "2023").Put(108, "h501").Put(112, "via roma")
        .Put(140, "00000").Put(145, "RM").Put(147, "scala b")
        .Put(177, "000123").Put(183, "attivita")
        .Put(692, "ZZZZZZ00Z00Z000Z").Put(708, "12").Put(710, "bianchi").Put(776, "f")
        .Put(811, " ").Put(812, "f205").Put(816, "milano").Put(844, "20100")
        .Put(881, "Via Dante 1, Milano")
        .Put(931, "2").Put(932, "5").Put(933, "00000").Put(943, "3").Put(945, "abc")
        .Put(976, "700").Put(986, "5").Put(989, "00000").Put(1003, "7")
        .Put(1015, "2.5").Put(1018, "3.5").Put(1021, "x");
    return line;
  }
};

TEST_F(AgentImportTest, NaturalPersonFieldsAndBlockB) {
  InputLine line = CommonLine();
  line.Put(21, "0")
      .Put(233, "00000000000").Put(244, "luogo").Put(304, "rossi").Put(324, "mario")
      .Put(344, "q").Put(345, "01011980").Put(353, "h501").Put(385, "RM")
      .Put(387, "X").Put(388, "00000000").Put(396, "F205").Put(428, "20100")
      // other-person fields, which a natural person does not take
      .Put(465, "12345678901").Put(476, "ACME").Put(536, "2").Put(540, "X").Put(616, "X");
  SetInput(801, line);
  CopyNewAgentFields(ctx_);

  EXPECT_EQ(Stored(1, 357, 16), "RSSMRA80A01H50  ");  // left-justified; column 20 is the type
  EXPECT_EQ(Stored(1, 74, 1), "A");
  EXPECT_EQ(StoredInteger(1, 77), 0);
  EXPECT_EQ(Stored(1, 177, 1), "X");
  EXPECT_EQ(Bytes(1, 329, 14), std::string(14, '\0'));  // blank if zero
  EXPECT_EQ(Stored(1, 343, 14), "12345678901234");
  EXPECT_EQ(Stored(1, 1569, 50).substr(0, 22), "Mario.Rossi@Example.it");  // case kept
  // Block A: the two numbers trade places.
  EXPECT_EQ(Stored(1, 197, 1), "X");
  EXPECT_EQ(Stored(1, 198, 4), "2023");
  EXPECT_EQ(Stored(1, 202, 2), "05");
  EXPECT_EQ(Stored(1, 204, 4), "H501");
  EXPECT_EQ(Stored(1, 208, 8), "VIA ROMA");
  EXPECT_EQ(Bytes(1, 236, 5), std::string(5, '\0'));
  EXPECT_EQ(Stored(1, 273, 6), "000123");
  // Natural person.
  EXPECT_EQ(Bytes(1, 373, 11), std::string(11, '\0'));
  EXPECT_EQ(Stored(1, 444, 5), "ROSSI");
  EXPECT_EQ(Stored(1, 464, 5), "MARIO");
  EXPECT_EQ(Stored(1, 484, 1), "M");  // "Q" is not allowed: the combo's first value
  EXPECT_EQ(Stored(1, 485, 8), "01011980");
  EXPECT_EQ(Stored(1, 527, 1), "X");
  EXPECT_EQ(Bytes(1, 528, 8), std::string(8, '\0'));
  EXPECT_EQ(Stored(1, 536, 4), "F205");
  EXPECT_EQ(Stored(1, 568, 5), "20100");
  // Nothing of the other person, nor blocks C and D.
  for (int position : {605, 616, 617, 628, 688, 764, 840, 841, 843}) {
    EXPECT_EQ(Bytes(1, position, 1), std::string(1, '\0')) << position;
  }
  // Tail.
  EXPECT_EQ(Stored(1, 972, 16), "ZZZZZZ00Z00Z000Z");
  EXPECT_EQ(StoredInteger(1, 1002), 12);
  EXPECT_EQ(Stored(1, 885, 7), "BIANCHI");
  EXPECT_EQ(Stored(1, 929, 1), "F");
  EXPECT_EQ(Stored(1, 1073, 19), "Via Dante 1, Milano");
  EXPECT_EQ(Stored(1, 1004, 4), "F205");  // block E, whatever its flag
  EXPECT_EQ(Stored(1, 1008, 6), "MILANO");
  EXPECT_EQ(StoredInteger(1, 1393), 2);
  EXPECT_EQ(StoredInteger(1, 1395), 0);  // 5 is not allowed: the first value, 0
  EXPECT_EQ(Bytes(1, 1381, 5), std::string(5, '\0'));
  EXPECT_EQ(Stored(1, 1391, 2), "03");
  EXPECT_EQ(Stored(1, 1378, 3), "ABC");
  EXPECT_EQ(Stored(1, 1397, 4), "0700");
  EXPECT_EQ(Stored(1, 1447, 3), "005");
  EXPECT_EQ(Bytes(1, 1490, 5), std::string(5, '\0'));
  EXPECT_EQ(Stored(1, 1544, 2), "7 ");
  EXPECT_EQ(StoredInteger(1, 1556), 2);  // 2.5: halves to even
  EXPECT_EQ(StoredInteger(1, 1558), 4);  // 3.5
  EXPECT_EQ(Stored(1, 1568, 1), "X");
  // Without a reference database the descriptions stay blank.
  EXPECT_EQ(Stored(1, 1401, 40), std::string(40, ' '));
}

TEST_F(AgentImportTest, OtherPersonFieldsAndBlocksCAndD) {
  InputLine line = CommonLine();
  line.Put(4, "  01234567890123")
      .Put(21, "1")
      .Put(304, "rossi").Put(387, "X").Put(396, "F205")  // natural-person fields, not taken
      .Put(465, "12345678901").Put(476, "Acme S.p.A.").Put(536, "2").Put(537, "7 ").Put(539, "3")
      .Put(540, "X").Put(541, "12").Put(543, "0000").Put(547, "l219").Put(551, "torino")
      .Put(616, " ").Put(617, "1").Put(619, "2022").Put(623, "a944").Put(627, "bologna");
  SetInput(801, line);
  CopyNewAgentFields(ctx_);

  EXPECT_EQ(Stored(1, 605, 11), "01234567890");  // first 11 characters
  EXPECT_EQ(Stored(1, 616, 1), "A");
  EXPECT_EQ(StoredInteger(1, 77), 1);
  EXPECT_EQ(Stored(1, 617, 11), "12345678901");
  EXPECT_EQ(Stored(1, 628, 11), "ACME S.P.A.");
  EXPECT_EQ(Stored(1, 840, 1), "2");
  EXPECT_EQ(Stored(1, 841, 2), " 7");
  EXPECT_EQ(Stored(1, 843, 2), " 3");
  // Block C.
  EXPECT_EQ(Stored(1, 688, 1), "X");
  EXPECT_EQ(Bytes(1, 689, 4), std::string(4, '\0'));
  EXPECT_EQ(Stored(1, 693, 2), "12");
  EXPECT_EQ(Stored(1, 695, 4), "L219");
  EXPECT_EQ(Stored(1, 699, 6), "TORINO");
  // Block D, copied for a new agent whatever its flag.
  EXPECT_EQ(Bytes(1, 764, 1), std::string(1, '\0'));
  EXPECT_EQ(Stored(1, 765, 4), "2022");
  EXPECT_EQ(Stored(1, 769, 2), "01");
  EXPECT_EQ(Stored(1, 771, 4), "A944");
  EXPECT_EQ(Stored(1, 775, 7), "BOLOGNA");
  // Nothing of the natural person.
  for (int position : {74, 357, 444, 527, 536}) EXPECT_EQ(Bytes(1, position, 1), std::string(1, '\0')) << position;
}

TEST_F(AgentImportTest, BranchFollowsTheInputDigitNotTheStoredCombo) {
  InputLine line = CommonLine();
  line.Put(21, "5").Put(476, "ACME").Put(304, "ROSSI");
  SetInput(801, line);
  CopyNewAgentFields(ctx_);
  EXPECT_EQ(StoredInteger(1, 77), 0);  // 5 is not allowed: stored as the first value
  EXPECT_EQ(Stored(1, 628, 4), "ACME");
  EXPECT_EQ(Bytes(1, 444, 1), std::string(1, '\0'));

  NewRecord(1);
  line.Put(21, " ");
  SetInput(801, line);
  CopyNewAgentFields(ctx_);
  EXPECT_EQ(Stored(1, 444, 5), "ROSSI");  // blank: natural person
  EXPECT_EQ(Bytes(1, 628, 1), std::string(1, '\0'));
}

TEST_F(AgentImportTest, ExistingAgentTakesOnlyTheFlaggedBlocks) {
  // The agent as stored: every block and a few other fields filled.
  Area(1)->CampoString(IprgOf(444), 20, false, "VERDI");
  Area(1)->CampoString(IprgOf(1569), 50, false, "old@example.it");
  for (int position : {208, 540, 699, 775, 1008}) Area(1)->CampoString(IprgOf(position), 6, false, "OLD");
  Area(1)->AreaUpd(false);

  InputLine line = CommonLine();  // block A flagged "X", block E blank
  line.Put(304, "ROSSI").Put(387, "y").Put(400, "new b").Put(540, "x").Put(551, "new c")
      .Put(616, "Z").Put(627, "new d").Put(811, "x").Put(816, "new e ");
  SetInput(801, line);
  CopyFlaggedAgentBlocks(ctx_);

  EXPECT_EQ(Stored(1, 208, 8), "VIA ROMA");  // A
  EXPECT_EQ(Stored(1, 540, 6), "OLD   ");    // B: "Y" is not a flag
  EXPECT_EQ(Stored(1, 699, 6), "NEW C ");    // C, although the person kind is 0
  EXPECT_EQ(Stored(1, 775, 6), "OLD   ");    // D
  EXPECT_EQ(Stored(1, 1008, 6), "NEW E ");   // E: its flag is not stored
  EXPECT_EQ(Stored(1, 444, 5), "VERDI");     // names and tail untouched
  EXPECT_EQ(Stored(1, 1569, 14), "old@example.it");
  EXPECT_EQ(Bytes(1, 177, 1), std::string(1, '\0'));
  EXPECT_TRUE(Area(1)->AreaUpd());
}

TEST_F(AgentImportTest, ExistingAgentWithoutFlagsIsLeftAlone) {
  Area(1)->CampoString(IprgOf(208), 6, false, "OLD");
  Area(1)->AreaUpd(false);
  InputLine line = CommonLine();
  line.Put(101, " ").Put(811, " ");
  SetInput(801, line);
  CopyFlaggedAgentBlocks(ctx_);
  EXPECT_FALSE(Area(1)->AreaUpd());
  EXPECT_EQ(Stored(1, 208, 6), "OLD   ");
}

TEST_F(AgentImportTest, StampImportWritesDateTimeAndAlias) {
  NewRecord(88);
  StampImport(ctx_);
  EXPECT_EQ(Stored(88, 20, 8), "31012024");
  EXPECT_EQ(Stored(88, 28, 6), "093005");
  EXPECT_EQ(Stored(88, 34, 10), "MROSSI    ");

  clock_.date = "20231231";
  clock_.time = "000000";  // midnight: the time is blank if zero
  StampImport(ctx_);
  EXPECT_EQ(Stored(88, 20, 8), "31122023");
  EXPECT_EQ(Stored(88, 28, 6), "      ");
}

TEST(ReferenceCodesTest, CodesAsSent) {
  EXPECT_EQ(NationCodeAsSent("5"), "005");
  EXPECT_EQ(NationCodeAsSent(" 29"), "029");
  EXPECT_EQ(NationCodeAsSent("   "), "");
  EXPECT_EQ(NationCodeAsSent("AB1"), "AB1");
  EXPECT_EQ(NationCodeAsSent("1234"), "1234");
  EXPECT_EQ(OfficeCodeAsSent("700 ", 4), " 700");
  EXPECT_EQ(OfficeCodeAsSent("    ", 4), "    ");
  EXPECT_EQ(OfficeCodeAsSent("101", 5), "  101");
}

class AgentLookupTest : public AgentImportTest {
 protected:
  AgentLookupTest() {
    EnableReferenceDatabase({
        "INSERT INTO T149Nazioni VALUES ('005', 'Austria')",
        "INSERT INTO T149Nazioni VALUES ('O''B', 'Codice con apostrofo')",
        "INSERT INTO T149Nazioni VALUES ('', 'Vuoto')",
        "INSERT INTO T248CodiciSediInps VALUES (' 700', 'Roma Centro')",
        "INSERT INTO T248CodiciSediInps VALUES ('    ', 'Sede vuota')",
        "INSERT INTO T185SediINAIL VALUES ('  101', 'Milano')",
    });
  }
};

TEST_F(AgentLookupTest, DescriptionsOfTheCodesAsStored) {
  SetInput(801, CommonLine().Put(21, "0").Put(976, "700 ").Put(986, "5").Put(989, "101  "));
  CopyNewAgentFields(ctx_);
  EXPECT_EQ(Stored(1, 1397, 4), "0700");
  // The INPS code is looked up as stored (" 700" is not "0700").
  EXPECT_EQ(Stored(1, 1401, 40), std::string(40, ' '));
  EXPECT_EQ(Stored(1, 1450, 40), "Austria" + std::string(33, ' '));  // the database's case
  EXPECT_EQ(Stored(1, 1495, 40), "Milano" + std::string(34, ' '));
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(AgentLookupTest, BlankCodesAreLookedUpBlank) {
  SetInput(801, CommonLine().Put(21, "0").Put(976, "0000").Put(986, "   ").Put(989, "     "));
  CopyNewAgentFields(ctx_);
  EXPECT_EQ(Stored(1, 1401, 10), "Sede vuota");  // "0000" stored blank, sent as four blanks
  EXPECT_EQ(Stored(1, 1450, 5), "Vuoto");        // a blank nation code is sent empty
  EXPECT_EQ(Stored(1, 1495, 40), std::string(40, ' '));
}

TEST_F(AgentLookupTest, CodeWithAnApostropheIsOnlyCompared) {
  EXPECT_EQ(NationDescription(ctx_, "O'B"), "Codice con apostrofo");
  EXPECT_EQ(NationDescription(ctx_, "' OR '1'='1"), "");
  EXPECT_EQ(InpsOfficeDescription(ctx_, "'; DROP TABLE T248CodiciSediInps; --"), "");
  EXPECT_EQ(InpsOfficeDescription(ctx_, "700"), "Roma Centro");  // the table is still there
  EXPECT_EQ(InailOfficeDescription(ctx_, "9'9"), "");
  EXPECT_TRUE(proc_.TakeBoxes().empty());  // no query failed
}

// Each code is asked of the database once a run: a code the table does not
// hold too (most agents have no nation code). A query that fails is not
// kept: it is asked, and reported, again.
TEST_F(AgentLookupTest, EachCodeIsAskedOnceUnlessItsQueryFailed) {
  EXPECT_EQ(NationDescription(ctx_, "005"), "Austria");
  EXPECT_EQ(NationDescription(ctx_, "777"), "") << "not in the table";
  EXPECT_TRUE(proc_.TakeBoxes().empty());

  // From here every query of the table fails.
  std::string host_dir;
  ASSERT_TRUE(proc_.host()->drives->ToHostPath("C:\\NARO-STD", &host_dir).ok());
  OdbcConnection db;
  SqlError error;
  ASSERT_TRUE(db.Open("DRIVER={SQLite3};Database=" + host_dir + "/Rif.sqlite", &error)) << error.description;
  RecordSet ignored;
  ASSERT_TRUE(db.Execute("DROP TABLE T149Nazioni", {}, &ignored, &error)) << error.description;
  db.Close();

  EXPECT_EQ(NationDescription(ctx_, "005"), "Austria");
  EXPECT_EQ(NationDescription(ctx_, "777"), "");
  EXPECT_TRUE(proc_.TakeBoxes().empty()) << "both answered as kept, without a query";
  EXPECT_EQ(NationDescription(ctx_, "029"), "");
  EXPECT_EQ(proc_.TakeBoxes().size(), 1u) << "a code not asked before: the failed query is reported";
  EXPECT_EQ(NationDescription(ctx_, "029"), "");
  EXPECT_EQ(proc_.TakeBoxes().size(), 1u) << "and asked again";
}

}  // namespace
}  // namespace zefora
