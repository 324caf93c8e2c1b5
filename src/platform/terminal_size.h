// The size of the terminal the program writes its progress to.
#pragma once

#include <cstddef>

namespace zefora {

// The width in columns of the terminal on standard error (TIOCGWINSZ); 0
// when standard error is no terminal or the terminal does not say.
size_t TerminalColumns();

}  // namespace zefora
