// zefora-users: the administration tool of the user-management store.
#include <iostream>

#include "users_tool.h"

int main(int argc, char** argv) {
  return zefora::UsersToolMain(argc, argv, zefora::Env::Default(), std::cin, std::cout, std::cerr);
}
