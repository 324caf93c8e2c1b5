// zefora-demo-install: installs the demo installation into a prefix.
//
//   zefora-demo-install --prefix P
//   zefora-demo-install --prefix P --print procedure-folder|parameter-string|input-folder
//
// The parts it installs are found from the tool's own folder (see
// demo_sources.h): an installed tree's share/zefora and lib/zefora/components, or the
// build folder it was built in. Each can be named.

#include <string>

#include <CLI/CLI.hpp>
#include <iostream>
#include <fmt/format.h>

#include "common/command_line.h"
#include "demo_install/demo_installer.h"
#include "demo_install/demo_layout.h"
#include "demo_install/demo_sources.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace {

using zefora::Env;
using zefora::Status;
namespace demo = zefora::demo;

constexpr char kDescription[] =
    "Installs a complete demo installation of ZEFORA into a prefix: drive C with the installation\n"
    "root, the registry, the user store with one user, the SQL reference database, the record\n"
    "manager and user management components, the demo procedure and the sample input files.\n"
    "Installing again brings the files up to date and keeps the archives and the user store.\n"
    "Then, from the procedure folder:  ZEFORA_PREFIX=P zefora <parameter string>";

// Prints one thing instead of installing. The parameter string needs no prefix, while the two
// folders are mapped from their Windows paths to host paths through the prefix's drive map; a
// failed mapping is reported and gives exit code 1.
int Print(Env* env, const std::string& prefix, const std::string& what) {
  if (what == "parameter-string") {
    fmt::print("{}\n", demo::ParameterString(demo::kDemoUserNumber, demo::kInputFolder, "001"));
    return 0;
  }
  // Any value other than procedure-folder reaches here only as input-folder, since --print is
  // checked against its three members.
  std::string windows = what == "procedure-folder" ? demo::kProcedureFolder : demo::kInputFolder;
  zefora::DriveMap drives(env, prefix);
  std::string host;
  Status s = drives.ToHostPath(windows, &host);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-demo-install: {}: {}\n", windows, s.ToString()));
    return 1;
  }
  fmt::print("{}\n", host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Env* env = Env::Default();
  CLI::App app(kDescription, "zefora-demo-install");
  std::string prefix;
  std::string print;
  demo::DemoInstallOptions options;
  const demo::InstalledLayout installed{ZEFORA_REL_DATA_DIR, ZEFORA_REL_COMPONENT_DIR, ZEFORA_RECMAN_FILE,
                                        ZEFORA_USERMGMT_FILE};
  // The parts are located before the options are declared, so the found paths become the options'
  // defaults (shown in the help through capture_default_str) and a named option overrides them.
  Status located = demo::LocateDemoSources(env, env->ExecutablePath(), installed, &options.sources);
  if (!located.ok()) {
    env->WriteError(fmt::format("zefora-demo-install: cannot tell where its parts are: {}\n", located.ToString()));
    return 1;
  }
  bool no_samples = false;

  app.add_option("--prefix", prefix, "the prefix folder to install into (made when missing)")->required();
  app.add_option("--print", print, "print a path or text of the installation instead of installing")
      ->check(CLI::IsMember({"procedure-folder", "parameter-string", "input-folder"}));
  // Samples are copied unless --no-samples is given; the flag is inverted into with_samples below.
  app.add_flag("--no-samples", no_samples, "leave the sample input files out");
  app.add_option("--procedure-dir", options.sources.procedure_dir, "the compiled demo procedure")
      ->capture_default_str();
  app.add_option("--samples-dir", options.sources.samples_dir, "the sample input files")->capture_default_str();
  app.add_option("--reference-db", options.sources.reference_db, "the SQLite reference database")
      ->capture_default_str();
  app.add_option("--recman-library", options.sources.recman_library, "the record-manager library")
      ->capture_default_str();
  app.add_option("--usermgmt-library", options.sources.usermgmt_library, "the user-management library")
      ->capture_default_str();
  app.add_option("--regcomp", options.sources.regcomp_tool, "the registration tool zefora-regcomp")
      ->capture_default_str();
  zefora::cli::AddVersion(app, ZEFORA_VERSION);
  // A set status ends the run with that code; otherwise parsing succeeded and the run goes on.
  if (auto status = zefora::cli::ParseCommandLine(app, argc, argv, std::cout, std::cerr)) return *status;

  std::string absolute;
  // An existing prefix is resolved to its real path. A missing relative one is made absolute from
  // the current folder, e.g. "demo" run in /home/u becomes "/home/u/demo". A missing absolute one
  // is kept as given.
  if (env->RealPath(prefix, &absolute).ok()) {
    prefix = absolute;
  } else if (!prefix.empty() && prefix[0] != '/') {
    std::string cwd;
    if (env->GetCurrentDir(&cwd).ok()) prefix = cwd + "/" + prefix;
  }
  // Print runs only after the prefix is made absolute, so the drive map sees the same prefix an
  // installation would.
  if (!print.empty()) return Print(env, prefix, print);

  options.prefix = prefix;
  options.with_samples = !no_samples;
  std::string report;
  // The report is printed even when the installation fails, since it holds the steps done before
  // the first failure.
  Status s = demo::InstallDemo(env, options, &report);
  fmt::print("{}", report);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-demo-install: {}\n", s.ToString()));
    return 1;
  }
  fmt::print("demo installed in {}\n", prefix);
  return 0;
}
