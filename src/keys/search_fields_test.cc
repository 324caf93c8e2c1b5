/*
 * Checks FillSearchFields on the demo procedure's areas. It tests the display name and code key
 * built for each person kind of agents and payees, and the cut to 40 characters. It also checks
 * that a fill writing the same bytes, or a table without derived fields, leaves the area
 * unchanged.
 */
#include "keys/search_fields.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/keys_test_run.h"

namespace zefora {
namespace {

using keys_testing::KeysTestRun;

constexpr int Prg(int position) { return 2 * (position - 1); }

class SearchFieldsTest : public ::testing::Test {
 protected:
  SearchFieldsTest() : run_(keys_testing::DemoProcedure()) {}

  // A new record with its changed flag cleared, so AreaUpd afterwards reflects only what the fill
  // wrote.
  ClsRs* Fresh(int16_t table) {
    run_.areas().PrepareNewRecord(table);
    run_.areas().ResetAreaUpd(table);
    return run_.set().Area(table);
  }
  static void Put(ClsRs* area, int position, int length, const std::string& text) {
    area->CampoString(Prg(position), length, false, text);
  }
  static std::string Get(ClsRs* area, int position, int length) { return area->CampoString(Prg(position), length); }

  KeysTestRun run_;
};

TEST_F(SearchFieldsTest, AgentByPersonKind) {
  // Natural person: surname without its trailing blanks, one blank, name;
  // fiscal code of 16 and the type character.
  ClsRs* agent = Fresh(1);
  agent->CampoInteger(Prg(77), 0);
  Put(agent, 444, 20, "Rossi");
  Put(agent, 464, 20, "Mario");
  Put(agent, 357, 16, "rssmra80a01h501u");
  Put(agent, 74, 1, "f");
  FillSearchFields(1, agent);
  // Eleven characters of name and 29 blanks fill the 40-character target.
  EXPECT_EQ(Get(agent, 17, 40), "ROSSI MARIO" + std::string(29, ' '));
  EXPECT_EQ(Get(agent, 57, 17), "RSSMRA80A01H501UF");
  EXPECT_TRUE(agent->AreaUpd());

  // Any other person kind: the company name's first 40 characters, and the
  // 11-character code left-justified with 5 blanks before its type.
  agent = Fresh(1);
  agent->CampoInteger(Prg(77), 1);
  Put(agent, 628, 60, std::string(45, 'a') + "TAIL");
  Put(agent, 605, 11, "01234567890");
  Put(agent, 616, 1, "g");
  FillSearchFields(1, agent);
  EXPECT_EQ(Get(agent, 17, 40), std::string(40, 'A'));
  // Eleven digits padded to 16, then the upper-cased type character.
  EXPECT_EQ(Get(agent, 57, 17), "01234567890     G");

  // A long surname and name are cut to 40.
  agent = Fresh(1);
  agent->CampoInteger(Prg(77), 0);
  Put(agent, 444, 20, std::string(20, 'S'));
  Put(agent, 464, 20, std::string(20, 'N'));
  FillSearchFields(1, agent);
  // Twenty characters, one blank and 19 of the 20 name characters make 40.
  EXPECT_EQ(Get(agent, 17, 40), std::string(20, 'S') + " " + std::string(19, 'N'));
}

TEST_F(SearchFieldsTest, PayeeByPersonKind) {
  ClsRs* payee = Fresh(4);
  payee->CampoInteger(Prg(125), 0);
  Put(payee, 127, 41, "Bianchi");
  Put(payee, 168, 18, "Anna");
  Put(payee, 186, 16, "bncnna");
  Put(payee, 202, 1, "f");
  Put(payee, 360, 22, "code two");
  Put(payee, 382, 1, "x");
  FillSearchFields(4, payee);
  EXPECT_EQ(Get(payee, 18, 40), "BIANCHI ANNA" + std::string(28, ' '));
  // Six characters padded to 16, then the type character.
  EXPECT_EQ(Get(payee, 58, 17), "BNCNNA          F");
  EXPECT_EQ(Get(payee, 75, 23), "CODE TWO              X");

  payee = Fresh(4);
  payee->CampoInteger(Prg(125), 2);
  Put(payee, 127, 41, std::string(41, 'c'));
  Put(payee, 168, 18, "ignored");
  FillSearchFields(4, payee);
  // The 41-character name is cut to 40; the name field is not used for kind 2.
  EXPECT_EQ(Get(payee, 18, 40), std::string(40, 'C'));
}

TEST_F(SearchFieldsTest, UnchangedFieldsLeaveTheAreaUnchangedAndOtherTablesUntouched) {
  ClsRs* agent = Fresh(1);
  FillSearchFields(1, agent);
  run_.areas().ResetAreaUpd(1);
  // The second fill writes the same bytes as the first, so no byte changes.
  FillSearchFields(1, agent);
  EXPECT_FALSE(agent->AreaUpd());

  // Table 88 has no derived fields: its bytes and its flag stay as they were.
  ClsRs* status = Fresh(88);
  std::string before = status->Value();
  FillSearchFields(88, status);
  EXPECT_EQ(status->Value(), before);
  EXPECT_FALSE(status->AreaUpd());
}

}  // namespace
}  // namespace zefora
