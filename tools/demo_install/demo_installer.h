// InstallDemo: a complete demo installation of the suite in a prefix, on
// which `zefora` imports the sample input files.
//
// What it makes (drive C is <prefix>/drive_c):
//   dosdevices/c:                 -> drive C
//   registry.ini                  installation root, access code, the two
//                                 components by ProgID, the record manager's
//                                 registered version, the registration tool
//   C:\NARO-STD\DrvUte.ini, drvArc.ini    drive of the user data and archives
//   C:\NARO-STD\ZeforaUsers.sqlite        user store: one administrator and
//                                         the programs CER2023, ORVODB,
//                                         STUDIO and PAGHE
//   C:\NARO-STD\ServerConfig.ini, Riferimento.sqlite   SQL reference data
//   C:\NARO-STD\ComponentiCondivisi\InteropDBSql_v2    record manager + LASTVER.INI
//   C:\NARO-STD\GestioneUtenti                         user management
//   C:\NARO-STD\2023\CU-2023      the procedure: catalogue, vector tables,
//                                 MESSAGGI.XML, CODCAMPIIMP.XML, LASTVER.INI,
//                                 SETUP\Setup.Xml with one table file
//   C:\IMPORT                     the sample input files
//   C:\Windows\Microsoft.NET\Framework\v4.0.30319\Regasm.exe -> zefora-regcomp
//
// Installing again over an existing installation brings its files up to
// date and keeps its archives, its user store (the user is added when
// missing) and its access code, so that a second import finds the first
// one's agents and payees.
#pragma once

#include <string>

#include "demo_install/demo_layout.h"
#include "platform/env.h"
#include "platform/status.h"

namespace zefora::demo {

// Where the installer takes what it installs (host paths).
struct DemoSources {
  std::string procedure_dir;     // compiled demo procedure (catalogue, VET_/ILI_, MESSAGGI.XML, ...)
  std::string samples_dir;       // CU-ANA, PERC-ANA, CU-AUT, CU-PRO
  std::string reference_db;      // Riferimento.sqlite
  std::string recman_library;    // libzefora_recman.so
  std::string usermgmt_library;  // libzefora_usermgmt.so
  std::string regcomp_tool;      // zefora-regcomp
};

struct DemoInstallOptions {
  std::string prefix;  // host folder; made when missing
  DemoSources sources;
  bool with_samples = true;  // copy the sample input files into C:\IMPORT

  // The drive of the installation. C: is the prefix's drive_c; another
  // letter is mapped to `shared_folder` (an office's shared folder), and
  // every path of the layout (C:\NARO-STD\...) moves to that drive, while
  // the workstation's own parts (the registration tool under C:\Windows)
  // stay on C:.
  char drive = 'C';
  std::string shared_folder;
  // Joins an installation already on the shared drive: only this
  // workstation's drives and registry are written; the shared files, the
  // user store and the procedure are left as they are.
  bool join = false;
  // Writes the shared files again (components, procedure, reference data)
  // but keeps the user store as it is: an update to a new release.
  bool keep_user_store = false;
  // The access code to register; empty: keep the registry's, or make one.
  std::string access_code;
  // The user the store is made with (and who is granted the programs).
  int user_number = kDemoUserNumber;
  std::string user_name = kDemoUserName;
  std::string user_alias = kDemoUserAlias;
};

// Installs (or brings up to date) the demo. Lines saying what was done are
// appended to *report. The first failure stops the installation and is
// answered; what was made until then stays.
Status InstallDemo(Env* env, const DemoInstallOptions& options, std::string* report);

// A path of the layout (written on C:) moved to `drive`.
std::string OnDrive(char drive, const std::string& c_path);

}  // namespace zefora::demo
