// zefora-demo-show: lists what the archives of the demo installation hold:
// how many records of each imported table, and the first few of each.

#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <iostream>
#include <fmt/format.h>

#include "archive_dump/archive_reader.h"
#include "common/command_line.h"
#include "demo_install/demo_layout.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace {

using zefora::Env;
using zefora::Status;
namespace demo = zefora::demo;

// A table of the demo procedure and the fields that identify its records
// (1-based positions and lengths in the demo's record layout).
struct Listing {
  // The table number passed to ArchiveReader::ReadTable.
  int16_t table;
  const char* title;
  // Formats one record into the line that is listed.
  std::string (*line)(const std::string& record);
};

// Takes the field through RecordField, drops trailing spaces and converts CP1252 to UTF-8; "ABC  "
// gives "ABC".
std::string Text(const std::string& record, int position, int length) {
  std::string text = zefora::RecordField(record, position, length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return zefora::Cp1252ToUtf8(text);
}

const Listing kListings[] = {
    {1, "withholding agents (table 1)",
     [](const std::string& r) {
       // The middle field is padded to 17 columns so that the third lines up across records.
       return fmt::format("{}  {}  {}", Text(r, 2, 4), fmt::format("{:<17}", Text(r, 57, 17)), Text(r, 17, 40));
     }},
    {4, "payees (table 4)",
     [](const std::string& r) {
       return fmt::format("{}  {}  {}", Text(r, 13, 5), fmt::format("{:<17}", Text(r, 58, 17)), Text(r, 18, 40));
     }},
    {26, "self-employment income (table 26)",
     [](const std::string& r) {
       // Tables 26 and 23 are listed with the same field positions.
       return fmt::format("agent {} no. {}  payee {} {}", Text(r, 2, 4), Text(r, 12, 5), Text(r, 71, 5),
                          Text(r, 29, 40));
     }},
    {23, "commissions (table 23)",
     [](const std::string& r) {
       return fmt::format("agent {} no. {}  payee {} {}", Text(r, 2, 4), Text(r, 12, 5), Text(r, 71, 5),
                          Text(r, 29, 40));
     }},
    {88, "import stamps (table 88)",
     [](const std::string& r) {
       return fmt::format("agent {}  imported {} {} by {}", Text(r, 2, 4), Text(r, 20, 8), Text(r, 28, 6),
                          Text(r, 34, 10));
     }},
};

}  // namespace

int main(int argc, char** argv) {
  Env* env = Env::Default();
  CLI::App app("Lists the records that the imports have written into the demo installation's archives.",
               "zefora-demo-show");
  std::string prefix;
  std::string archive = "001";
  size_t limit = 5;
  app.add_option("--prefix", prefix, "the prefix of the demo installation")->required();
  app.add_option("--archive", archive, "the working archive number")->capture_default_str();
  app.add_option("--limit", limit, "records listed per table (0: all)")->capture_default_str();
  zefora::cli::AddVersion(app, ZEFORA_VERSION);
  if (auto status = zefora::cli::ParseCommandLine(app, argc, argv, std::cout, std::cerr)) return *status;

  // The installation root and the procedure folder are drive paths, mapped to host paths through
  // the prefix's drives.
  zefora::DriveMap drives(env, prefix);
  std::string root, procedure;
  Status s = drives.ToHostPath(demo::kInstallRoot, &root);
  if (s.ok()) s = drives.ToHostPath(demo::kProcedureFolder, &procedure);
  zefora::ArchiveReader reader;
  // Opens the working archive given by --archive ("001" unless given).
  if (s.ok()) s = reader.Open(env, prefix, root, procedure, archive);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-demo-show: {}\n", s.ToString()));
    return 1;
  }
  for (const Listing& listing : kListings) {
    std::vector<std::string> records;
    // A table that cannot be read ends the listing with status 1.
    s = reader.ReadTable(listing.table, &records);
    if (!s.ok()) {
      env->WriteError(fmt::format("zefora-demo-show: {}\n", s.ToString()));
      return 1;
    }
    fmt::print("{} {}\n", records.size(), listing.title);
    // A limit of 0 lists every record; otherwise only the first limit records are listed.
    for (size_t i = 0; i < records.size() && (limit == 0 || i < limit); ++i) {
      fmt::print("    {}\n", listing.line(records[i]));
    }
    // "..." is printed only when records were left out.
    if (limit != 0 && records.size() > limit) fmt::print("    ...\n");
  }
  return 0;
}
