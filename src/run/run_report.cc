/*
 * Builds the run report as indented JSON text by hand. JsonObject gathers members with commas and
 * indentation and Close wraps them in braces; FileJson and ValuesJson build nested objects and
 * arrays that RunReportJson embeds with Raw, and JsonString escapes every text. Paths and texts of
 * the summary are CP1252 and go through Cp1252ToUtf8, host and record manager messages go through
 * ReportText, and values.log entries are taken as UTF-8 already. Empty optional fields are written
 * as null and empty lists as [].
 */
#include "run/run_report.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/cp1252.h"
#include "run/input_files.h"

namespace zefora {
namespace {

// How many entries of values.log the report lists (values_to_check counts
// them all).
constexpr size_t kValuesInReport = 100;

// Adds `"name": value` to an object being written, with a comma before
// every member but the first.
class JsonObject {
 public:
  // Members are written two spaces deeper than `indent`, and the closing brace at `indent`.
  explicit JsonObject(std::string indent) : indent_(std::move(indent)) {}
  // `value` goes in as it stands, so it must already be JSON: a number, null, a quoted string or a
  // nested Close().
  void Raw(const char* name, const std::string& value) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    out_ += indent_ + "  " + JsonString(name) + ": " + value;
  }
  void Text(const char* name, const std::string& utf8) { Raw(name, JsonString(utf8)); }
  void Number(const char* name, uint64_t n) { Raw(name, std::to_string(n)); }
  void Integer(const char* name, int64_t n) { Raw(name, std::to_string(n)); }
  void Bool(const char* name, bool b) { Raw(name, b ? "true" : "false"); }
  // No members gives "{}" on one line; with indent "    " and one member it gives "{\n      \"a\":
  // 1\n    }".
  std::string Close() { return first_ ? "{}" : "{" + out_ + "\n" + indent_ + "}"; }

