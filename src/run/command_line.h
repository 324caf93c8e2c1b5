// The command line as the suite passes it, and ReadCommandLine, which splits
// it into blank-separated parts.
//
// The suite starts the program with one parameter string. Its "command
// line" is what follows the program's name: here the process's arguments
// joined by single blanks, so that an argument holding blanks reads as it
// would on the suite's own platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zefora {

// The arguments after the program's name (CP1252 texts), joined by blanks.
std::string ProcessCommandLine(int argc, const char* const* argv);

// Splits `text`, or `process_command_line` when `text` is empty, into
// blank-separated parts, stored in (*parts)[1] .. (*parts)[max_parts]
// (index 0 unused; the vector is resized to max_parts + 1, every part
// starting empty). A command line that reads "-EMBEDDING" in any case fills
// nothing. Otherwise each non-blank character is appended to the current
// part; a blank ends it, and when the current part is the last allowed one
// the scan stops there. Consecutive blanks give empty parts. *count is the
// number of the last part reached, 1 at least.
void ReadCommandLine(int16_t* count, std::vector<std::string>* parts, int16_t max_parts, const std::string& text,
                     const std::string& process_command_line);

}  // namespace zefora
