// NEWPER_: the payee import.
#include "import/payee_import.h"

#include "archive/text_to_number.h"
#include "import/field_transforms.h"
#include "keys/record_save.h"
#include "keys/search_fields.h"
#include "keys/working_buffers.h"

namespace zefora {

namespace {

using namespace layout;

// ---- PERC-ANA layout: columns -> table 4 ----

// Main fields of a new payee, after the display name and the key field.
constexpr FieldMapping kMain[] = {
    LeftJustifiedText(4, 19, 186, 16),  // fiscal code
    Text(20, 20, 202, 1),               // type
    ComboInteger(21, 21, 125, 13),      // person kind
    Flag(22, 124),
    Text(23, 63, 127, 41),  // surname or company name
    Text(64, 81, 168, 18),  // first name
    TextBz(82, 92, 203, 11),
    TextBz(93, 100, 214, 8),
    ComboText(101, 101, 222, 1, 20),
    Text(102, 105, 223, 4),
    Text(106, 133, 227, 28),
    Text(134, 135, 255, 2),
};

// Block A (flag column 136, not stored).
constexpr FieldMapping kBlockA[] = {
    Text(137, 140, 257, 4),
    Text(141, 168, 261, 28),
    Text(169, 170, 289, 2),
    Text(171, 200, 291, 30),
    TextBz(201, 205, 321, 5),
};

// Block B (flag column 206, not stored).
constexpr FieldMapping kBlockB[] = {
    Flag(207, 326),
    Text(208, 237, 330, 30),
    ZeroPadded(238, 240, 327, 3),
    Text(241, 262, 360, 22),  // alternative identification code
    Text(263, 263, 382, 1),
    TrimmedText(264, 265, 383, 2),
    TrimmedText(266, 267, 385, 2),
    Text(268, 307, 387, 40),
    Text(308, 311, 427, 4),
    TextBz(312, 313, 431, 2),
    ComboInteger(314, 314, 433, 39),
    Amount(315, 319, 435),
    Flag(320, 443),
    Amount(321, 325, 444),
    ComboInteger(326, 327, 452, 43),
    TextBz(328, 329, 454, 2),
    Text(330, 333, 456, 4),
    TextBz(334, 341, 462, 8),
    Flag(342, 470),
    Amount(343, 347, 471),
};

// Block C (flag column 348, not stored).
constexpr FieldMapping kBlockC[] = {
    ComboInteger(349, 349, 479, 50),
    ComboInteger(350, 350, 481, 51),
    Integer(351, 353, 483),
    Integer(354, 356, 485),
    Amount(357, 368, 487),
    Amount(369, 380, 495),
    Amount(381, 392, 503),
    Amount(393, 404, 511),
};

// Block D (flag column 405, not stored).
constexpr FieldMapping kBlockD[] = {
    ZeroPadded(406, 407, 519, 2),
    ZeroPadded(408, 410, 521, 3),
    Text(411, 412, 524, 2),
    Text(413, 416, 526, 4),
};

// Last of a new payee: columns 417-466, case kept.
constexpr FieldMapping kLast[] = {
    Text(417, 466, 530, 50).CaseKept(),
};

constexpr NamedLayout kLayouts[] = {
    {"ImportNewPayee", kPayeeInputTable, kPayeeTable, kMain},
    {"ImportNewPayee", kPayeeInputTable, kPayeeTable, kLast},
    {"CopyPayeeBlockA", kPayeeInputTable, kPayeeTable, kBlockA},
    {"CopyPayeeBlockB", kPayeeInputTable, kPayeeTable, kBlockB},
    {"CopyPayeeBlockC", kPayeeInputTable, kPayeeTable, kBlockC},
    {"CopyPayeeBlockD", kPayeeInputTable, kPayeeTable, kBlockD},
};

constexpr int kBlockAFlag = 136;
constexpr int kBlockBFlag = 206;
constexpr int kBlockCFlag = 348;
constexpr int kBlockDFlag = 405;

// Written by hand before the main fields.
constexpr int kPersonKindColumn = 21;
constexpr int kSurnameFirst = 23, kSurnameLast = 63;
constexpr int kFirstNameFirst = 64, kFirstNameLast = 81;
constexpr int kFiscalCodeFirst = 4, kFiscalCodeLast = 19, kTypeColumn = 20;
constexpr int kDisplayNamePosition = 18, kDisplayNameLength = 40;
constexpr int kKeyFieldPosition = 58, kKeyFieldLength = 17;
constexpr int kFiscalCodeLength = 16;

ClsRs* Input(ImportContext& ctx) { return AreaOf(ctx, kPayeeInputTable); }
ClsRs* Payee(ImportContext& ctx) { return AreaOf(ctx, kPayeeTable); }

// The line's record key: the fiscal code left-justified in 16, then the type.
std::string LineKey(ImportContext& ctx) {
  ClsRs* input = Input(ctx);
  return LeftJustified(ReadColumns(input, kFiscalCodeFirst, kFiscalCodeLast), kFiscalCodeLength) +
         ReadColumns(input, kTypeColumn, kTypeColumn);
}

void Copy(ImportContext& ctx, std::span<const FieldMapping> rows) {
  ctx.field_plans.Copy(Input(ctx), Payee(ctx), rows);
}

bool BlockFlagged(ImportContext& ctx, int column) {
  return XFlag(ReadColumns(Input(ctx), column, column)) == "X";
}

}  // namespace

std::span<const NamedLayout> PayeeLayouts() { return kLayouts; }

std::string PayeeDisplayName(bool natural_person, std::string_view surname_or_company,
                             std::string_view first_name) {
  std::string name(natural_person ? TrimRightBlanks(surname_or_company) : surname_or_company);
  if (natural_person) {
    name += ' ';
    name += first_name;
  }
  if (name.size() > static_cast<size_t>(kDisplayNameLength)) name.resize(kDisplayNameLength);
  return name;
}

void CopyPayeeBlockA(ImportContext& ctx) { Copy(ctx, kBlockA); }
void CopyPayeeBlockB(ImportContext& ctx) { Copy(ctx, kBlockB); }
void CopyPayeeBlockC(ImportContext& ctx) { Copy(ctx, kBlockC); }
void CopyPayeeBlockD(ImportContext& ctx) { Copy(ctx, kBlockD); }

void CopyNewPayeeFields(ImportContext& ctx) {
  ClsRs* input = Input(ctx);
  ClsRs* payee = Payee(ctx);

  // Display name, decided on the input's person kind.
  bool natural = TextToNumber(ReadColumns(input, kPersonKindColumn, kPersonKindColumn)) == 0;
  payee->CampoString(IprgOf(kDisplayNamePosition), kDisplayNameLength, false,
                     PayeeDisplayName(natural, ReadColumns(input, kSurnameFirst, kSurnameLast),
                                      ReadColumns(input, kFirstNameFirst, kFirstNameLast)));

  // The key field: fiscal code left-justified in 16, then the type.
  payee->CampoString(IprgOf(kKeyFieldPosition), kKeyFieldLength, false, LineKey(ctx));

  Copy(ctx, kMain);
  CopyPayeeBlockA(ctx);
  CopyPayeeBlockB(ctx);
  CopyPayeeBlockC(ctx);
  CopyPayeeBlockD(ctx);
  Copy(ctx, kLast);
}

void CopyFlaggedPayeeBlocks(ImportContext& ctx) {
  if (BlockFlagged(ctx, kBlockAFlag)) CopyPayeeBlockA(ctx);
  if (BlockFlagged(ctx, kBlockBFlag)) CopyPayeeBlockB(ctx);
  if (BlockFlagged(ctx, kBlockCFlag)) CopyPayeeBlockC(ctx);
  if (BlockFlagged(ctx, kBlockDFlag)) CopyPayeeBlockD(ctx);
}

ImportResult ImportNewPayee(ImportContext& ctx) {
  ResetArea(ctx, kPayeeTable);
  ctx.current->TabCorrente = kPayeeTable;
  // The new record, prepared on its number, without looking for the number
  // first: when another writer has taken it meanwhile, the insert is refused
  // all the same (key 1 is unique), and the caller numbers the line again.
  ctx.record_areas->PrepareNewRecord(kPayeeTable);
  ctx.frm->ClearColTabDb();
  ctx.frm->AddColTabDb("004");
  CopyNewPayeeFields(ctx);
  // The payee must be stored under the key 3 that finds it: the key field
  // as the save derives it, compared with the line's key.
  ClsRs* payee = Payee(ctx);
  FillSearchFields(kPayeeTable, payee);
  if (payee->CampoString(IprgOf(kKeyFieldPosition), kKeyFieldLength) != LineKey(ctx)) {
    ResetArea(ctx, kPayeeTable);
    return ImportResult::kKeyNotStorable;
  }
  const bool changed = ctx.record_areas->IsAreaUpd(kPayeeTable);
  // The record position comes only from the insert.
  const bool inserted = ctx.save->SaveTables() && ctx.record_areas->HasBtrRecIdx(kPayeeTable);
  ResetArea(ctx, kPayeeTable);
  if (!changed) return ImportResult::kUnchanged;
  return inserted ? ImportResult::kSaved : ImportResult::kNotSaved;
}

ImportResult UpdatePayee(ImportContext& ctx) {
  ctx.frm->ClearColTabDb();
  ctx.frm->AddColTabDb("004");
  ctx.buffers->PrepareBuffers();
  ctx.current->TabCorrente = kPayeeTable;
  CopyFlaggedPayeeBlocks(ctx);
  const bool changed = ctx.record_areas->IsAreaUpd(kPayeeTable);
  const bool saved = ctx.save->SaveTables();
  ResetArea(ctx, kPayeeTable);
  if (!changed) return ImportResult::kUnchanged;
  return saved ? ImportResult::kSaved : ImportResult::kNotSaved;
}

}  // namespace zefora
