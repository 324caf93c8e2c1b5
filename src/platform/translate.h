// The program's own texts in the user's language, through GNU gettext
// (glibc's libintl) and the catalogue "zefora" (po/it.po, installed as
// share/locale/LANG/LC_MESSAGES/zefora.mo).
//
// Only the texts written for people are translated: the summary, the
// program's errors and hints, --help and the tools' messages. What other
// programs read (the JSON report, the run log, exports, exit statuses) and
// the procedure's own messages are never passed through here.
//
// Until InitTranslation runs, and whenever the messages locale is C or
// POSIX, every function answers its English text unchanged.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zefora {

class Env;

// The gettext domain of the program's texts.
inline constexpr char kTextDomain[] = "zefora";

// Chooses the language of the messages from the environment (LC_ALL,
// LC_MESSAGES, LANG and LANGUAGE, as gettext reads them) and binds the
// catalogue: its folder is $ZEFORA_LOCALEDIR when set (the build tree's
// tests), else share/locale beside the program's installation. Only the
// messages category follows the locale: numbers, times, character classes
// and sorting stay those of the C locale, so nothing the program reads or
// writes changes with it. The translations come out in UTF-8, as the rest
// of the program's output does. Called once, at the start of main.
void InitTranslation(Env* env);

// Marks `text` for the catalogue where it is written, for a Tr where it
// is shown; answers it unchanged.
constexpr const char* TrNoop(const char* text) { return text; }

// `text` in the user's language; `text` itself when the catalogue has none.
const char* Tr(const char* text);

// The form of `one` / `more` that goes with the number `n`, translated.
const char* TrN(const char* one, const char* more, uint64_t n);

namespace translate_internal {
// fmt::format of `translated`, or of `original` when the translation does
// not fit the arguments (a broken catalogue never stops the program).
template <typename... Args>
std::string Format(const char* translated, const char* original, Args&&... args) {
  try {
    return fmt::format(fmt::runtime(translated), std::forward<Args>(args)...);
  } catch (const fmt::format_error&) {
    return fmt::format(fmt::runtime(original), std::forward<Args>(args)...);
  }
}
}  // namespace translate_internal

// fmt::format with the translation of `format` ("{}" placeholders).
template <typename... Args>
std::string TrFormat(const char* format, Args&&... args) {
  return translate_internal::Format(Tr(format), format, std::forward<Args>(args)...);
}

// The same with the form of `one` / `more` that goes with `n`.
template <typename... Args>
std::string TrFormatN(const char* one, const char* more, uint64_t n, Args&&... args) {
  return translate_internal::Format(TrN(one, more, n), n == 1 ? one : more, std::forward<Args>(args)...);
}

}  // namespace zefora
