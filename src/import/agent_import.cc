// FRONTE_: the withholding-agent import.
#include "import/agent_import.h"

#include <string>

#include "archive/text_to_number.h"
#include "import/field_transforms.h"
#include "import/reference_lookups.h"
#include "keys/record_save.h"
#include "keys/search_fields.h"
#include "keys/working_buffers.h"
#include "platform/env.h"

namespace zefora {

namespace {

using namespace layout;

// ---- CU-ANA layout: columns -> table 1 ----

// Head: always, for a new agent.
constexpr FieldMapping kHead[] = {
    ComboInteger(21, 21, 77, 10),  // person kind
    Flag(22, 177),
    TextBz(23, 36, 329, 14),
    TextBz(37, 50, 343, 14),
};

// Head, after block A.
constexpr FieldMapping kHeadAfterBlockA[] = {
    Text(177, 182, 273, 6),
    Text(183, 232, 279, 50),
};

// Natural person (person kind 0).
constexpr FieldMapping kNaturalPerson[] = {
    LeftJustifiedText(4, 19, 357, 16),  // fiscal code
    Text(20, 20, 74, 1),                // type
    TextBz(233, 243, 373, 11),
    Text(244, 303, 384, 60),
    Text(304, 323, 444, 20),  // surname
    Text(324, 343, 464, 20),  // first name
    ComboText(344, 344, 484, 1, 66),
    TextBz(345, 352, 485, 8),
    Text(353, 356, 493, 4),
    Text(357, 384, 497, 28),
    Text(385, 386, 525, 2),
};

// Any other person kind.
constexpr FieldMapping kOtherPerson[] = {
    LeftJustifiedText(4, 19, 605, 11),  // fiscal code, its first 11 characters
    Text(20, 20, 616, 1),               // type
    TextBz(465, 475, 617, 11),
    Text(476, 535, 628, 60),  // company name
    ComboTextBz(536, 536, 840, 1, 98),
    ComboTextBz(537, 538, 841, 2, 99).Shaped(Shaping::kNumberRightJustified),
    ComboTextBz(539, 539, 843, 2, 100).Shaped(Shaping::kBlankThenText).OnlyIfNotZero(),
};

// Tail: columns 692-810, then 881-930 (case kept); block E follows.
constexpr FieldMapping kTail[] = {
    Text(692, 707, 972, 16),
    ComboInteger(708, 709, 1002, 115),
    Text(710, 733, 885, 24),
    Text(734, 753, 909, 20),
    TextBz(754, 767, 988, 14),
    TextBz(768, 775, 930, 8),
    ComboText(776, 776, 929, 1, 108),
    Text(777, 780, 938, 4),
    Text(781, 808, 942, 28),
    Text(809, 810, 970, 2),
    Text(881, 930, 1073, 50).CaseKept(),
};

// Tail after block E: columns 931-1021, with the three look-ups.
constexpr FieldMapping kTailAfterBlockE[] = {
    ComboInteger(931, 931, 1393, 142),
    ComboInteger(932, 932, 1395, 143),
    TextBz(933, 937, 1381, 5),
    TextBz(938, 942, 1386, 5),
    ZeroPadded(943, 944, 1391, 2),
    Text(945, 947, 1378, 3),
    Text(948, 975, 1350, 28),
    ZeroPadded(976, 979, 1397, 4).Then(FollowUp::kInpsOfficeDescription),
    Text(980, 985, 1441, 6),
    ZeroPadded(986, 988, 1447, 3).Then(FollowUp::kNationDescription),
    TextBz(989, 993, 1490, 5).Then(FollowUp::kInailOfficeDescription),
    TextBz(994, 1002, 1535, 9),
    TextBz(1003, 1004, 1544, 2),
    TextBz(1005, 1010, 1546, 6),
    Text(1011, 1014, 1552, 4),
    Integer(1015, 1017, 1556),
    Integer(1018, 1020, 1558),
    Flag(1021, 1568),
};

// Last of a new agent: columns 51-100, case kept.
constexpr FieldMapping kLast[] = {
    Text(51, 100, 1569, 50).CaseKept(),
};

// Blocks A, C and D share one layout: the flag, then the two numbers trade
// places in the record.
constexpr FieldMapping kBlockA[] = {
    Flag(101, 197),
    ZeroPadded(102, 103, 202, 2),
    TextBz(104, 107, 198, 4),
    Text(108, 111, 204, 4),
    Text(112, 139, 208, 28),
    TextBz(140, 144, 236, 5),
    Text(145, 146, 241, 2),
    Text(147, 176, 243, 30),
};
// Block A's layout moved on by 439 columns and 491 record places: flag 101 -> 197 becomes 540 ->
// 688, and columns 102-103 -> 202 become 541-542 -> 693, still stored after the four-character
// field at 689.
constexpr FieldMapping kBlockC[] = {
    Flag(540, 688),
    ZeroPadded(541, 542, 693, 2),
    TextBz(543, 546, 689, 4),
    Text(547, 550, 695, 4),
    Text(551, 578, 699, 28),
    TextBz(579, 583, 727, 5),
    Text(584, 585, 732, 2),
    Text(586, 615, 734, 30),
};
// Block C moved on by a further 76 columns and 76 record places: flag 540 -> 688 becomes 616 ->
// 764, and columns 541-542 -> 693 become 617-618 -> 769.
constexpr FieldMapping kBlockD[] = {
    Flag(616, 764),
    ZeroPadded(617, 618, 769, 2),
    TextBz(619, 622, 765, 4),
    Text(623, 626, 771, 4),
    Text(627, 654, 775, 28),
    TextBz(655, 659, 803, 5),
    Text(660, 661, 808, 2),
    Text(662, 691, 810, 30),
};

// Block B (natural persons).
constexpr FieldMapping kBlockB[] = {
    Flag(387, 527),
    TextBz(388, 395, 528, 8),
    Text(396, 399, 536, 4),
    Text(400, 427, 540, 28),
    TextBz(428, 432, 568, 5),
    Text(433, 434, 573, 2),
    Text(435, 464, 575, 30),
};

// Block E: its flag (column 811) is not stored.
constexpr FieldMapping kBlockE[] = {
    Text(812, 815, 1004, 4),
    Text(816, 843, 1008, 28),
    TextBz(844, 848, 1036, 5),
    Text(849, 850, 1041, 2),
    Text(851, 880, 1043, 30),
};

// Flag columns of the blocks, tested by UpdateAgent.
constexpr int kBlockAFlag = 101;
// Each equals the first column of its block's Flag row (387 for block B); block E's 811 has no row
// in kBlockE, so that flag is tested but never stored.
constexpr int kBlockBFlag = 387;
constexpr int kBlockCFlag = 540;
constexpr int kBlockDFlag = 616;
constexpr int kBlockEFlag = 811;
// Read as one column and turned into a number; the result 0 picks the natural-person branch in
// CopyNewAgentFields and NewAgentSearchKey.
constexpr int kPersonKindColumn = 21;
// Key 3 of table 1: the search key that the save derives.
constexpr int kSearchKeyPosition = 57, kSearchKeyLength = 17;

// Where the look-ups read their codes and write their descriptions.
constexpr int kInpsCodePosition = 1397, kInpsCodeLength = 4, kInpsDescriptionPosition = 1401;
// Each description sits right after its code: INPS code 1397 (4) then 1401, nation code written at
// 1447 (3) then 1450, INAIL code 1490 (5) then 1495; at 40 characters the INPS text ends at 1440,
// just before the field at 1441.
constexpr int kNationDescriptionPosition = 1450;
constexpr int kInailCodePosition = 1490, kInailCodeLength = 5, kInailDescriptionPosition = 1495;
constexpr int kDescriptionLength = 40;

// Table 88: the import stamp.
constexpr int kStampDatePosition = 20, kStampDateLength = 8;
// The stamp fields follow one another: date 20-27, time 28-33, user 34-43.
constexpr int kStampTimePosition = 28, kStampTimeLength = 6;
constexpr int kStampUserPosition = 34, kStampUserLength = 10;

// Rows share a name when one routine applies several tables: the seven tables of a new agent are
// listed under ImportNewAgent in the order CopyNewAgentFields applies them, and each block is
// listed under its own copy routine.
constexpr NamedLayout kLayouts[] = {
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kHead},
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kHeadAfterBlockA},
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kNaturalPerson},
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kOtherPerson},
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kTail},
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kTailAfterBlockE},
    {"ImportNewAgent", kAgentInputTable, kAgentTable, kLast},
    {"CopyAgentBlockA", kAgentInputTable, kAgentTable, kBlockA},
    {"CopyAgentBlockB", kAgentInputTable, kAgentTable, kBlockB},
    {"CopyAgentBlockC", kAgentInputTable, kAgentTable, kBlockC},
    {"CopyAgentBlockD", kAgentInputTable, kAgentTable, kBlockD},
    {"CopyAgentBlockE", kAgentInputTable, kAgentTable, kBlockE},
};

