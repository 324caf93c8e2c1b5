// The command line from a shell and where a run may start: the parameter
// string built from --user, --input and --archive, the strings typed by
// hand that are refused instead of read another way, a run started outside
// a procedure folder or without a printer (one clear line, nothing made),
// and zefora-archive finding an installation that zefora-setup made.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace zefora::e2e {
namespace {

const std::string kSetupTool = ZEFORA_SETUP_TOOL;
const std::string kDemoProcedure = "C:\\NARO-STD\\2023\\CU-2023";

bool Exists(const std::string& host_path) {
  FileInfo info;
  return Env::Default()->GetFileInfo(host_path, &info).ok();
}

std::vector<std::string> Names(const std::string& host_folder) {
  std::vector<std::string> names;
  Env::Default()->ListDir(host_folder, &names);
  std::vector<std::string> real;
  for (const std::string& n : names) {
    if (n != "." && n != "..") real.push_back(n);
  }
  return real;
}

// The sample input files moved to C:\DATI CU, a folder whose name holds a
// blank.
void MoveSamplesToFolderWithBlank(DemoInstallation& demo) {
  ASSERT_TRUE(Env::Default()->RenameFile(demo.InputFolder(), demo.DriveC("DATI CU")).ok());
}

TEST(CommandLineTest, ShellFormImportsIntoTheArchiveItNames) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  MoveSamplesToFolderWithBlank(demo);
  ProgramRun run = demo.Run({"--user", "1", "--input", "C:\\DATI CU", "--archive", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "zefora: import summary for C:\\DATI CU\\ into archive 002 (run ")) << run.err;
  const std::string log = ReadHostFile(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
  EXPECT_TRUE(Contains(log, "start: parameter string \"001C:\\DATI~CU" + std::string(60, '~') + "002\"")) << log;
  EXPECT_TRUE(Contains(log, "; archive 002\n")) << log;
  EXPECT_EQ(demo.Records(1, "002").size(), 3u);
  EXPECT_TRUE(demo.Records(1, "001").empty());
}

TEST(CommandLineTest, ProcedureOptionRunsFromAnyFolder) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  const std::string elsewhere = demo.TempPath("elsewhere");
  ASSERT_TRUE(Env::Default()->CreateDir(elsewhere).ok());
  // A Windows path of the prefix, and a host path (the same samples twice:
  // --again).
  for (const std::string& procedure : {kDemoProcedure, demo.ProcedureFolder()}) {
    ProgramRun run = demo.RunIn(elsewhere, {kZefora, "--procedure", procedure, "--report", "run.json", "--again",
                                            DemoParameters()});
    EXPECT_EQ(run.status, 0) << procedure << ": " << run.err;
    // The report's relative name is taken from the folder the run began in.
    EXPECT_TRUE(Exists(elsewhere + "/run.json")) << procedure;
    Env::Default()->RemoveFile(elsewhere + "/run.json");
  }
  EXPECT_EQ(Names(elsewhere).size(), 0u);
}

