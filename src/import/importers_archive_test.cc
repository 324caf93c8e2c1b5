// The four importers on a real archive (the record-manager library with its
// embedded storage): what each one saves, read back from the archive.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "archive/viru32.h"
#include "import/agent_import.h"
#include "import/import_archive_test_support.h"
#include "import/income_import.h"
#include "import/next_progressive.h"
#include "import/payee_import.h"
#include "import/payee_link.h"

namespace zefora {
namespace {

class ImportersArchiveTest : public ImportArchiveFixture {
 protected:
  // A natural-person agent.
  static InputLine AgentLine(const std::string& fiscal_code) {
    InputLine line(1021);
    line.Put(4, fiscal_code).Put(20, " ").Put(21, "0").Put(101, "X").Put(112, "via roma")
        .Put(304, "rossi").Put(324, "mario").Put(387, "X").Put(400, "milano")
        .Put(540, "X").Put(551, "torino").Put(811, "X").Put(816, "napoli").Put(1021, "X");
    return line;
  }
  // A natural-person payee.
  static InputLine PayeeLine(const std::string& fiscal_code, const std::string& surname) {
    InputLine line(466);
    line.Put(4, fiscal_code).Put(20, " ").Put(21, "0").Put(23, surname).Put(64, "anna")
        .Put(137, "l219").Put(241, "ALT-CODE-1").Put(263, "Z").Put(357, "000000001000");
    return line;
  }
  // A CU-AUT line of agent `agent_code` for the payee of `payee_code`.
  static InputLine SelfEmploymentLine(const std::string& agent_code, const std::string& payee_code) {
    InputLine line(970);
    line.Put(4, agent_code).Put(20, " ").Put(21, payee_code).Put(37, " ")
        .Put(61, "1").Put(74, "15032023").Put(135, "000000250000").Put(326, "100.50").Put(470, "1");
    return line;
  }

  void CreateAgent(const std::string& fiscal_code, const std::string& number) {
    ASSERT_EQ(ImportAgentLine(AgentLine(fiscal_code), number), ImportResult::kSaved);
  }

  void CreatePayee(const InputLine& line, const std::string& number) {
    SetInput(802, line);
    record_areas_.SetKeyPadre(4, number);
    frm_.BufState(ClsFrm::kNewRecords);
    ASSERT_EQ(ImportNewPayee(ctx_), ImportResult::kSaved);
  }

