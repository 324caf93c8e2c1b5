// The payee field copies: a new payee's display name, key field, main fields
// and every block; an existing payee's flagged blocks.
#include "import/payee_import.h"

#include <string>

#include <gtest/gtest.h>

#include "archive/viru32.h"
#include "import/import_test_support.h"

namespace zefora {
namespace {

// Each test writes into a record of table 4 that is prepared anew under KeyPadre "00001".
class PayeeImportTest : public ImportFixture {
 protected:
  PayeeImportTest() {
    record_areas_.SetKeyPadre(4, "00001");
    NewRecord(4);
  }

  // A 466-column PERC-ANA line. Most values are lower case and are expected back in upper case;
  // only 417-466 keep their case. The fiscal code has a leading blank for the left-justification
  // to remove. All four block flag columns are blank.
  static InputLine Line() {
    InputLine line(466);
    line.Put(4, " bncgpp70b02f205z").Put(20, "1").Put(21, "0").Put(22, "X")
        .Put(23, "bianchi").Put(64, "giuseppe").Put(82, "00000000000").Put(93, "02021970")
        .Put(101, "z").Put(102, "f205").Put(106, "milano").Put(134, "MI")
        .Put(136, " ").Put(137, "l219").Put(141, "torino").Put(169, "TO").Put(171, "via po 1").Put(201, "00000")
        .Put(206, " ").Put(207, "x").Put(208, "berlino").Put(238, "  5").Put(241, "DE123456789")
        .Put(263, "K").Put(264, " A").Put(266, "B ").Put(312, "00").Put(314, "3").Put(315, "00125")
        .Put(320, "X").Put(321, "12.5").Put(326, "31").Put(334, "01012023").Put(343, "1,75")
        .Put(348, " ").Put(349, "2").Put(350, "7").Put(351, "2.5").Put(354, "3.5")
        .Put(357, "000000012345").Put(369, "1234.56").Put(381, "1234,56").Put(393, "000000000000")
        .Put(405, " ").Put(406, "3").Put(408, "000").Put(411, "AB").Put(413, "CDEF")
        .Put(417, "Giuseppe.Bianchi@Example.it");
    return line;
  }
};

TEST_F(PayeeImportTest, NewPayeeTakesEveryField) {
  SetInput(802, Line());
  CopyNewPayeeFields(ctx_);

  // Person kind 0 at column 21 gives the trimmed surname, a blank and the first name. "BIANCHI
  // GIUSEPPE" is 16 characters, padded with 24 blanks to 40.
  EXPECT_EQ(Stored(4, 18, 40), "BIANCHI GIUSEPPE" + std::string(24, ' '));
  // "BNCGPP70B02F205" is 15 characters, left-justified in 16, then the type "1" makes 17.
  EXPECT_EQ(Stored(4, 58, 17), "BNCGPP70B02F205 1");  // column 20 is the type
  EXPECT_EQ(Stored(4, 186, 16), "BNCGPP70B02F205 ");
  EXPECT_EQ(Stored(4, 202, 1), "1");
  EXPECT_EQ(StoredInteger(4, 125), 0);
  EXPECT_EQ(Stored(4, 124, 1), "X");
  EXPECT_EQ(Stored(4, 127, 7), "BIANCHI");
  EXPECT_EQ(Stored(4, 168, 8), "GIUSEPPE");
  // Eleven "0" characters in a TextBz field store binary zeros.
  EXPECT_EQ(Bytes(4, 203, 11), std::string(11, '\0'));
  EXPECT_EQ(Stored(4, 214, 8), "02021970");
  EXPECT_EQ(Stored(4, 222, 1), "M");  // "Z" not allowed: the first value
  // Block A, copied whatever its flag.
  EXPECT_EQ(Stored(4, 257, 4), "L219");
  EXPECT_EQ(Stored(4, 291, 8), "VIA PO 1");
  EXPECT_EQ(Bytes(4, 321, 5), std::string(5, '\0'));
  // Block B.
  EXPECT_EQ(Stored(4, 326, 1), "X");
  // ZeroPadded turns "  5" into "005".
  EXPECT_EQ(Stored(4, 327, 3), "005");
  EXPECT_EQ(Stored(4, 330, 7), "BERLINO");
  EXPECT_EQ(Stored(4, 360, 11), "DE123456789");
  EXPECT_EQ(Stored(4, 382, 1), "K");
  // TrimmedText moves " A" to the left as "A ".
  EXPECT_EQ(Stored(4, 383, 2), "A ");
  EXPECT_EQ(Stored(4, 385, 2), "B ");
  EXPECT_EQ(Bytes(4, 431, 2), std::string(2, '\0'));
  EXPECT_EQ(StoredInteger(4, 433), 3);
  EXPECT_EQ(StoredDouble(4, 435), 125.0);
  EXPECT_EQ(Stored(4, 443, 1), "X");
  EXPECT_EQ(StoredDouble(4, 444), 12.5);
  EXPECT_EQ(StoredInteger(4, 452), 0);  // 31 not allowed: the first value
  EXPECT_EQ(Stored(4, 462, 8), "01012023");
  EXPECT_EQ(StoredDouble(4, 471), 1.0);  // the comma ends the number
  // Block C.
  EXPECT_EQ(StoredInteger(4, 479), 2);
  EXPECT_EQ(StoredInteger(4, 481), 0);  // 7 not allowed
  EXPECT_EQ(StoredInteger(4, 483), 2);  // 2.5: halves to even
  EXPECT_EQ(StoredInteger(4, 485), 4);  // 3.5
  EXPECT_EQ(StoredDouble(4, 487), 12345.0);
  EXPECT_EQ(StoredDouble(4, 495), 1234.56);
  // "1234,56" stops at the comma, so 1234.
  EXPECT_EQ(StoredDouble(4, 503), 1234.0);
  EXPECT_EQ(Bytes(4, 511, 8), std::string(8, '\0'));
  // Block D.
  EXPECT_EQ(Stored(4, 519, 2), "03");
  EXPECT_EQ(Bytes(4, 521, 3), std::string(3, '\0'));
  // Fields 524 (2) and 526 (4) are adjacent, so six characters read both "AB" and "CDEF".
  EXPECT_EQ(Stored(4, 524, 6), "ABCDEF");
  // Case kept.
  EXPECT_EQ(Stored(4, 530, 27), "Giuseppe.Bianchi@Example.it");
}

TEST_F(PayeeImportTest, DisplayNameByPersonKind) {
  // Only the surname is trimmed, so the first name keeps its trailing blanks. A non-natural person
  // keeps its own trailing blank and ignores the first name. The forty S's, a blank and " MARIO"
  // make 46 characters before the cut to 40.
  EXPECT_EQ(PayeeDisplayName(true, "ROSSI    ", "MARIO   "), "ROSSI MARIO   ");
  EXPECT_EQ(PayeeDisplayName(false, "ACME SPA ", "X"), "ACME SPA ");
  std::string surname40(40, 'S');
  EXPECT_EQ(PayeeDisplayName(true, surname40 + " ", "MARIO"), surname40);
  EXPECT_EQ(PayeeDisplayName(false, std::string(41, 'C'), ""), std::string(40, 'C'));

  // Person kind 1 goes through CopyNewPayeeFields: the name is the company field alone,
  // upper-cased, and the combo stores 1.
  SetInput(802, Line().Put(21, "1").Put(23, "Acme S.p.A."));
  CopyNewPayeeFields(ctx_);
  EXPECT_EQ(Stored(4, 18, 40), "ACME S.P.A." + std::string(29, ' '));
  EXPECT_EQ(StoredInteger(4, 125), 1);
}

TEST_F(PayeeImportTest, ExistingPayeeTakesOnlyTheFlaggedBlocks) {
  // Old values go into a main field (127), blocks A, B and C (261, 330, 487), block D (524) and
  // the case-kept field (530). AreaUpd(false) then clears the changed mark, so later checks see
  // only the copy.
  for (int position : {127, 261, 330, 530}) Area(4)->CampoString(IprgOf(position), 3, false, "OLD");
  Area(4)->CampoDouble(IprgOf(487), 3, false, 99.0);
  Area(4)->CampoString(IprgOf(524), 2, false, "ZZ");
  Area(4)->AreaUpd(false);

  // XFlag accepts the lower-case "x"; "-" and " " are not flags.
  SetInput(802, Line().Put(136, "x").Put(206, "-").Put(348, "X").Put(405, " "));
  CopyFlaggedPayeeBlocks(ctx_);
  EXPECT_EQ(Stored(4, 261, 6), "TORINO");   // A
  EXPECT_EQ(Stored(4, 330, 3), "OLD");      // B: "-" is not a flag
  EXPECT_EQ(StoredDouble(4, 487), 12345.0); // C
  EXPECT_EQ(Stored(4, 524, 2), "ZZ");       // D
  EXPECT_EQ(Stored(4, 127, 3), "OLD");      // names and the case-kept field untouched
  EXPECT_EQ(Stored(4, 530, 3), "OLD");
  // The display name is not written for an existing payee, so it is still zero.
  EXPECT_EQ(Bytes(4, 18, 1), std::string(1, '\0'));

  Area(4)->AreaUpd(false);
  // With no flag set nothing is copied and the changed mark stays off, which UpdatePayee turns
  // into kUnchanged.
  SetInput(802, Line());  // no flag
  CopyFlaggedPayeeBlocks(ctx_);
  EXPECT_FALSE(Area(4)->AreaUpd());
}

}  // namespace
}  // namespace zefora
