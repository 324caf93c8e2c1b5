/*
 * Keeps the per-file counts of one import run and turns them, with the run-wide flags, into the
 * text summary and the next-step hint. Each input file has a FileSummary in a fixed four-slot
 * array, named from kInputFiles in order, and callers count into it by index. Counts often arrive
 * as a one-line FileSummary that is added or subtracted whole. Format reads every field once at
 * the end: header lines first, then one block per imported file, then run-wide notes. NextStep
 * reuses the same next-step text untranslated.
 */
#include "run/import_summary.h"

#include <fmt/format.h>

#include <csignal>

#include "platform/cp1252.h"
#include "platform/translate.h"
#include "run/input_files.h"

namespace zefora {
namespace {

// Joins a count and a label as given, with no plural choice; the three-argument overload below
// picks the singular or plural label first.
std::string Counted(uint64_t n, const char* what) { return fmt::format("{} {}", n, what); }

// "1 agent created", "2 agents created": `one` and `more` name the thing
// (in the user's language).
std::string Counted(uint64_t n, const char* one, const char* more) { return Counted(n, TrN(one, more, n)); }

// A path as the terminal may show it: control characters read as "?".
std::string Printable(std::string text) {
  for (char& c : text) {
    // The cast keeps bytes 0x80 and above (negative when char is signed) from being taken as
    // control characters, so CP1252 letters survive for Cp1252ToUtf8.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// What the administrator does next (ImportSummary::NextStep), in the
// user's language when `translate` is set: the summary shows it so, the run
// log keeps it in English.
std::string NextStepText(const ImportSummary& summary, bool translate) {
  // Every text passes through say, which translates only when translate is set, so the run log
  // gets the English wording.
  auto say = [translate](const char* text) { return translate ? Tr(text) : text; };
  std::string next;
  if (summary.resumable) next = say(TrNoop("finish with `zefora --resume`"));
  if (!summary.reject_folder.empty()) {
    // The joining form depends on whether the resume step came first: with both, the result reads
    // "finish with `zefora --resume`, then see the lines waiting in <folder>".
    const char* format = next.empty() ? TrNoop("see the lines waiting in {}") : TrNoop(", then see the lines waiting in {}");
    const std::string folder = Cp1252ToUtf8(Printable(summary.reject_folder));
    // fmt::runtime is needed because format is chosen at run time and is not a literal that fmt
    // can check when compiling.
    next += translate ? TrFormat(format, folder) : fmt::format(fmt::runtime(format), folder);
  }
  return next;
}

}  // namespace

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

namespace {

// Every count of a line's summary, applied to `to` with `sign` (+1 or -1).
void Apply(FileSummary* to, const FileSummary& line, int sign) {
  // Both directions touch the same fields, so a line added and then subtracted leaves the totals
  // as they were.
  auto apply = [sign](uint64_t* total, uint64_t value) { *total = sign > 0 ? *total + value : *total - value; };
  apply(&to->agents_created, line.agents_created);
  apply(&to->agents_updated, line.agents_updated);
  apply(&to->payees_created, line.payees_created);
  apply(&to->payees_updated, line.payees_updated);
  apply(&to->income_added, line.income_added);
  apply(&to->commissions_added, line.commissions_added);
  apply(&to->unchanged, line.unchanged);
  apply(&to->without_payee, line.without_payee);
  apply(&to->values_to_check, line.values_to_check);
  // Skip counts go slot by slot, in the order of kSkipReasonTable.
  for (size_t r = 0; r < kSkipReasons; ++r) apply(&to->skipped[r], line.skipped[r]);
}

}  // namespace

void FileSummary::Add(const FileSummary& line) { Apply(this, line, +1); }

void FileSummary::Subtract(const FileSummary& line) { Apply(this, line, -1); }

std::optional<SkipReason> FileSummary::SkipOfLine() const {
  for (size_t r = 0; r < kSkipReasons; ++r) {
    // Returns the first reason, in table order, whose count is not zero.
    if (skipped[r] != 0) return kSkipReasonTable[r].reason;
  }
  return std::nullopt;
}

uint64_t FileSummary::skipped_total() const {
  uint64_t total = 0;
  for (uint64_t n : skipped) total += n;
  return total;
}

ImportSummary::ImportSummary() {
  // Slot i takes the name of kInputFiles[i], so file(i) and the name checks in Format depend on
  // that order.
  for (size_t i = 0; i < files_.size(); ++i) files_[i].name = kInputFiles[i].name;
}

// Example: two reasons of class kNeedsAction counted 1 and 2, plus one of another class counted 5,
// give 3.
uint64_t FileSummary::skipped_of(SkipClass skip_class) const {
  uint64_t total = 0;
  for (size_t r = 0; r < kSkipReasons; ++r) {
    if (kSkipReasonTable[r].skip_class == skip_class) total += skipped[r];
  }
  return total;
}

bool ImportSummary::NeedsAction() const {
  // Lines that the interrupted run left needing action count here as well as this run's own skips.
  if (earlier_needs_action > 0) return true;
  for (const FileSummary& f : files_) {
    if (f.skipped_of(SkipClass::kNeedsAction) > 0) return true;
  }
  return false;
}

std::string ImportSummary::Format() const {
  // The header gathers folder, archive and run id on one line, each only when known.
  std::string out = Tr("zefora: import summary");
  if (!input_folder.empty()) {
    out += TrFormat(" for {}", Cp1252ToUtf8(Printable(input_folder)));
  }
  if (!archive_number.empty()) out += TrFormat(" into archive {}", archive_number);
  if (!run_id.empty()) out += TrFormat(" (run {})", run_id);
  out += "\n";
  if (resumed) out += "  " + TrFormat("this run resumes run {}, which was interrupted", run_id) + "\n";
  if (nothing_to_import) out += "  " + std::string(Tr("user number 0: no file was imported")) + "\n";
  if (files_refused) {
    out += "  " + std::string(Tr("the input files were refused by the check: no file was imported")) + "\n";
  }
  // Written only when neither flag explains the missing files; with nothing_to_import, the
  // user-number line already says it.
  if (!files_looked_at && !nothing_to_import) {
    out += "  " + std::string(Tr("the run ended before the input files were read")) + "\n";
  }

  for (const FileSummary& f : files_) {
    // Without files_looked_at no file line is written at all, not even "not present".
    if (!files_looked_at) break;
    // Names are padded to nine columns: "CU-ANA" gets three spaces and "PERC-ANA" one, so the
    // counts line up.
    std::string line = fmt::format("  {:<9}", f.name);
    if (!f.imported) {
      line += f.present ? Tr("not imported") : Tr("not present");
      out += line + "\n";
      continue;
    }
    if (f.resumed_past > 0) {
      out += line +
             TrFormatN("{} line finished by the interrupted run, passed over",
                       "{} lines finished by the interrupted run, passed over", f.resumed_past, f.resumed_past) +
             "\n";
      // After the passed-over line, the file's counts continue on a line whose name column is
      // blank.
      line = fmt::format("  {:<9}", "");
    }
    line += Counted(f.lines_read, "line read", "lines read");
    std::string done;
    auto add = [&done](const std::string& counted) {
      if (!done.empty()) done += ", ";
      done += counted;
    };
    // The kind of record counted is chosen by file name; any name other than these three is
    // reported as commissions.
    if (f.name == "CU-ANA") {
      add(Counted(f.agents_created, "agent created", "agents created"));
      add(Counted(f.agents_updated, "updated", "updated"));
    } else if (f.name == "PERC-ANA") {
      add(Counted(f.payees_created, "payee created", "payees created"));
      add(Counted(f.payees_updated, "updated", "updated"));
    } else if (f.name == "CU-AUT") {
      add(Counted(f.income_added, "income record added", "income records added"));
    } else {
      add(Counted(f.commissions_added, "commission record added", "commission records added"));
    }
    // The unchanged and without-payee notes attach to the counts in brackets, with no comma before
    // them.
    if (f.unchanged > 0) done += TrFormatN(" ({} unchanged)", " ({} unchanged)", f.unchanged, f.unchanged);
    if (f.without_payee > 0) {
      done += TrFormatN(" ({} stored without payee)", " ({} stored without payee)", f.without_payee, f.without_payee);
    }
    out += line + ": " + done + "\n";
    // Reasons appear in table order and zero counts are left out, e.g. "2 skipped: 1 marked in
    // table 88, 1 lock refused".
    if (f.skipped_total() > 0) {
      std::string reasons;
      for (size_t r = 0; r < kSkipReasons; ++r) {
        uint64_t n = f.skipped[r];
        if (n == 0) continue;
        if (!reasons.empty()) reasons += ", ";
        reasons += Counted(n, Tr(kSkipReasonTable[r].text));
      }
      out += fmt::format("  {:<9}", "") +
             TrFormatN("{} skipped: {}", "{} skipped: {}", f.skipped_total(), f.skipped_total(), reasons) + "\n";
    }
    if (f.values_to_check > 0) {
      out += fmt::format("  {:<9}", "") +
             TrFormatN("{} value to check: stored as the rule of text to number read it",
                       "{} values to check: stored as the rule of text to number read them", f.values_to_check,
                       f.values_to_check) +
             "\n";
    }
    if (!f.read_error.empty()) out += fmt::format("  {:<9}", "") + TrFormat("reading stopped: {}", f.read_error) + "\n";
  }
  // The resume hint is added only when the run is resumable.
  if (stop_signal != 0) {
    out += "  " +
           TrFormat("stopped by signal {} ({}): the record in hand was finished, the rest not imported{}", stop_signal,
                    SignalName(stop_signal), resumable ? Tr("; `zefora --resume` imports the rest") : "") +
           "\n";
  }
  if (ended_by_message) out += "  " + std::string(Tr("ended by an error message")) + "\n";
  if (!storage_failure.empty()) {
    out += "  " + std::string(Tr("the archives could not be opened: no line was read")) + "\n";
  }
  // One line for each held-back cause, with how many times it was held back.
  for (const auto& [message, times] : repeated_messages) {
    out += "  " +
           TrFormatN("{} more message of the same cause not shown: {}",
                     "{} more messages of the same cause not shown: {}", times, times, message) +
           "\n";
  }
  if (earlier_needs_action > 0) {
    out += "  " +
           TrFormatN("{} line of the interrupted run that this run finished need action",
                     "{} lines of the interrupted run that this run finished need action", earlier_needs_action,
                     earlier_needs_action) +
           "\n";
  }
  if (values_listed > 0) {
    out += "  " +
           TrFormatN("{} value to check is listed in {}", "{} values to check are listed in {}", values_listed,
                     values_listed, Cp1252ToUtf8(Printable(values_log))) +
           "\n";
  }
  if (!reject_folder.empty()) {
    out += "  " +
           TrFormat("lines not imported are in {} (rejects.log says why)", Cp1252ToUtf8(Printable(reject_folder))) +
           "\n";
  }
  // The same text as NextStep, but translated; an empty result means nothing is left to do, so no
  // "next:" line is written.
  if (std::string next = NextStepText(*this, true); !next.empty()) out += "  " + TrFormat("next: {}", next) + "\n";
  return out;
}

std::string ImportSummary::NextStep() const { return NextStepText(*this, false); }

}  // namespace zefora
