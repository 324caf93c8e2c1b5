/*
 * Turns a record manager's failure text into the setting a person should check, and wraps both
 * into the one message shown when the archives cannot be opened. StorageFailureText builds the
 * three-line message and asks StorageSettingToFix for its last part. That function tests the cause
 * for key phrases in a fixed order and falls back to the archives folder when nothing matches.
 */
#include "run/storage_check.h"

#include "platform/cp1252.h"

namespace zefora {
namespace {

// Case-insensitive substring test: the text and the phrase are both upper-cased with the CP1252
// rules, so "postgresql" in a cause still matches "PostgreSQL".
bool Has(const std::string& text, const char* part) {
  return UpperCp1252(text).find(UpperCp1252(part)) != std::string::npos;
}

}  // namespace

std::string StorageSettingToFix(const std::string& cause, const std::string& root_folder) {
  const std::string ini = "RecMan.ini in " + (root_folder.empty() ? std::string("the installation root") : root_folder);
  // The first phrase that matches wins, so a configuration error that also mentions PostgreSQL
  // still points to the entries of RecMan.ini.
  if (Has(cause, "storage configuration")) return "the entries of " + ini;
  if (Has(cause, "PostgreSQL")) {
    // Both "password authentication failed" and "fe_sendauth: no password supplied" reach this
    // branch through "password".
    if (Has(cause, "password") || Has(cause, "authentication")) {
      return "User= of [PostgreSQL] in " + ini +
             " and the password in the password file (PassFile= there, PGPASSFILE or ~/.pgpass, mode 600)";
    }
    return "Host=, Port= and Database= of [PostgreSQL] in " + ini + ", and whether the server is running";
  }
  if (Has(cause, "archive catalogue")) return "the catalogue files (FIL_, IND_) of the procedure folder";
  if (Has(cause, "not been initialized") || Has(cause, "disposed")) {
    return "the record manager's registration (CodeBase= of its ProgID in the registry)";
  }
  // Every other cause, the empty one included, points to the archives folder.
  return "the archives folder (ArchivesFolder= of [Storage] in " + ini +
         ", by default ARCHIVI in the procedure folder): it must exist and be writable by this user";
}

std::string StorageFailureText(const std::string& cause, const std::string& root_folder) {
  return "The archives cannot be opened: no line has been imported.\r\nCause: " +
         (cause.empty() ? std::string("the record manager gave no reason") : cause) +
         "\r\nCheck: " + StorageSettingToFix(cause, root_folder);
}

}  // namespace zefora