  // The run's part around an income line: agent, status record, lock,
  // importer, stamp, status record saved, unlock.
  ImportResult ImportIncomeLine(int16_t input_table, const InputLine& line) {
    SetInput(input_table, line);
    if (!FindAgent(line.text().substr(3, 17))) return ImportResult::kUnchanged;
    int16_t not_found = ReadStatusRecord();
    current_.TabCorrente = 1;
    state_.NoMsgLock = true;
    int16_t lock = locks_.LockRecord(0, 0, "");
    state_.NoMsgLock = false;
    ImportResult result = ImportResult::kNotSaved;
    if (lock == 0) {
      result = input_table == 803 ? ImportSelfEmployment(ctx_) : ImportCommission(ctx_);
      current_.TabCorrente = 88;
      StampImport(ctx_);
      if (not_found != 0) {
        save_.InsertRecord();
      } else {
        save_.UpdateRecord();
      }
    }
    current_.TabCorrente = 1;
    locks_.UnlockRecord(0, 0, "");
    return result;
  }
};

TEST_F(ImportersArchiveTest, NewAgentIsSavedWithItsStatusRecord) {
  CreateAgent("RSSMRA80A01H501U", "0001");
  // The areas are left reset.
  EXPECT_EQ(record_areas_.GetLenBuffer(1), 0);
  EXPECT_EQ(record_areas_.GetLenBuffer(88), 0);
  std::string agent = StoredRecord(1, "0001");
  ASSERT_FALSE(agent.empty());
  EXPECT_EQ(Field(agent, 2, 4), "0001");
  EXPECT_EQ(Field(agent, 17, 40), "ROSSI MARIO" + std::string(29, ' '));  // derived on save
  EXPECT_EQ(Field(agent, 57, 17), "RSSMRA80A01H501U ");
  EXPECT_EQ(Field(agent, 444, 5), "ROSSI");
  EXPECT_EQ(Field(agent, 208, 8), "VIA ROMA");
  EXPECT_EQ(Field(agent, 540, 6), "MILANO");
  EXPECT_EQ(Field(agent, 699, 6), std::string(6, '\0'));  // block C: other persons only
  EXPECT_EQ(Field(agent, 1008, 6), "NAPOLI");
  EXPECT_EQ(Field(agent, 1568, 1), "X");

  std::string status = StoredRecord(88, "0001088000");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(Field(status, 20, 8), "31012024");
  EXPECT_EQ(Field(status, 28, 6), "093005");
  EXPECT_EQ(Field(status, 34, 10), "MROSSI    ");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(ImportersArchiveTest, ExistingAgentIsUpdatedBlockByBlock) {
  CreateAgent("RSSMRA80A01H501U", "0001");

  InputLine line = AgentLine("RSSMRA80A01H501U");
  line.Put(101, " ").Put(112, "via nuova").Put(304, "bianchi").Put(387, "x").Put(400, "como  ")
      .Put(540, " ").Put(811, " ").Put(816, "bari  ");
  SetInput(801, line);
  ASSERT_TRUE(FindAgent(line.text().substr(3, 17)));
  current_.TabCorrente = 1;
  ASSERT_EQ(locks_.LockRecord(0, 0, ""), 0);
  frm_.BufState(ClsFrm::kExistingRecords);
  EXPECT_EQ(UpdateAgent(ctx_), ImportResult::kSaved);
  current_.TabCorrente = 1;
  locks_.UnlockRecord(0, 0, "");

  std::string agent = StoredRecord(1, "0001");
  EXPECT_EQ(Field(agent, 540, 6), "COMO  ");    // block B flagged
  EXPECT_EQ(Field(agent, 208, 8), "VIA ROMA");  // block A not flagged
  EXPECT_EQ(Field(agent, 1008, 6), "NAPOLI");   // block E not flagged
  EXPECT_EQ(Field(agent, 444, 5), "ROSSI");     // names never change

  // Nothing flagged: nothing written.
  line.Put(387, " ");
  SetInput(801, line);
  ASSERT_TRUE(FindAgent(line.text().substr(3, 17)));
  current_.TabCorrente = 1;
  ASSERT_EQ(locks_.LockRecord(0, 0, ""), 0);
  frm_.BufState(ClsFrm::kExistingRecords);
  EXPECT_EQ(UpdateAgent(ctx_), ImportResult::kUnchanged);
  current_.TabCorrente = 1;
  locks_.UnlockRecord(0, 0, "");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(ImportersArchiveTest, NewPayeeWhoseNumberIsTakenMeanwhileIsNotSaved) {
  // Another writer has stored payee 00001 after this run chose the number.
  CreatePayee(PayeeLine("BNCNNA90C41F205X", "bianchi"), "00001");
  SetInput(802, PayeeLine("VRDLGU70A01L219K", "verdi"));
  record_areas_.SetKeyPadre(4, "00001");
  frm_.BufState(ClsFrm::kNewRecords);
  EXPECT_EQ(ImportNewPayee(ctx_), ImportResult::kNotSaved);
  EXPECT_FALSE(proc_.TakeBoxes().empty());  // the record layer reports the refused insert
  EXPECT_EQ(record_areas_.GetLenBuffer(4), 0);
  // The other writer's payee is left as it was.
  std::string payee = StoredRecord(4, "00001");
  EXPECT_EQ(Field(payee, 18, 12), "BIANCHI ANNA");
  EXPECT_EQ(Field(payee, 58, 17), "BNCNNA90C41F205X ");
}

TEST_F(ImportersArchiveTest, NewAndExistingPayee) {
  CreatePayee(PayeeLine("BNCNNA90C41F205X", "bianchi"), "00001");
  std::string payee = StoredRecord(4, "00001");
  ASSERT_FALSE(payee.empty());
  EXPECT_EQ(Field(payee, 13, 5), "00001");
  EXPECT_EQ(Field(payee, 18, 12), "BIANCHI ANNA");
  EXPECT_EQ(Field(payee, 58, 17), "BNCNNA90C41F205X ");
  EXPECT_EQ(Field(payee, 75, 23), "ALT-CODE-1" + std::string(12, ' ') + "Z");
  EXPECT_EQ(CVD(Field(payee, 487, 8)), 1000.0);

  // Existing: only block C is flagged.
  InputLine update = PayeeLine("BNCNNA90C41F205X", "verdi");
  update.Put(137, "f205").Put(348, "X").Put(357, "000000002000");
  SetInput(802, update);
  current_.TabCorrente = 4;
  std::string position, found;
  ASSERT_EQ(access_.BtrGetEqual(&position, 3, "BNCNNA90C41F205X ", &found), 0);
  record_areas_.SetKeyPadre(4, keys_.FormKeyRoot());
  frm_.BufState(ClsFrm::kExistingRecords);
  EXPECT_EQ(UpdatePayee(ctx_), ImportResult::kSaved);
  payee = StoredRecord(4, "00001");
  EXPECT_EQ(CVD(Field(payee, 487, 8)), 2000.0);
  EXPECT_EQ(Field(payee, 257, 4), "L219");      // block A not flagged
  EXPECT_EQ(Field(payee, 18, 12), "BIANCHI ANNA");  // names never change
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(ImportersArchiveTest, IncomeRecordsAreNumberedPerAgentAndTable) {
  CreateAgent("RSSMRA80A01H501U", "0001");
  CreateAgent("VRDLGU70A01F205Z", "0002");
  CreatePayee(PayeeLine("BNCNNA90C41F205X", "bianchi"), "00001");

  InputLine line = SelfEmploymentLine("RSSMRA80A01H501U", "BNCNNA90C41F205X");
  EXPECT_EQ(ImportIncomeLine(803, line), ImportResult::kSaved);
  EXPECT_EQ(ImportIncomeLine(803, line), ImportResult::kSaved);  // the same line again: a second record
  std::string first = StoredRecord(26, "0001026000" "00001");
  std::string second = StoredRecord(26, "0001026000" "00002");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(Field(first, 71, 5), "00001");  // the payee's number and name
  EXPECT_EQ(Field(first, 29, 12), "BIANCHI ANNA");
  EXPECT_EQ(CVI(Field(first, 69, 2)), 1);
  EXPECT_EQ(Field(first, 106, 8), "20230315");
  EXPECT_EQ(CVD(Field(first, 212, 8)), 250000.0);
  EXPECT_EQ(CVD(Field(first, 837, 8)), 100.5);
  EXPECT_EQ(CVI(Field(first, 835, 2)), 1);
  EXPECT_EQ(Field(first, 94, 2), std::string(2, '\0'));  // column 470 "1" is not written
  EXPECT_EQ(CVI(Field(first, 157, 2)), 1);
  EXPECT_EQ(CVI(Field(first, 647, 2)), 1);

  // Commissions are numbered on their own; another agent starts at 1.
  InputLine commission(623);
  commission.Put(4, "RSSMRA80A01H501U").Put(21, "BNCNNA90C41F205X").Put(62, "descr").Put(122, "12.5");
  EXPECT_EQ(ImportIncomeLine(804, commission), ImportResult::kSaved);
  EXPECT_FALSE(StoredRecord(23, "0001023000" "00001").empty());
  EXPECT_EQ(ImportIncomeLine(803, SelfEmploymentLine("VRDLGU70A01F205Z", "BNCNNA90C41F205X")),
            ImportResult::kSaved);
  EXPECT_FALSE(StoredRecord(26, "0002026000" "00001").empty());

  // The status record carries the marks and the stamp.
  std::string status = StoredRecord(88, "0001088000");
  EXPECT_EQ(Field(status, 284, 1), "X");
  EXPECT_EQ(Field(status, 348, 1), "X");
  EXPECT_EQ(Field(status, 361, 1), "X");
  EXPECT_EQ(Field(status, 287, 1), "X");
  EXPECT_EQ(Field(status, 350, 1), "X");
  EXPECT_EQ(Field(status, 20, 8), "31012024");
  status = StoredRecord(88, "0002088000");
  EXPECT_EQ(Field(status, 284, 1), "X");
  EXPECT_EQ(Field(status, 287, 1), " ");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(ImportersArchiveTest, PayeeFoundByTheAlternativeCode) {
  CreateAgent("RSSMRA80A01H501U", "0001");
  CreatePayee(PayeeLine("BNCNNA90C41F205X", "bianchi"), "00001");
  InputLine line = SelfEmploymentLine("RSSMRA80A01H501U", std::string(16, ' '));
  line.Put(38, "ALT-CODE-1").Put(60, "Z");
  EXPECT_EQ(ImportIncomeLine(803, line), ImportResult::kSaved);
  EXPECT_EQ(Field(StoredRecord(26, "0001026000" "00001"), 71, 5), "00001");

  // Neither code: no payee, the rest of the line still imported.
  InputLine anonymous = SelfEmploymentLine("RSSMRA80A01H501U", std::string(16, ' '));
  EXPECT_EQ(ImportIncomeLine(803, anonymous), ImportResult::kSaved);
  std::string record = StoredRecord(26, "0001026000" "00002");
  EXPECT_EQ(Field(record, 71, 5), "     ");
  EXPECT_EQ(CVD(Field(record, 212, 8)), 250000.0);

  PayeeKeys keys;
  keys.A = std::string(17, ' ');
  keys.B = std::string(23, ' ');
  EXPECT_FALSE(FindPayee(ctx_, keys.A, keys.B));
  EXPECT_EQ(current_.TabCorrente, 4);
}

TEST_F(ImportersArchiveTest, LineThatChangesNothingSavesNothing) {
  CreateAgent("RSSMRA80A01H501U", "0001");
  InputLine empty(970);
  empty.Put(4, "RSSMRA80A01H501U");
  EXPECT_EQ(ImportIncomeLine(803, empty), ImportResult::kUnchanged);
  EXPECT_TRUE(StoredRecord(26, "0001026000" "00001").empty());
  std::string status = StoredRecord(88, "0001088000");
  EXPECT_EQ(Field(status, 284, 1), " ");
  EXPECT_EQ(Field(status, 20, 8), "31012024");  // the run's stamp all the same
}

TEST_F(ImportersArchiveTest, ProgressivePlaceAndTheLastNumber) {
  ProgressivePlace place = ProgressivePlaceOf(catalogue_, 26);
  EXPECT_EQ(place.start, 11);
  EXPECT_EQ(place.length, 5);

  CreateAgent("RSSMRA80A01H501U", "0001");
  ASSERT_TRUE(FindAgent("RSSMRA80A01H501U "));
  current_.TabCorrente = 26;
  EXPECT_TRUE(NextProgressive(ctx_, 26));  // an empty file
  EXPECT_EQ(record_areas_.GetKeyMov(26), "00001");

  // A record numbered 99999: no number left for that agent.
  record_areas_.SetKeyMov(26, 99999);
  record_areas_.ClearArea(26);
  record_areas_.PrepareNewRecord(26);
  current_.TabCorrente = 26;
  save_.InsertRecord();
  ASSERT_FALSE(StoredRecord(26, "0001026000" "99999").empty());
  current_.TabCorrente = 26;
  EXPECT_FALSE(NextProgressive(ctx_, 26));
  EXPECT_EQ(ImportIncomeLine(803, SelfEmploymentLine("RSSMRA80A01H501U", "")), ImportResult::kNoFreeNumber);
  std::vector<std::string> boxes = proc_.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Lavoro Autonomo"), std::string::npos);
}

// The numbering memo, as the run keeps it while it holds an agent: the next
// number under the same agent and file follows the last one given, without
// a search -- shown here by a record stored beside the memo (5 numbers
// higher), which a search finds and the memo does not. Whatever may break
// the rule makes it search again.
TEST_F(ImportersArchiveTest, TheNumberingMemoAnswersOnlyForItsAgentAndFileUntilForgotten) {
  CreateAgent("RSSMRA80A01H501U", "0001");
  CreateAgent("BNCNNA90C41F205X", "0002");
  const InputLine line = SelfEmploymentLine("RSSMRA80A01H501U", "");
  auto stored = [&](int number) { return !StoredRecord(26, "0001026000" + FormatWithZeros(number, 5)).empty(); };
  // A record of agent 0001 numbered `number`, stored beside the importer.
  auto store_beside = [&](int number) {
    ASSERT_TRUE(FindAgent("RSSMRA80A01H501U "));
    record_areas_.SetKeyMov(26, number);
    record_areas_.ClearArea(26);
    record_areas_.PrepareNewRecord(26);
    current_.TabCorrente = 26;
    ASSERT_TRUE(save_.InsertRecord());
    ASSERT_TRUE(stored(number));
  };

  struct Case {
    const char* what;
    std::function<void()> between;  // after the memo is set, before the next line
    bool from_memo;                 // the next line takes the memo's number + 1
  };
  const Case cases[] = {
      {"nothing between: the memo answers", [] {}, true},
      {"forgotten (the run's lock given back, a commit, an undone line)", [&] { ctx_.numbering.Forget(); }, false},
      {"a line of another agent", [&] {
         EXPECT_EQ(ImportIncomeLine(803, SelfEmploymentLine("BNCNNA90C41F205X", "")), ImportResult::kSaved);
       }, false},
      {"a number given in another file (commissions)", [&] {
         ASSERT_TRUE(FindAgent("RSSMRA80A01H501U "));
         current_.TabCorrente = 23;
         EXPECT_TRUE(NextProgressive(ctx_, 23));
         ResetArea(ctx_, 23);
       }, false},
      {"the memo turned off", [&] { ctx_.numbering.Enable(false); }, false},
  };
  int top = 0;  // agent 0001's highest number
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx_.numbering.Enable(true);
    ASSERT_EQ(ImportIncomeLine(803, line), ImportResult::kSaved);  // searched: sets the memo
    const int last = top + 1;
    ASSERT_TRUE(stored(last));
    store_beside(last + 5);
    c.between();
    ASSERT_EQ(ImportIncomeLine(803, line), ImportResult::kSaved);
    EXPECT_EQ(stored(last + 1), c.from_memo);
    EXPECT_EQ(stored(last + 6), !c.from_memo);
    top = c.from_memo ? last + 5 : last + 6;
  }
  ctx_.numbering.Enable(false);
}

// The top of the number space: "no free number", whether the memo or a
// search answers.
TEST_F(ImportersArchiveTest, TheNumberingMemoMeetsTheTopOfTheNumberSpace) {
  CreateAgent("RSSMRA80A01H501U", "0001");
  ctx_.numbering.Enable(true);
  ASSERT_TRUE(FindAgent("RSSMRA80A01H501U "));
  record_areas_.SetKeyMov(26, 99998);
  record_areas_.ClearArea(26);
  record_areas_.PrepareNewRecord(26);
  current_.TabCorrente = 26;
  ASSERT_TRUE(save_.InsertRecord());

  const InputLine line = SelfEmploymentLine("RSSMRA80A01H501U", "");
  EXPECT_EQ(ImportIncomeLine(803, line), ImportResult::kSaved);  // 99999, searched
  EXPECT_FALSE(StoredRecord(26, "0001026000" "99999").empty());
  // From the memo, then searched again: no free number either way, with the
  // same message each time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(ImportIncomeLine(803, line), ImportResult::kNoFreeNumber);
    std::vector<std::string> boxes = proc_.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Lavoro Autonomo"), std::string::npos);
  }
  ctx_.numbering.Enable(false);
}

}  // namespace
}  // namespace zefora
