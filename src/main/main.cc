// zefora: the import program. Everything is in the run module (run/); this
// file only chooses the language of the messages and hands the process's
// arguments to it.
#include "platform/env.h"
#include "platform/translate.h"
#include "run/zefora_main.h"

int main(int argc, char** argv) {
  zefora::InitTranslation(zefora::Env::Default());
  return zefora::Main(argc, argv, zefora::Env::Default());
}