// Both go through AreaOf, so every copy reads the 801 area and writes the table 1 area of the same
// context.
ClsRs* Input(ImportContext& ctx) { return AreaOf(ctx, kAgentInputTable); }
ClsRs* Agent(ImportContext& ctx) { return AreaOf(ctx, kAgentTable); }

// Only the copy of kTailAfterBlockE passes a follow_up handler; every other copy leaves it null.
void Copy(ImportContext& ctx, std::span<const FieldMapping> rows, const FollowUpHandler& follow_up = nullptr) {
  ctx.field_plans.Copy(Input(ctx), Agent(ctx), rows, follow_up);
}

// The look-ups that follow the writes of the office and nation codes.
void WriteDescription(ImportContext& ctx, const FieldMapping& row, std::string_view input_text) {
  ClsRs* agent = Agent(ctx);
  // A row whose follow_up is none of the three falls to the default and writes nothing; each
  // look-up overwrites a 40-character description in the agent record.
  switch (row.follow_up) {
    case FollowUp::kInpsOfficeDescription: {
      // The code is read back from the record, so the look-up gets it as ZeroPadded stored it at
      // 1397, not as the input column gave it.
      std::string code = agent->CampoString(IprgOf(kInpsCodePosition), kInpsCodeLength);
      agent->CampoString(IprgOf(kInpsDescriptionPosition), kDescriptionLength, false,
                         InpsOfficeDescription(ctx, code));
      break;
    }
    case FollowUp::kNationDescription:
      // Unlike the two office look-ups, the nation description is looked up with the input text of
      // columns 986-988, not with the zero-padded code stored at 1447.
      agent->CampoString(IprgOf(kNationDescriptionPosition), kDescriptionLength, false,
                         NationDescription(ctx, input_text));
      break;
    case FollowUp::kInailOfficeDescription: {
      // Read back as TextBz stored the five characters at 1490.
      std::string code = agent->CampoString(IprgOf(kInailCodePosition), kInailCodeLength);
      agent->CampoString(IprgOf(kInailDescriptionPosition), kDescriptionLength, false,
                         InailOfficeDescription(ctx, code));
      break;
    }
    default:
      break;
  }
}

