// Fuzz target: the parameter string with which the suite starts the
// program, as the run reads it (the command line's first word, its three
// fields, the working archive number and the input files' paths).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "run/parameter_string.h"

using namespace zefora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string command_line(reinterpret_cast<const char*>(data), size);
  int16_t count = 0;
  std::vector<std::string> parts;
  ReadCommandLine(&count, &parts, 1, command_line, "");
  if (parts.size() != 2) std::abort();
  ParameterString p = ParseParameterString(parts[1]);
  // A drive is a letter or nothing; the folder, when there is one, is a
  // Windows folder that begins and ends with a backslash.
  if (p.drive_letter != 0 && (p.drive_letter < 'A' || p.drive_letter > 'Z')) std::abort();
  if (p.HasInputFolder()) {
    if (p.folder.empty() || p.folder.front() != '\\' || p.folder.back() != '\\') std::abort();
    std::string path = p.InputFilePath("CU-ANA");
    if (path.size() < 2 || path[1] != ':') std::abort();
  }
  // The working archive number is always three digits from 001 to 999.
  std::string archive = WorkingArchiveNumber(p.archive_number_field);
  if (archive.size() != 3 || archive == "000") std::abort();
  for (char c : archive) {
    if (c < '0' || c > '9') std::abort();
  }
  return 0;
}
