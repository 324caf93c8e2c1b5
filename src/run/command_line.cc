/*
 * Joins the process's arguments into one blank-separated line, and splits such a line, or a given
 * text in its place, into numbered parts.
 */
#include "run/command_line.h"

#include "platform/cp1252.h"

namespace zefora {

std::string ProcessCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

void ReadCommandLine(int16_t* count, std::vector<std::string>* parts, int16_t max_parts, const std::string& text,
                     const std::string& process_command_line) {
  if (max_parts < 1) max_parts = 1;
  parts->assign(static_cast<size_t>(max_parts) + 1, std::string());
  *count = 1;
  const std::string& line = text.empty() ? process_command_line : text;
  if (UpperCp1252(line) == "-EMBEDDING") return;

  int16_t part = 1;
  for (char c : line) {
    if (c != ' ') {
      (*parts)[static_cast<size_t>(part)] += c;
      continue;
    }
    // With max_parts 1, "AB CD" puts "AB" in part 1 and stops at the blank, leaving *count at 1.
    if (part == max_parts) break;
    ++part;
  }
  *count = part;
}

}  // namespace zefora
