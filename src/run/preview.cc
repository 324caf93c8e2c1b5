/*
 * Sets up and ends a preview run. Install mutes the run log and replaces the CreateComponent hook,
 * so that each component made by the earlier hook is wrapped in a PreviewRecorder; all recorders
 * share changes_, so they fill one list. Finish disposes of the record manager, removes the
 * snapshot, decodes the recorded changes with the current folder's procedure fields, prints the
 * report and, when asked, writes it as JSON. It then unmutes the log for one summary line.
 */
#include "run/preview.h"

#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "archive/procedure_fields.h"
#include "platform/cp1252.h"
#include "run/preview_report.h"

namespace zefora {

void Preview::Install() {
  RunContext& r = *run_;
  r.log.set_muted(true);
  // The earlier hook is captured by value, so the wrapper still reaches it after the hook field is
  // replaced. A missing hook or a null component stays null rather than being wrapped.
  std::function<std::unique_ptr<RecmanComponent>()> create = r.db_sql.hooks().CreateComponent;
  std::shared_ptr<PreviewChanges> changes = changes_;
  r.db_sql.hooks().CreateComponent = [create, changes]() -> std::unique_ptr<RecmanComponent> {
    std::unique_ptr<RecmanComponent> component = create ? create() : nullptr;
    if (component == nullptr) return nullptr;
    return std::make_unique<PreviewRecorder>(std::move(component), changes);
  };
}

void Preview::RemoveSnapshot(const std::string& folder) {
  Env* env = run_->env;
  std::vector<std::string> names;
  if (env->ListDir(folder, &names).ok()) {
    for (const std::string& name : names) {
      const std::string path = folder + "/" + name;
      FileInfo info;
      if (env->GetFileInfo(path, &info).ok() && info.is_directory) {
        RemoveSnapshot(path);
      } else {
        // A file that cannot be removed is passed over here. Only the failure of RemoveEmptyDir on
        // its folder is written out.
        env->RemoveFile(path);
      }
    }
  }
  Status s = env->RemoveEmptyDir(folder);
  if (!s.ok()) env->WriteError("zefora: the preview's snapshot could not be removed: " + s.ToString() + "\n");
}

void Preview::Finish(int status, const std::string& outcome, const std::string& report_path) {
  RunContext& r = *run_;
  // The snapshot's files are closed before they are removed.
  r.db_sql.DisposeDbSqlComponent();
  if (!r.preview_snapshot.empty()) RemoveSnapshot(r.preview_snapshot);

  PreviewReport report;
  report.input_folder = Cp1252ToUtf8(r.summary.input_folder);
  report.archive = r.facts.archive_number;
  report.numbers_about = r.preview_shared;
  report.exit_status = status;
  report.outcome = outcome;
  ProcedureFields procedure;
  std::string current, host_folder;
  Status s = r.drives.CurrentFolder(&current);
  if (s.ok()) s = r.drives.ToHostPath(current, &host_folder);
  if (s.ok()) s = procedure.Load(r.env, r.drives.prefix(), host_folder);
  if (!s.ok()) report.decoding_problem = s.ToString();
  // If the procedure fields could not be loaded, the changes are still listed, just not decoded,
  // and the problem goes into the report.
  CollectPreview(changes_->Changes(), s.ok() ? &procedure : nullptr, r.summary, r.rejects.kept_lines(), r.rejects.kept_values(),
                 &report);
  fmt::print("{}", PreviewText(report));
  std::fflush(stdout);
  if (!report_path.empty()) {
    Status written = r.env->WriteFileAtomic(report_path, PreviewJson(report));
    if (!written.ok()) r.env->WriteError("zefora: the report could not be written: " + written.ToString() + "\n");
  }
  r.log.set_muted(false);
  r.log.Write(fmt::format("preview: parameter string \"{}\", prefix {}: status {} ({}); nothing was written",
                          Cp1252ToUtf8(r.options.command_line), r.drives.prefix(), status, outcome));
}

}  // namespace zefora