// True when the one-character flag column holds "X" (upper-cased).
bool BlockFlagged(ImportContext& ctx, int column) {
  // Reads a single column; after the upper-casing both "x" and "X" select the block, and anything
  // that does not come out as "X" skips it.
  return XFlag(ReadColumns(Input(ctx), column, column)) == "X";
}

}  // namespace

std::span<const NamedLayout> AgentLayouts() { return kLayouts; }

void CopyAgentBlockA(ImportContext& ctx) { Copy(ctx, kBlockA); }
void CopyAgentBlockB(ImportContext& ctx) { Copy(ctx, kBlockB); }
void CopyAgentBlockC(ImportContext& ctx) { Copy(ctx, kBlockC); }
void CopyAgentBlockD(ImportContext& ctx) { Copy(ctx, kBlockD); }
void CopyAgentBlockE(ImportContext& ctx) { Copy(ctx, kBlockE); }

void StampImport(ImportContext& ctx) {
  ClsRs* status = AreaOf(ctx, kAgentStatusTable);
  std::string yyyymmdd, hhmmss;
  ctx.host->env->LocalDateTime(&yyyymmdd, &hhmmss);
  // LocalDateTime gives YYYYMMDD, reordered by substrings: "20230415" becomes "15" + "04" + "2023"
  // = "15042023"; a text of any other length is stored as it came.
  std::string ddmmyyyy = yyyymmdd.size() == 8 ? yyyymmdd.substr(6, 2) + yyyymmdd.substr(4, 2) + yyyymmdd.substr(0, 4)
                                              : yyyymmdd;
  status->CampoString(IprgOf(kStampDatePosition), kStampDateLength, true, ddmmyyyy);
  status->CampoString(IprgOf(kStampTimePosition), kStampTimeLength, true, hhmmss);
  // With no login, the user field is written from an empty text.
  status->CampoString(IprgOf(kStampUserPosition), kStampUserLength, false,
                      ctx.login != nullptr ? ctx.login->UserAlias : std::string());
}

