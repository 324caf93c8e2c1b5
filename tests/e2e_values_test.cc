// End to end: values that the rule of text to number reads otherwise than
// written, and fiscal codes with a wrong check character. Without --strict
// such a line is stored exactly as before, and its values are listed in the
// summary, the run log, the report and values.log, with exit status 6;
// with --strict (or the program attribute StrictValues) the line is
// refused whole, the other lines are stored, and the run ends with 5.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_checks.h"
#include "e2e_support.h"

namespace zefora::e2e {
namespace {

const std::string kRossi = "RSSMRA80A01H501U1";
const std::string kBianchi = "BNCLRA75B41L219X1";
// Check characters that are wrong: R and 7 would be right.
const std::string kWrongPersonCode = "VRDLGU70A01F205Z1";
const std::string kWrongCompanyCode = "07643520568     1";

// A CU-AUT line of Rossi and Bianchi, numbered `n` (column 61), with
// `amounts` at the six amounts from column 135 on and the dates at 74 and
// 300.
std::string AutLine(const std::string& n, const std::vector<std::string>& amounts, const std::string& date1,
                    const std::string& date2) {
  std::string line = Put(IncomeInputLine(kAutLength, kRossi, kBianchi), 61, n);
  for (size_t i = 0; i < amounts.size(); ++i) line = Put(line, static_cast<int>(135 + 12 * i), amounts[i]);
  return Put(Put(line, 74, date1), 300, date2);
}

// Amounts as a person may write them, and the same as the rule reads them.
const std::vector<std::string> kWritten = {"1500,50", "1.500,00", "ABC", "12O.00", "\x80 100.00", "1E3"};
const std::vector<std::string> kAsRead = {"1500", "1.5", "", "12", "", "1000"};

const std::string kDirty = AutLine("1", kWritten, "31022023", "2023-1-3");
const std::string kClean = AutLine("2", {"100.00"}, "03012023", "");

std::map<std::string, std::string> Inputs(const std::string& dirty) {
  return {{"CU-ANA", FileOf({AgentInputLine(kRossi), AgentInputLine(kWrongCompanyCode)})},
          {"PERC-ANA", FileOf({PayeeInputLine(kBianchi), PayeeInputLine(kWrongPersonCode)})},
          {"CU-AUT", FileOf({dirty, kClean})}};
}

std::string ValuesLogOf(const std::string& line_was) {
  const std::vector<std::string> entries = {
      "CU-ANA\t2\tCF\t4-19\t07643520568     \t07643520568\twrong check digit",
      "PERC-ANA\t2\tCF\t4-19\tVRDLGU70A01F205Z\tVRDLGU70A01F205Z\twrong check character",
      "CU-AUT\t1\tDATA_106\t74-81\t31022023\t20230231\tnot a date",
      "CU-AUT\t1\tIMP_212\t135-146\t1500,50     \t1500.00\tdecimal comma",
      "CU-AUT\t1\tIMP_220\t147-158\t1.500,00    \t1.50\tthousands separator",
      "CU-AUT\t1\tIMP_228\t159-170\tABC         \t0.00\tletters",
      "CU-AUT\t1\tIMP_519\t171-182\t12O.00      \t12.00\tletters",
      "CU-AUT\t1\tIMP_236\t183-194\t\xE2\x82\xAC 100.00    \t0.00\tcurrency sign",
      "CU-AUT\t1\tIMP_244\t195-206\t1E3         \t1000.00\texponent",
      "CU-AUT\t1\tDATA_135\t300-307\t2023-1-3\t-1-32320\tnot a date",
  };
  std::string log = "file\tline\tfield\tcolumns\ttext\tstored\tproblem\tline_was\n";
  for (const std::string& e : entries) log += e + "\t" + line_was + "\n";
  return log;
}

// The records of the tables the import writes, with the import stamp (the
// time of the run) masked.
Tables MaskedTables(DemoInstallation& demo) {
  Tables tables = DumpImportTables(demo, "001");
  for (auto& [table, records] : tables) {
    for (std::string& r : records) r = Masked(table, std::move(r));
  }
  return tables;
}

std::string RunLogOf(DemoInstallation& demo) {
  return ReadHostFile(demo.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/LOG/ZEFORA.LOG"));
}

bool MatchesReportSchema(const std::string& report) {
  const std::string check = std::string("python3 -c 'import json,sys,jsonschema; "
                                        "jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))"
                                        ".validate(json.load(open(sys.argv[2])))' ") +
                            ZEFORA_SOURCE_DIR "/docs/run-report.schema.json '" + report + "'";
  return std::system(check.c_str()) == 0;
}

TEST(E2eValuesTest, StoredAsReadAndListedEverywhere) {
  // The same lines with the amounts written as the rule reads them: the
  // archives of both runs are the same, byte for byte.
  DemoInstallation reference(/*samples=*/false, "reference");
  ASSERT_TRUE(reference.installed());
  reference.SetInputs(Inputs(AutLine("1", kAsRead, "31022023", "2023-1-3")));
  ASSERT_EQ(reference.Run({DemoParameters()}).status, 6) << "its dates and codes are still to check";

  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  demo.SetInputs(Inputs(kDirty));
  const std::string report = demo.DriveC("report.json");
  ProgramRun run = demo.Run({DemoParameters(), "--report", report});
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_EQ(MaskedTables(demo), MaskedTables(reference)) << "stored as before";
  EXPECT_EQ(demo.Records(26).size(), 2u);

  // The summary.
  EXPECT_TRUE(Contains(run.err, "2 income records added\n           8 values to check: stored as the rule of text "
                                "to number read them\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "10 values to check are listed in C:\\NARO-STD\\2023\\CU-2023\\ARCHIVI\\ELAB\\REJECT\\"))
      << run.err;
  EXPECT_FALSE(Contains(run.err, "lines not imported are in")) << "every line went in\n" << run.err;

  // values.log, beside the reject files (of which there are none).
  const size_t at = run.err.find("listed in C:\\");
  ASSERT_NE(at, std::string::npos);
  std::string windows = run.err.substr(at + 13, run.err.find('\n', at) - at - 13);
  for (char& c : windows) c = c == '\\' ? '/' : c;
  const std::string values_log = demo.DriveC(windows);
  EXPECT_EQ(ReadHostFile(values_log), ValuesLogOf("stored"));

  // The run log, and the report.
  const std::string log = RunLogOf(demo);
  EXPECT_TRUE(Contains(log, "value to check: CU-AUT line 1 field IMP_212 (columns 135-146): \"1500,50     \" "
                            "stored as \"1500.00\", decimal comma; line stored")) << log;
  EXPECT_TRUE(Contains(log, "end: status 6 (values_to_check)")) << log;
  const std::string report_text = ReadHostFile(report);
  EXPECT_TRUE(MatchesReportSchema(report)) << report_text;
  for (const char* part : {"\"exit_status\": 6", "\"outcome\": \"values_to_check\"", "\"values_to_check\": 10",
                           "\"values_to_check\": 8", "\"field\": \"IMP_220\"", "\"text\": \"1.500,00    \"",
                           "\"stored\": \"1.50\"", "\"problem\": \"thousands separator\"", "values.log\""}) {
    EXPECT_TRUE(Contains(report_text, part)) << part << "\n" << report_text;
  }
}

// A preview lists the values the run would list, ends with the run's status,
// and writes no values.log (nor any reject folder).
TEST(E2eValuesTest, APreviewListsTheValuesAndKeepsNothing) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  demo.SetInputs(Inputs(kDirty));
  const std::string reject_root = demo.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/ELAB/REJECT");
  struct Case {
    std::vector<std::string> extra;
    int status;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 6, "line 1 field IMP_212 (columns 135-146): \"1500,50     \" would be stored as \"1500.00\", decimal comma\n"},
           {{"--strict"}, 5, "line 1 field IMP_212 (columns 135-146): \"1500,50     \" would be refused, decimal comma\n"}}) {
    std::vector<std::string> args = {"--preview", DemoParameters()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ProgramRun run = demo.Run(args);
    EXPECT_EQ(run.status, c.status) << run.err << run.out;
    EXPECT_TRUE(Contains(run.out, c.line)) << run.out;
    EXPECT_TRUE(demo.Records(26).empty());
    std::vector<std::string> entries;
    Env::Default()->ListDir(reject_root, &entries);
    EXPECT_TRUE(entries.empty()) << "a preview makes no reject folder";
  }
}

TEST(E2eValuesTest, StrictRefusesTheLinesWholeAndStoresTheRest) {
  struct Case {
    const char* what;
    bool attribute;  // the program attribute StrictValues instead of --strict
  };
  for (const Case c : {Case{"--strict", false}, Case{"StrictValues", true}}) {
    SCOPED_TRACE(c.what);
    DemoInstallation demo(/*samples=*/false);
    ASSERT_TRUE(demo.installed());
    if (c.attribute) {
      ProgramRun set = demo.StartProgram(ZEFORA_USERS_TOOL, {"attr", "set", "CER2023", "StrictValues", "1"}, "",
                                         {"ZEFORA_USERS_STORE=C:\\NARO-STD\\"})
                           .Wait();
      ASSERT_EQ(set.status, 0) << set.err << set.out;
    }
    demo.SetInputs(Inputs(kDirty));
    std::vector<std::string> args = {DemoParameters()};
    if (!c.attribute) args.push_back("--strict");
    ProgramRun run = demo.Run(args);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_TRUE(Contains(run.err, "CU-AUT   2 lines read: 1 income record added\n           1 skipped: 1 value "
                                  "to check\n")) << run.err;

    // Only the clean lines are stored: one agent, one payee, one record.
    EXPECT_EQ(demo.Records(1).size(), 1u);
    EXPECT_EQ(demo.Records(4).size(), 1u);
    const std::vector<std::string> income = demo.Records(26);
    ASSERT_EQ(income.size(), 1u);
    EXPECT_EQ(Bytes(income[0], 69, 2), std::string("\x02\x00", 2)) << "the clean line's";

    const std::string folder = RejectFolder(demo, run.err);
    ASSERT_FALSE(folder.empty()) << run.err;
    EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), FileOf({kDirty}));
    EXPECT_EQ(ReadHostFile(folder + "/CU-ANA.rej"), FileOf({AgentInputLine(kWrongCompanyCode)}));
    EXPECT_EQ(ReadHostFile(folder + "/PERC-ANA.rej"), FileOf({PayeeInputLine(kWrongPersonCode)}));
    EXPECT_EQ(ReadHostFile(folder + "/rejects.log"),
              "file\tline\tkey\treason\tclass\n"
              "CU-ANA\t2\t" + kWrongCompanyCode + "\tvalue to check\tneeds_action\n"
              "PERC-ANA\t2\t" + kWrongPersonCode + "\tvalue to check\tneeds_action\n"
              "CU-AUT\t1\t" + kRossi + "\tvalue to check\tneeds_action\n");
    EXPECT_EQ(ReadHostFile(folder + "/values.log"), ValuesLogOf("refused"));
  }
}

}  // namespace
}  // namespace zefora::e2e
