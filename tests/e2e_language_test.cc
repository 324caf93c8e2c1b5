// The program's texts in Italian: with the messages locale set to Italian
// the summary, the errors and --help of zefora, zefora-setup and
// zefora-archive come from the catalogue of the build tree, while what
// other programs read (the run log, the JSON report, the exit status) stays
// as it is in every locale; in the C locale nothing is translated, even
// with LANGUAGE set.
#include <string>
#include <vector>

#include "e2e_support.h"

namespace zefora::e2e {
namespace {

const std::string kSetupTool = ZEFORA_SETUP_TOOL;

// Italian without a generated it_IT locale: glibc reads LANGUAGE whenever
// the messages locale is not C or POSIX, and C.UTF-8 is always there.
const std::vector<std::string> kItalian = {"LC_ALL=C.UTF-8", "LANGUAGE=it",
                                           "ZEFORA_LOCALEDIR=" ZEFORA_BUILD_LOCALEDIR};
const std::vector<std::string> kPlainC = {"LC_ALL=C", "LANGUAGE=it", "ZEFORA_LOCALEDIR=" ZEFORA_BUILD_LOCALEDIR};

TEST(LanguageTest, SummaryInItalianLogAndReportUnchanged) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  std::vector<std::string> environment = kItalian;
  const std::string report_path = demo.TempPath("report.json");
  environment.push_back("ZEFORA_REPORT=" + report_path);
  ProgramRun run = demo.Run({"001C:\\IMPORT"}, "", environment);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* italian : {"zefora: riepilogo dell'importazione da C:\\IMPORT\\ nell'archivio 001 (esecuzione ",
                              "sostituti d'imposta creati", "percipienti creati", "righe lette"}) {
    EXPECT_TRUE(Contains(run.err, italian)) << italian << "\n" << run.err;
  }
  EXPECT_FALSE(Contains(run.err, "import summary")) << run.err;

  // The log's lines and the report are read by tools: English, as always.
  const std::string log = ReadHostFile(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
  EXPECT_TRUE(Contains(log, "end: status 0 (finished); CU-ANA ")) << log;
  const std::string report = ReadHostFile(report_path);
  EXPECT_TRUE(Contains(report, "\"outcome\": \"finished\"")) << report;
  for (const std::string& text : {log, report}) {
    for (const char* italian : {"righe", "riga", "sostitut", "percipient", "esecuzione"}) {
      EXPECT_FALSE(Contains(text, italian)) << italian << " in\n" << text;
    }
  }
}

TEST(LanguageTest, UsageErrorInItalianKeepsItsStatus) {
  DemoInstallation demo(false);
  ASSERT_TRUE(demo.installed());
  ProgramRun run = demo.Run({"--bogus"}, "", kItalian);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zefora: opzione sconosciuta --bogus (vedere zefora --help)\n");
}

// --help of each program, in Italian and in the C locale.
TEST(LanguageTest, HelpFollowsTheMessagesLocale) {
  DemoInstallation demo(false);
  ASSERT_TRUE(demo.installed());
  struct Case {
    std::vector<std::string> argv;
    const char* italian;
    const char* english;
  };
  const Case cases[] = {
      {{kZefora, "--help"}, "uso: zefora [--report FILE]", "usage: zefora [--report FILE]"},
      {{kArchiveTool, "--help"}, "Legge gli archivi di un'installazione ZEFORA", "Reads the archives of a ZEFORA"},
      {{kArchiveTool, "check", "--help"}, "rimuove quelli a cui nessun altro record fa riferimento",
       "remove those that no other record refers to"},
      {{kSetupTool, "--help"}, "Configura questa postazione", "Sets up this workstation"},
      {{kSetupTool, "doctor", "--help"}, "il numero utente con cui accede un'esecuzione",
       "the user number a run logs in with"},
  };
  for (const Case& c : cases) {
    ProgramRun italian = demo.RunIn(demo.TempPath(""), c.argv, kItalian);
    EXPECT_EQ(italian.status, 0) << c.argv[0];
    EXPECT_TRUE(Contains(italian.out, c.italian)) << italian.out;
    ProgramRun plain = demo.RunIn(demo.TempPath(""), c.argv, kPlainC);
    EXPECT_EQ(plain.status, 0) << c.argv[0];
    EXPECT_TRUE(Contains(plain.out, c.english)) << plain.out;
    EXPECT_FALSE(Contains(plain.out, c.italian)) << plain.out;
  }
}

// The doctor's hints follow the messages locale; the names of the checks,
// paths and the ok/FAIL marks stay as they are.
TEST(LanguageTest, DoctorSaysWhatToDoInItalian) {
  DemoInstallation demo(false);
  ASSERT_TRUE(demo.installed());
  const std::string nowhere = demo.TempPath("no-prefix-here");
  const std::vector<std::string> argv = {kSetupTool, "doctor", "--prefix", nowhere};
  ProgramRun italian = demo.RunIn(demo.TempPath(""), argv, kItalian);
  EXPECT_EQ(italian.status, 1);
  EXPECT_TRUE(Contains(italian.out, "FAIL  prefix: ")) << italian.out;
  EXPECT_TRUE(Contains(italian.out, "cosa fare: configurare questa postazione: zefora-setup join --prefix " + nowhere))
      << italian.out;
  ProgramRun plain = demo.RunIn(demo.TempPath(""), argv, kPlainC);
  EXPECT_EQ(plain.status, 1);
  EXPECT_TRUE(Contains(plain.out, "what to do: set this workstation up: zefora-setup join --prefix " + nowhere))
      << plain.out;
}

}  // namespace
}  // namespace zefora::e2e
