// IMPAUT_ and IMPPRO_: the self-employment income and commissions imports.
#include "import/income_import.h"

#include "import/income_layouts.h"
#include "import/next_progressive.h"
#include "import/payee_link.h"
#include "keys/record_save.h"
#include "keys/working_buffers.h"

namespace zefora {

namespace {

// Set to 1 on every record that is saved.
constexpr int kImportedPosition = 157, kImportedIp = 27;
constexpr int kCompletePosition = 647, kCompleteIp = 93;
// Self-employment: 1 at 835 when the amount at 837 is not 0.
constexpr int kAmountPosition = 837, kAmountMarkPosition = 835;
constexpr int kAmountDec = 3;

constexpr int16_t kMsgNoFreeNumber = 1001;
// The agent's status record, which carries the marks of an imported record.
constexpr int16_t kAgentStatusTableForMarks = 88;

void MarkNonZeroAmount(ClsRs* record) {
  if (record->CampoDouble(IprgOf(kAmountPosition), kAmountDec, false) != 0) {
    record->CampoInteger(IprgOf(kAmountMarkPosition), 1);
  }
}

}  // namespace

const IncomeKind kSelfEmploymentKind = {kSelfEmploymentTable, "026", kSelfEmploymentInputTable,
                                        &SelfEmploymentLayout, {284, 361, 348}, "Lavoro Autonomo"};
const IncomeKind kCommissionKind = {kCommissionTable, "023", kCommissionInputTable,
                                    &CommissionLayout, {287, 361, 350}, "Provvigioni"};

bool CopyIncomeFields(ImportContext& ctx, const IncomeKind& kind) {
  ctx.current->TabCorrente = kind.table;
  PayeeKeys keys = ReadPayeeKeys(ctx, kind.input_table);
  bool found = FindPayee(ctx, keys.A, keys.B);
  if (found) CopyPayeeData(ctx, kind.table);

  ctx.current->TabCorrente = kind.table;
  ClsRs* record = AreaOf(ctx, kind.table);
  ctx.field_plans.Copy(AreaOf(ctx, kind.input_table), record, kind.layout(),
                       [record](const FieldMapping& row, std::string_view) {
                         if (row.follow_up == FollowUp::kMarkNonZeroAmount) MarkNonZeroAmount(record);
                       });
  return found;
}

namespace {

ImportResult ImportIncomeRecord(ImportContext& ctx, const IncomeKind& kind, bool* payee_found) {
  if (payee_found != nullptr) *payee_found = false;
  ctx.frm->ClearColTabDb();
  ctx.frm->AddColTabDb(kind.table_text);
  ctx.frm->BufState(ClsFrm::kNewRecords);
  ctx.current->TabCorrente = kind.table;
  if (!NextProgressive(ctx, kind.table)) {
    ctx.messages->ShowMessage(kMsgNoFreeNumber, kind.numbering);
    ResetArea(ctx, kind.table);
    return ImportResult::kNoFreeNumber;
  }
  ctx.buffers->PrepareBuffers();
  // The new record's position comes only from its insert.
  ctx.record_areas->ClearBtrRecIdx(kind.table);
  const bool found = CopyIncomeFields(ctx, kind);
  if (payee_found != nullptr) *payee_found = found;

  ImportResult result = ImportResult::kUnchanged;
  if (ctx.record_areas->IsAreaUpd(kind.table)) {
    ClsRs* record = AreaOf(ctx, kind.table);
    int16_t one = 1;
    record->CampoComboInteger(kImportedIp, IprgOf(kImportedPosition), one);
    one = 1;
    record->CampoComboInteger(kCompleteIp, IprgOf(kCompletePosition), one);
    const bool saved = ctx.save->SaveTables() && ctx.record_areas->HasBtrRecIdx(kind.table);
    result = saved ? ImportResult::kSaved : ImportResult::kNotSaved;
    // The agent's status record says that the section holds records: only
    // once one is stored.
    if (result == ImportResult::kSaved) {
      ClsRs* status = AreaOf(ctx, kAgentStatusTableForMarks);
      for (int position : kind.marks) status->CampoString(IprgOf(position), 1, false, "X");
    }
  }
  // Only a stored record has taken its number.
  if (result != ImportResult::kSaved) ctx.numbering.Forget();
  ResetArea(ctx, kind.table);
  return result;
}

}  // namespace

ImportResult ImportSelfEmployment(ImportContext& ctx, bool* payee_found) {
  return ImportIncomeRecord(ctx, kSelfEmploymentKind, payee_found);
}

ImportResult ImportCommission(ImportContext& ctx, bool* payee_found) {
  return ImportIncomeRecord(ctx, kCommissionKind, payee_found);
}

}  // namespace zefora
