// The command-line convention every tool of the installation keeps:
//   - --help and --version print to standard output and end with status 0;
//   - the options of the tool itself may stand before or after a subcommand
//     ("zefora-archive --prefix P dump ..." or "zefora-archive dump ... --prefix P");
//   - any other fault of the command line is one line on standard error that
//     begins with the tool's name, a pointer to --help, and status 2.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/translate.h"

namespace zefora::cli {

// The status of a usage error.
inline constexpr int kUsageStatus = 2;

// Lets the options of `app` and of each of its subcommands (at any depth)
// be given after a subcommand too. Call it once all subcommands are added.
inline void AcceptOptionsAfterSubcommands(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->fallthrough(true);
    AcceptOptionsAfterSubcommands(*sub);
  }
}

// Gives the texts CLI11 writes into --help (the labels, the option and
// subcommand group names, the descriptions of --help and --version) in the
// user's language (platform/translate.h); in the C locale they stay as
// CLI11 writes them. Call it once all options and subcommands are added.
inline void TranslateHelp(CLI::App& app) {
  for (const char* label : {TrNoop("Usage"), TrNoop("OPTIONS"), TrNoop("SUBCOMMAND"), TrNoop("SUBCOMMANDS"),
                            TrNoop("REQUIRED"), TrNoop("Positionals")}) {
    app.get_formatter()->label(label, Tr(label));
  }
  if (CLI::Option* help = app.get_help_ptr()) help->description(Tr("Print this help message and exit"));
  if (CLI::Option* version = app.get_version_ptr()) version->description(Tr("print the version and end"));
  for (CLI::Option* option : app.get_options()) {
    if (option->get_group() == "Options") option->group(Tr("Options"));
  }
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_group() == "Subcommands") sub->group(Tr("Subcommands"));
    TranslateHelp(*sub);
  }
}

// Adds --version answering "<name> <version>".
inline void AddVersion(CLI::App& app, const std::string& version) {
  app.set_version_flag("--version", app.get_name() + " " + version, TrNoop("print the version and end"));
}

// Parses the command line by the convention above. Returns the status to end
// with when parsing ends the run (help, version, usage error), or nothing
// when the tool goes on.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                                           std::ostream& err) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      // Help or version: the text goes to standard output.
      app.exit(e, out, out);
      return 0;
    }
    err << app.get_name() << ": " << e.what() << "\n"
        << app.get_name() << ": see '" << app.get_name() << " --help' for the options\n";
    return kUsageStatus;
  }
  return std::nullopt;
}

}  // namespace zefora::cli