// Strings typed by hand whose columns are off, and shell forms that cannot
// be made: status 2, a line that says why, and nothing done (not even the
// log).
TEST(CommandLineTest, MiscountedOrIncompleteCommandLinesAreRefused) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  MoveSamplesToFolderWithBlank(demo);
  const std::string import61 = "001C:\\IMPORT" + std::string(61, '~');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"001C:\\DATI CU"}, "the parameter string holds a blank: the folder \"C:\\DATI\" is followed by \"CU\""},
      {{"001C:\\DATI", "CU"}, "holds a blank"},
      {{import61 + "~00"}, "columns 74-76 of the parameter string (the archive number) hold \"~00\""},
      {{import61 + "~01"}, "hold \"~01\""},
      {{import61 + "0021"}, "77 columns long"},
      {{"--user", "1", "--input", "C:\\DATI CU", DemoParameters()}, "not both"},
      {{"--input", "C:\\DATI CU"}, "--input and --archive need --user"},
      {{"--user", "1"}, "--input needs the folder"},
      {{"--user", "1", "--input", "C:\\DATI CU", "--archive", "~00"}, "--archive needs"},
      {{"--user", "1000", "--input", "C:\\DATI CU"}, "--user needs"},
      {{"--user"}, "--user needs a value"},
      {{"--procedure", "C:\\NO-SUCH-FOLDER", DemoParameters()}, "--procedure C:\\NO-SUCH-FOLDER"},
  };
  for (const Case& c : cases) {
    ProgramRun run = demo.Run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(run.status, 2) << shown << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << shown << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, "see zefora --help")) << shown;
  }
  EXPECT_FALSE(Exists(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG"));
  EXPECT_TRUE(demo.Records(1, "001").empty());
}

// A full parameter string followed by more words: the run goes as the
// suite's string asks, and says which words it did not read.
TEST(CommandLineTest, WordsAfterAFullParameterStringAreNamed) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  ProgramRun run = demo.Run({DemoParameters("C:\\IMPORT", "003"), "extra"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "zefora: the words after the parameter string are not read: \"extra\"")) << run.err;
  EXPECT_TRUE(Contains(run.err, "into archive 003")) << run.err;
  const std::string log = ReadHostFile(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
  EXPECT_TRUE(Contains(log, "the words after the parameter string are not read")) << log;
}

// Started in a folder that is no procedure folder, the run says where to
// start and leaves nothing behind: no ARCHIVI folders, no log.
TEST(CommandLineTest, WrongFolderLeavesNothingAndNamesTheProcedureFolder) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  const std::string elsewhere = demo.DriveC("elsewhere");
  ASSERT_TRUE(Env::Default()->CreateDir(elsewhere).ok());
  const std::string year = demo.DriveC("NARO-STD/2023");
  const std::vector<std::string> year_before = Names(year);
  for (const std::string& folder : {elsewhere, year}) {
    ProgramRun run = demo.RunIn(folder, {kZefora, DemoParameters()});
    EXPECT_EQ(run.status, 2) << folder << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, "is not a procedure folder (it holds no VET_CER.TAB): start zefora in the "
                                  "procedure folder, e.g. cd '" + demo.ProcedureFolder() + "', or give "
                                  "--procedure '" + kDemoProcedure + "'"))
        << folder << ": " << run.err;
    // No message box of the procedure: the run stopped before it.
    EXPECT_FALSE(Contains(run.err, "non trovato")) << run.err;
  }
  EXPECT_EQ(Names(elsewhere).size(), 0u);
  EXPECT_EQ(Names(year), year_before);
  EXPECT_FALSE(Exists(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG"));
}

TEST(CommandLineTest, NoPrinterLineNamesTheSetting) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  ProgramRun run = demo.RunIn(demo.ProcedureFolder(), {kZefora, DemoParameters()},
                              {"PRINTER=", "CUPS_SERVER=/nonexistent/cups.sock", "HOME=" + demo.TempPath("")});
  if (run.status == 0) GTEST_SKIP() << "this host has a default printer";
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_TRUE(Contains(run.err, "Non esiste nessuna Stampante Predefinita nel Sistema")) << run.err;
  EXPECT_TRUE(Contains(run.err, "zefora: no default printer: set PRINTER=none")) << run.err;
}

// zefora-archive on an installation of zefora-setup (drive S:), with no
// --root nor --procedure: the installation is found from the prefix's
// registry, or from the procedure folder it runs in.
TEST(CommandLineTest, ArchiveToolFindsASetupInstallation) {
  DemoInstallation demo;
  ASSERT_TRUE(demo.installed());
  const std::string prefix = demo.TempPath("ws");
  const std::string shared = demo.TempPath("shared");
  ASSERT_TRUE(Env::Default()->CreateDir(shared).ok());
  ProgramRun setup = demo.RunIn(demo.TempPath(""), {kSetupTool, "new", "--prefix", prefix, "--shared", shared});
  ASSERT_EQ(setup.status, 0) << setup.err;
  ASSERT_TRUE(Env::Default()->RenameFile(demo.InputFolder(), shared + "/IMPORT").ok());
  const std::string procedure = shared + "/NARO-STD/2023/CU-2023";
  const std::vector<std::string> environment = {"ZEFORA_PREFIX=" + prefix};
  ProgramRun run = demo.RunIn(procedure, {kZefora, "--user", "1", "--input", "S:\\IMPORT"}, environment);
  ASSERT_EQ(run.status, 0) << run.err;

  struct Case {
    std::string cwd;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {demo.TempPath(""), {kArchiveTool, "--prefix", prefix, "dump", "--table", "1", "--format", "hexline"}},
      {demo.TempPath(""), {kArchiveTool, "dump", "--table", "1", "--format", "hexline"}},  // ZEFORA_PREFIX
      {procedure, {kArchiveTool, "dump", "--table", "1", "--format", "hexline"}},
      {procedure + "/ARCHIVI", {kArchiveTool, "--procedure", "S:\\NARO-STD\\2023\\CU-2023", "dump", "--table", "1", "--format", "hexline"}},
  };
  for (const Case& c : cases) {
    ProgramRun dump = demo.RunIn(c.cwd, c.args, environment);
    EXPECT_EQ(dump.status, 0) << c.cwd << ": " << dump.err;
    std::vector<StoredRecord> records;
    EXPECT_TRUE(ParseDump(dump.out, 1, &records)) << dump.out.substr(0, 200);
    EXPECT_EQ(records.size(), 3u) << c.cwd;
  }

  // A prefix whose registry names no installation: one line saying what to
  // pass.
  const std::string bare = demo.TempPath("bare");
  ASSERT_TRUE(Env::Default()->CreateDir(bare).ok());
  ProgramRun none = demo.RunIn(demo.TempPath(""), {kArchiveTool, "--prefix", bare, "dump", "--table", "1", "--format", "hexline"});
  EXPECT_EQ(none.status, 1) << none.err;
  EXPECT_TRUE(Contains(none.err, "pass --procedure FOLDER")) << none.err;
  EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
}

}  // namespace
}  // namespace zefora::e2e
