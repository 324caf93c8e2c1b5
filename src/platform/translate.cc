#include "platform/translate.h"

#include <libintl.h>

#include <clocale>

#include "platform/env.h"

#ifndef ZEFORA_REL_LOCALE_DIR
#define ZEFORA_REL_LOCALE_DIR "../share/locale"
#endif

namespace zefora {
namespace {

// The catalogues' folder: $ZEFORA_LOCALEDIR, else the installation's
// share/locale, found from the program's own folder.
std::string LocaleFolder(Env* env) {
  if (std::optional<std::string> dir = env->GetEnvVar("ZEFORA_LOCALEDIR"); dir && !dir->empty()) return *dir;
  const std::string program = env->ExecutablePath();
  const size_t slash = program.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
  return folder + "/" + ZEFORA_REL_LOCALE_DIR;
}

}  // namespace

void InitTranslation(Env* env) {
  std::setlocale(LC_MESSAGES, "");
  const std::string folder = LocaleFolder(env);
  bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  textdomain(kTextDomain);
}

// The empty text stays empty: gettext would answer the catalogue's header.
const char* Tr(const char* text) { return text[0] == '\0' ? text : dgettext(kTextDomain, text); }

const char* TrN(const char* one, const char* more, uint64_t n) {
  return dngettext(kTextDomain, one, more, static_cast<unsigned long>(n));
}

}  // namespace zefora
