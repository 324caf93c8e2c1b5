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
};

// Installs (or brings up to date) the demo. Lines saying what was done are
// appended to *report. The first failure stops the installation and is
// answered; what was made until then stays.
Status InstallDemo(Env* env, const DemoInstallOptions& options, std::string* report);

}  // namespace zefora::demo
