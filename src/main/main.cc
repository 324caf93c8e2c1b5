// zefora: the import program. Everything is in the run module (run/); this
// file only hands the process's arguments to it.
#include "platform/env.h"
#include "run/zefora_main.h"

int main(int argc, char** argv) { return zefora::Main(argc, argv, zefora::Env::Default()); }
