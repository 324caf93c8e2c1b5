#include "run/import_summary.h"

#include <fmt/format.h>

#include <csignal>

#include "platform/cp1252.h"
#include "run/input_files.h"

namespace zefora {
namespace {

std::string Counted(uint64_t n, const char* what) { return fmt::format("{} {}", n, what); }

// "1 agent created", "2 agents created": `one` and `more` name the thing.
std::string Counted(uint64_t n, const char* one, const char* more) { return Counted(n, n == 1 ? one : more); }

// A path as the terminal may show it: control characters read as "?".
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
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
  for (size_t r = 0; r < kSkipReasons; ++r) apply(&to->skipped[r], line.skipped[r]);
}

}  // namespace

void FileSummary::Add(const FileSummary& line) { Apply(this, line, +1); }

void FileSummary::Subtract(const FileSummary& line) { Apply(this, line, -1); }

std::optional<SkipReason> FileSummary::SkipOfLine() const {
  for (size_t r = 0; r < kSkipReasons; ++r) {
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
  for (size_t i = 0; i < files_.size(); ++i) files_[i].name = kInputFiles[i].name;
}

uint64_t FileSummary::skipped_of(SkipClass skip_class) const {
  uint64_t total = 0;
  for (size_t r = 0; r < kSkipReasons; ++r) {
    if (kSkipReasonTable[r].skip_class == skip_class) total += skipped[r];
  }
  return total;
}

bool ImportSummary::NeedsAction() const {
  if (earlier_needs_action > 0) return true;
  for (const FileSummary& f : files_) {
    if (f.skipped_of(SkipClass::kNeedsAction) > 0) return true;
  }
  return false;
}

std::string ImportSummary::Format() const {
  std::string out = "zefora: import summary";
  if (!input_folder.empty()) {
    out += " for " + Cp1252ToUtf8(Printable(input_folder));
  }
  if (!archive_number.empty()) out += " into archive " + archive_number;
  if (!run_id.empty()) out += " (run " + run_id + ")";
  out += "\n";
  if (resumed) out += "  this run resumes run " + run_id + ", which was interrupted\n";
  if (nothing_to_import) out += "  user number 0: no file was imported\n";
  if (files_refused) out += "  the input files were refused by the check: no file was imported\n";
  if (!files_looked_at && !nothing_to_import) out += "  the run ended before the input files were read\n";

  for (const FileSummary& f : files_) {
    if (!files_looked_at) break;
    std::string line = fmt::format("  {:<9}", f.name);
    if (!f.imported) {
      line += f.present ? "not imported" : "not present";
      out += line + "\n";
      continue;
    }
    if (f.resumed_past > 0) {
      out += line + Counted(f.resumed_past, "line", "lines") + " finished by the interrupted run, passed over\n";
      line = fmt::format("  {:<9}", "");
    }
    line += Counted(f.lines_read, "line read", "lines read");
    std::string done;
    auto add = [&done](uint64_t n, const char* one, const char* more) {
      if (!done.empty()) done += ", ";
      done += Counted(n, one, more);
    };
    if (f.name == "CU-ANA") {
      add(f.agents_created, "agent created", "agents created");
      add(f.agents_updated, "updated", "updated");
    } else if (f.name == "PERC-ANA") {
      add(f.payees_created, "payee created", "payees created");
      add(f.payees_updated, "updated", "updated");
    } else if (f.name == "CU-AUT") {
      add(f.income_added, "income record added", "income records added");
    } else {
      add(f.commissions_added, "commission record added", "commission records added");
    }
    if (f.unchanged > 0) done += fmt::format(" ({} unchanged)", f.unchanged);
    if (f.without_payee > 0) done += fmt::format(" ({} stored without payee)", f.without_payee);
    out += line + ": " + done + "\n";
    if (f.skipped_total() > 0) {
      std::string reasons;
      for (size_t r = 0; r < kSkipReasons; ++r) {
        uint64_t n = f.skipped[r];
        if (n == 0) continue;
        if (!reasons.empty()) reasons += ", ";
        reasons += Counted(n, kSkipReasonTable[r].text);
      }
      out += fmt::format("  {:<9}{} skipped: {}\n", "", f.skipped_total(), reasons);
    }
    if (f.values_to_check > 0) {
      out += fmt::format("  {:<9}{} to check: stored as the rule of text to number read {}\n", "",
                         Counted(f.values_to_check, "value", "values"), f.values_to_check == 1 ? "it" : "them");
    }
    if (!f.read_error.empty()) out += fmt::format("  {:<9}reading stopped: {}\n", "", f.read_error);
  }
  if (stop_signal != 0) {
    out += fmt::format("  stopped by signal {} ({}): the record in hand was finished, the rest not imported{}\n",
                       stop_signal, SignalName(stop_signal),
                       resumable ? "; `zefora --resume` imports the rest" : "");
  }
  if (ended_by_message) out += "  ended by an error message\n";
  if (!storage_failure.empty()) out += "  the archives could not be opened: no line was read\n";
  for (const auto& [message, times] : repeated_messages) {
    out += fmt::format("  {} more {} of the same cause not shown: {}\n", times, times == 1 ? "message" : "messages",
                       message);
  }
  if (earlier_needs_action > 0) {
    out += fmt::format("  {} of the interrupted run that this run finished need action\n",
                       Counted(earlier_needs_action, "line", "lines"));
  }
  if (values_listed > 0) {
    out += fmt::format("  {} to check {} listed in {}\n", Counted(values_listed, "value", "values"),
                       values_listed == 1 ? "is" : "are", Cp1252ToUtf8(Printable(values_log)));
  }
  if (!reject_folder.empty()) {
    out += "  lines not imported are in " + Cp1252ToUtf8(Printable(reject_folder)) + " (rejects.log says why)\n";
  }
  if (std::string next = NextStep(); !next.empty()) out += "  next: " + next + "\n";
  return out;
}

std::string ImportSummary::NextStep() const {
  std::string next;
  if (resumable) next = "finish with `zefora --resume`";
  if (!reject_folder.empty()) {
    next += (next.empty() ? "see" : ", then see") + std::string(" the lines waiting in ") +
            Cp1252ToUtf8(Printable(reject_folder));
  }
  return next;
}

}  // namespace zefora
