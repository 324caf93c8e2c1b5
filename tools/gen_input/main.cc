// zefora-gen-input: writes the four input files (CU-ANA, PERC-ANA, CU-AUT,
// CU-PRO) with realistic Italian content, of any size, the same for a seed.

#include <string>

#include <CLI/CLI.hpp>
#include <iostream>
#include <fmt/format.h>

#include "common/command_line.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"
#include "platform/env.h"

namespace {

using zefora::Env;
using zefora::Status;
namespace gen = zefora::gen;

constexpr char kDescription[] =
    "Writes the four input files of an import into a folder: CU-ANA (withholding agents),\n"
    "PERC-ANA (payees), CU-AUT (self-employment income) and CU-PRO (commissions), with\n"
    "Italian names, companies, fiscal codes and VAT numbers with right check characters,\n"
    "addresses, amounts and dates of 2023. Income and commission lines name agents and\n"
    "payees of the files written with them, so an import takes every line. The same options\n"
    "and seed give the same bytes. Files of those names in the folder are replaced.\n"
    "Example: zefora-gen-input --agents 1000 --payees 5000 --income 100000 --out /tmp/cu";

}  // namespace

// Runs in four steps: parse the command line, check the options, generate the files, print a
// summary. It exits with 2 for rejected options and 1 when the writing fails.
int main(int argc, char** argv) {
  Env* env = Env::Default();
  CLI::App app(kDescription, "zefora-gen-input");
  gen::GeneratorOptions options;
  std::string out_dir;
  bool quiet = false;

  // Only --out is required. The other options keep the GeneratorOptions defaults, which
  // capture_default_str puts into the help text.
  app.add_option("--out", out_dir, "the folder to write into (made when missing)")->required();
  app.add_option("--agents", options.agents, "withholding agents, lines of CU-ANA")->capture_default_str();
  app.add_option("--payees", options.payees, "payees, lines of PERC-ANA")->capture_default_str();
  app.add_option("--income", options.income, "self-employment income lines, CU-AUT")->capture_default_str();
  app.add_option("--commissions", options.commissions, "commission lines, CU-PRO")->capture_default_str();
  app.add_option("--seed", options.seed, "seed of the random choices")->capture_default_str();
  app.add_flag("-q,--quiet", quiet, "print nothing when all went well");
  zefora::cli::AddVersion(app, ZEFORA_VERSION);
  // A value here means parsing ended the run (help, version or a parse error), so the program
  // exits with it before any file work.
  if (auto status = zefora::cli::ParseCommandLine(app, argc, argv, std::cout, std::cerr)) return *status;

  // CheckOptions returns the text of the first fault or an empty string. It runs before anything
  // touches the folder.
  std::string fault = gen::CheckOptions(options);
  if (!fault.empty()) {
    env->WriteError(fmt::format("zefora-gen-input: {}\n", fault));
    return 2;
  }
  gen::GenerationReport report;
  // The report is read only when the status is ok.
  Status s = gen::GenerateInputFiles(env, options, out_dir, &report);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-gen-input: cannot write the files into {}: {}\n", out_dir, s.message()));
    return 1;
  }
  // --quiet hides only this summary; errors still reach env->WriteError.
  if (!quiet) {
    fmt::print("zefora-gen-input: seed {}, into {}\n", options.seed, out_dir);
    // report.lines and report.bytes are indexed in the same order as AllLayouts, which is the
    // import order, so entry i belongs to layout i.
    for (size_t i = 0; i < gen::AllLayouts().size(); ++i) {
      const gen::InputLayout& layout = *gen::AllLayouts()[i];
      fmt::print("  {:<8} {:>9} lines of {:>4} bytes + CR LF, {:>11} bytes\n", layout.file_name(), report.lines[i],
                 layout.record_length(), report.bytes[i]);
    }
  }
  return 0;
}