void CopyNewAgentFields(ImportContext& ctx) {
  Copy(ctx, kHead);
  CopyAgentBlockA(ctx);
  Copy(ctx, kHeadAfterBlockA);

  // kHead has already written the checked kind at record place 77, yet the branch reads the input
  // column again.
  if (TextToNumber(ReadColumns(Input(ctx), kPersonKindColumn, kPersonKindColumn)) == 0) {
    Copy(ctx, kNaturalPerson);
    CopyAgentBlockB(ctx);
  } else {
    Copy(ctx, kOtherPerson);
    CopyAgentBlockC(ctx);
    CopyAgentBlockD(ctx);
  }

  Copy(ctx, kTail);
  CopyAgentBlockE(ctx);
  // Only this copy carries the look-up handler, which captures ctx by reference and is used within
  // the call.
  Copy(ctx, kTailAfterBlockE,
       [&ctx](const FieldMapping& row, std::string_view input_text) { WriteDescription(ctx, row, input_text); });
  Copy(ctx, kLast);
}

void CopyFlaggedAgentBlocks(ImportContext& ctx) {
  // Each test is independent, so one line may update any mix of blocks, including B together with
  // C and D.
  if (BlockFlagged(ctx, kBlockBFlag)) CopyAgentBlockB(ctx);
  if (BlockFlagged(ctx, kBlockAFlag)) CopyAgentBlockA(ctx);
  if (BlockFlagged(ctx, kBlockCFlag)) CopyAgentBlockC(ctx);
  if (BlockFlagged(ctx, kBlockDFlag)) CopyAgentBlockD(ctx);
  if (BlockFlagged(ctx, kBlockEFlag)) CopyAgentBlockE(ctx);
}

std::string NewAgentSearchKey(ImportContext& ctx) {
  ClsRs* agent = Agent(ctx);
  // The area gets a record of NrTabLen zero bytes, so only the person kind, fiscal code and type
  // copied below feed the derived key.
  ctx.record_areas->SetRecord(kAgentTable,
                              std::string(static_cast<size_t>(ctx.catalogue->NrTabLen(kAgentTable)), '\0'));
  // The person kind as stored (after the check of its value list), then the
  // fiscal code and type of the branch that the input's digit chooses, as
  // ImportNewAgent writes them; then the derivation of the save.
  Copy(ctx, std::span(kHead).first(1));
  const bool natural = TextToNumber(ReadColumns(Input(ctx), kPersonKindColumn, kPersonKindColumn)) == 0;
  Copy(ctx, natural ? std::span(kNaturalPerson).first(2) : std::span(kOtherPerson).first(2));
  // FillSearchFields derives key 3 into places 57-73 from the fields just copied; the key is read
  // back before the reset clears the area.
  FillSearchFields(kAgentTable, agent);
  std::string key = agent->CampoString(IprgOf(kSearchKeyPosition), kSearchKeyLength);
  ResetArea(ctx, kAgentTable);
  return key;
}

ImportResult ImportNewAgent(ImportContext& ctx) {
  // The table list is rebuilt for each line: "001" and "088" here, only "001" in UpdateAgent.
  ctx.frm->ClearColTabDb();
  ctx.frm->AddColTabDb("001");
  ctx.frm->AddColTabDb("088");
  ctx.buffers->PrepareBuffers();
  ctx.current->TabCorrente = kAgentTable;
  CopyNewAgentFields(ctx);
  StampImport(ctx);
  // The save result is taken before both areas are reset, and the resets run whether or not the
  // save succeeded.
  const bool saved = ctx.save->SaveTables();
  ResetArea(ctx, kAgentTable);
  ResetArea(ctx, kAgentStatusTable);
  return saved ? ImportResult::kSaved : ImportResult::kNotSaved;
}

ImportResult UpdateAgent(ImportContext& ctx) {
  ctx.frm->ClearColTabDb();
  ctx.frm->AddColTabDb("001");
  ctx.buffers->PrepareBuffers();
  ctx.current->TabCorrente = kAgentTable;
  CopyFlaggedAgentBlocks(ctx);
  // Whether the copies changed the area is read before SaveTables and the reset; SaveTables runs
  // either way, and when nothing changed its answer is ignored in favour of kUnchanged.
  const bool changed = ctx.record_areas->IsAreaUpd(kAgentTable);
  const bool saved = ctx.save->SaveTables();
  ResetArea(ctx, kAgentTable);
  if (!changed) return ImportResult::kUnchanged;
  return saved ? ImportResult::kSaved : ImportResult::kNotSaved;
}

}  // namespace zefora