 private:
  std::string indent_;
  std::string out_;
  bool first_ = true;
};

std::string FileJson(const FileSummary& f, const RejectFiles& rejects, const std::string& indent) {
  JsonObject o(indent);
  o.Text("name", f.name);
  o.Bool("present", f.present);
  o.Bool("imported", f.imported);
  o.Number("lines_read", f.lines_read);
  // Nested objects take the member indent, so their closing brace lines up under their member
  // name.
  JsonObject done(indent + "  ");
  done.Number("agents_created", f.agents_created);
  done.Number("agents_updated", f.agents_updated);
  done.Number("payees_created", f.payees_created);
  done.Number("payees_updated", f.payees_updated);
  done.Number("income_added", f.income_added);
  done.Number("commissions_added", f.commissions_added);
  done.Number("unchanged", f.unchanged);
  done.Number("stored_without_payee", f.without_payee);
  o.Raw("imported_lines", done.Close());
  JsonObject skipped(indent + "  ");
  // One member per skip reason in table order, named by its JSON name, so a reason added to the
  // table appears here without changes.
  for (size_t r = 0; r < kSkipReasons; ++r) skipped.Number(kSkipReasonTable[r].name, f.skipped[r]);
  o.Raw("skipped", skipped.Close());
  o.Number("skipped_data_rule", f.skipped_of(SkipClass::kDataRule));
  o.Number("skipped_needs_action", f.skipped_of(SkipClass::kNeedsAction));
  o.Number("values_to_check", f.values_to_check);
  bool has_rejects = false;
  // A file has a reject file only when its name is among rejects.files(); the path is the Windows
  // reject folder, a backslash, the name and ".rej".
  for (const std::string& name : rejects.files()) has_rejects = has_rejects || name == f.name;
  o.Raw("reject_file", has_rejects ? JsonString(Cp1252ToUtf8(rejects.windows_folder() + "\\" + f.name + ".rej"))
                                   : "null");
  // read_error is written only when the file had one.
  if (!f.read_error.empty()) o.Text("read_error", ReportText(f.read_error));
  return o.Close();
}

// The first kValuesInReport entries of values.log, as objects.
std::string ValuesJson(const RejectFiles& rejects) {
  std::vector<std::vector<std::string>> values;
  // Asks for at most kValuesInReport rows; each row is expected to hold the eight fields named
  // below.
  rejects.ValuesListed(kValuesInReport, &values);
  static constexpr const char* kNames[] = {"file", "line", "field", "columns", "text", "stored", "problem", "line_was"};
  std::string out = "[";
  bool first = true;
  for (const std::vector<std::string>& v : values) {
    // A row with another number of fields is left out silently.
    if (v.size() != std::size(kNames)) continue;
    JsonObject entry("    ");
    for (size_t i = 0; i < v.size(); ++i) {
      if (i == 1) {
        // The line number is written as a JSON number: "12" gives 12, and text without leading
        // digits gives 0.
        entry.Raw(kNames[i], std::to_string(std::strtoull(v[i].c_str(), nullptr, 10)));
      } else {
        entry.Text(kNames[i], v[i]);  // values.log is UTF-8
      }
    }
    out += (first ? "\n    " : ",\n    ") + entry.Close();
    first = false;
  }
  // Without rows the result is "[]"; otherwise the closing bracket sits at two spaces, the
  // indentation of a top-level member.
  return first ? "[]" : out + "\n  ]";
}

// True when `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte sets how many continuation bytes follow: below 0x80 none, 110xxxxx one,
    // 1110xxxx two, 11110xxx three; any other lead, such as a stray continuation byte, gives 4,
    // which means not UTF-8.
    size_t extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 4;
    if (extra == 4) return false;
    // A sequence cut by the end fails: in "cut \xC3" the lead at index 4 needs index 5, which is
    // past the end.
    if (extra > 0 && i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      // Each continuation byte must match 10xxxxxx; only these bit patterns are checked.
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string ReportText(const std::string& text) { return IsUtf8(text) ? text : Cp1252ToUtf8(text); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are copied unchanged, so `text` must already be UTF-8.
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += fmt::format("\\u{:04x}", b);
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

std::string RunReportJson(const RunFacts& facts, const ImportSummary& summary, const RejectFiles& rejects) {
  // An empty text means the value was not reached and is written as null.
  auto optional_text = [](const std::string& utf8) { return utf8.empty() ? std::string("null") : JsonString(utf8); };
  JsonObject o("");
  o.Text("program", "zefora");
  o.Integer("report_version", 1);
  o.Raw("run_id", summary.run_id.empty() ? std::string("null") : JsonString(summary.run_id));
  o.Text("started", facts.started);
  o.Text("ended", facts.ended);
  o.Raw("installation", optional_text(facts.installation));
  o.Text("procedure_folder", facts.procedure_folder);
  o.Raw("archive_number", optional_text(facts.archive_number));
  o.Integer("user_number", facts.user_number);
  o.Raw("user_alias", optional_text(facts.user_alias));
  // Converting keeps an empty folder empty, so it still becomes null.
  o.Raw("input_folder", optional_text(Cp1252ToUtf8(summary.input_folder)));
  o.Integer("exit_status", facts.exit_status);
  o.Text("outcome", facts.outcome);
  // Signal 0 means the run was not stopped by a signal.
  o.Raw("stop_signal", summary.stop_signal == 0 ? "null" : JsonString(SignalName(summary.stop_signal)));
  o.Raw("storage_failure", optional_text(ReportText(summary.storage_failure)));
  std::string files = "[";
  // One entry per input file in kInputFiles order, each taken from summary.file(i).
  for (size_t i = 0; i < kInputFiles.size(); ++i) {
    files += (i == 0 ? "\n    " : ",\n    ") + FileJson(summary.file(i), rejects, "    ");
  }
  o.Raw("files", files + "\n  ]");
  // Both reject members are null unless some reject file was kept.
  o.Raw("reject_folder", rejects.any() ? JsonString(Cp1252ToUtf8(rejects.windows_folder())) : "null");
  o.Raw("reject_log", rejects.any() ? JsonString(Cp1252ToUtf8(rejects.windows_folder() + "\\" + RejectFiles::kLogName))
                                    : "null");
  o.Raw("values_log", summary.values_listed > 0 ? JsonString(Cp1252ToUtf8(summary.values_log)) : "null");
  // values_to_check is the full count, while values_listed holds at most kValuesInReport of those
  // entries.
  o.Number("values_to_check", summary.values_listed);
  o.Raw("values_listed", ValuesJson(rejects));
  std::string held = "[";
  bool first = true;
  for (const auto& [message, times] : summary.repeated_messages) {
    JsonObject m("    ");
    m.Text("message", message);
    // How many times the message was not shown.
    m.Number("not_shown", times);
    held += (first ? "\n    " : ",\n    ") + m.Close();
    first = false;
  }
  o.Raw("repeated_messages", first ? "[]" : held + "\n  ]");
  o.Bool("resumed", summary.resumed);
  std::string problems = "[";
  for (size_t i = 0; i < summary.problems.size(); ++i) {
    problems += (i == 0 ? "\n    " : ",\n    ") + JsonString(summary.problems[i]);
  }
  o.Raw("problems", summary.problems.empty() ? "[]" : problems + "\n  ]");
  std::string refused = "[";
  for (size_t i = 0; i < summary.refused_files.size(); ++i) {
    JsonObject f("    ");
    f.Text("name", summary.refused_files[i].first);
    f.Text("reason", ReportText(summary.refused_files[i].second));
    refused += (i == 0 ? "\n    " : ",\n    ") + f.Close();
  }
  o.Raw("refused_files", summary.refused_files.empty() ? "[]" : refused + "\n  ]");
  o.Raw("next_step", optional_text(summary.NextStep()));
  // The report ends with a line break.
  return o.Close() + "\n";
}

}  // namespace zefora
