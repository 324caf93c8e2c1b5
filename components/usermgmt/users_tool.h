// zefora-users: administration of the user store (users, programs, grants,
// attributes and the installation's access code).
//
// The access code is read from a file or from standard input (never from the
// command line, where other users could see it) and is stored only as a
// salted hash; the tool never prints it.
#pragma once

#include <iosfwd>

#include "platform/env.h"

namespace zefora {

// Runs the tool with its command-line arguments; answers the exit status:
// 0 done, 1 the command failed, 2 usage error.
int UsersToolMain(int argc, const char* const* argv, Env* env, std::istream& in, std::ostream& out,
                  std::ostream& err);

}  // namespace zefora
