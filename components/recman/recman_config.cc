/*
 * Reads the record manager's storage settings from the text of an INI file and checks an
 * installation's PostgreSQL schema name. ParseRecmanConfig resets the settings to defaults and
 * refuses any unknown [Storage] name before it reads any value. It then reads each storage entry
 * through Find and walks [PostgreSQL], refusing passwords and unknown names and turning the
 * separate entries into libpq keywords. It ends by checking Schema with CheckSchemaName.
 * ReadRecmanConfig locates the file in a host folder, parses it, and prefixes any parse error with
 * the file's path.
 */
#include "recman_config.h"

#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/ini_text.h"
#include "recman_catalogue.h"

namespace zefora::recman {
namespace {

// Upper bounds for ParseInt; the same numbers are written into the error texts below, so a change
// here must be made there too.
constexpr int kMaxBusyTimeoutMs = 60000;
constexpr int kMaxTurnTimeoutMs = 600000;

// A whole number from 0 to `max`.
bool ParseInt(const std::string& text, int max, int* value) {
  // Refused here because strtol on "" returns 0 with end on the terminator, so an empty value
  // would otherwise read as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol skips leading blanks and takes a sign, so " 5" and "-0" pass. "1500ms" stops at 'm' and
  // is refused, and a value beyond long saturates and then fails the range test.
  long v = std::strtol(text.c_str(), &end, 10);
  // On failure *value is left alone, so the caller's default survives.
  if (end == nullptr || *end != '\0' || v < 0 || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

// The libpq keyword of each [PostgreSQL] entry.
const char* PgKeyword(const std::string& entry) {
  // Schema, Installation, ConnInfo and password names are absent on purpose; the caller handles
  // them before asking here.
  static const std::pair<const char*, const char*> kKeywords[] = {
      {"HOST", "host"},         {"PORT", "port"},
      {"DATABASE", "dbname"},   {"USER", "user"},
      {"SSLMODE", "sslmode"},   {"CONNECTTIMEOUT", "connect_timeout"},
      {"PASSFILE", "passfile"}, {"APPLICATIONNAME", "application_name"},
      {"SSLROOTCERT", "sslrootcert"},
  };
  std::string upper = UpperCp1252(entry);
  for (const auto& [name, keyword] : kKeywords) {
    if (upper == name) return keyword;
  }
  // Null tells the caller that the name is not a libpq entry, and the caller reports it as
  // unknown.
  return nullptr;
}

}  // namespace

Status CheckSchemaName(const std::string& name) {
  const std::string what = "the schema name \"" + name + "\" ";
  // size() counts bytes, so the limit is 20 bytes and not 20 characters.
  if (name.empty() || name.size() > kMaxSchemaNameLength) return Status::Invalid(what + "is not 1 to 20 characters");
  if (name[0] < 'a' || name[0] > 'z') return Status::Invalid(what + "does not begin with a lower-case letter");
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return Status::Invalid(what + "may hold only lower-case letters, digits and _");
    }
  }
  // Refuses any name starting with "pg", not only "pg_". compare clamps to the name's length, so a
  // one-letter "p" does not match.
  if (name.compare(0, 2, "pg") == 0) return Status::Invalid(what + "begins with pg, which PostgreSQL keeps");
  // Searched anywhere in the name, not only at its start.
  if (name.find("vqstudio") != std::string::npos) {
    return Status::Invalid(what + "holds vqstudio, with which the archives' own names begin");
  }
  return Status::Ok();
}

Status ParseRecmanConfig(const std::string& text, RecmanConfig* config) {
  *config = RecmanConfig();
  IniText ini(text);

  Status bad;
  // This first pass only checks names: an unknown one is stored in bad and the callback returns
  // false.
  ini.ForEachEntry("Storage", [&](std::string_view name, std::string_view) {
    std::string upper = UpperCp1252(std::string(name));
    if (upper != "BACKEND" && upper != "BUSYTIMEOUTMS" && upper != "TURNTIMEOUTMS" &&
        upper != "SYNCHRONOUS" && upper != "ARCHIVESFOLDER") {
      bad = Status::Invalid("[Storage] " + std::string(name) + " is not a known entry");
      return false;
    }
    return true;
  });
  if (!bad.ok()) return bad;

  if (auto backend = ini.Find("Storage", "Backend")) {
    std::string upper = UpperCp1252(*backend);
    // A Backend with an empty value keeps SQLite, as a missing entry does.
    if (upper == "SQLITE" || upper.empty()) {
      config->backend = RecmanConfig::Backend::kSqlite;
    } else if (upper == "POSTGRESQL" || upper == "POSTGRES") {
      config->backend = RecmanConfig::Backend::kPostgres;
    } else {
      return Status::Invalid("[Storage] Backend=" + *backend + " is not SQLite or PostgreSQL");
    }
  }
  if (auto timeout = ini.Find("Storage", "BusyTimeoutMs")) {
    if (!ParseInt(*timeout, kMaxBusyTimeoutMs, &config->busy_timeout_ms)) {
      return Status::Invalid("[Storage] BusyTimeoutMs=" + *timeout + " is not 0 to 60000");
    }
  }
  if (auto timeout = ini.Find("Storage", "TurnTimeoutMs")) {
    if (!ParseInt(*timeout, kMaxTurnTimeoutMs, &config->turn_timeout_ms)) {
      return Status::Invalid("[Storage] TurnTimeoutMs=" + *timeout + " is not 0 to 600000");
    }
  }
  if (auto sync = ini.Find("Storage", "Synchronous")) {
    std::string upper = UpperCp1252(*sync);
    // Only FULL changes the flag; NORMAL or an empty value keeps the default false.
    if (upper == "FULL") {
      config->sqlite_full_sync = true;
    } else if (upper != "NORMAL" && !upper.empty()) {
      return Status::Invalid("[Storage] Synchronous=" + *sync + " is not NORMAL or FULL");
    }
  }
  if (auto folder = ini.Find("Storage", "ArchivesFolder")) config->archives_folder = *folder;

  ini.ForEachEntry("PostgreSQL", [&](std::string_view name, std::string_view value) {
    std::string entry(name);
    std::string upper = UpperCp1252(entry);
    // Both spellings are refused outright, so a password in this file is never carried on to
    // libpq.
    if (upper == "PASSWORD" || upper == "PWD") {
      bad = Status::Invalid("[PostgreSQL] must not hold a password; name a password file with PassFile=");
      return false;
    }
    if (upper == "CONNINFO") {
      config->pg_conninfo = std::string(value);
    } else if (upper == "SCHEMA" || upper == "INSTALLATION") {
      // read below, the first one as for every entry
    } else if (const char* keyword = PgKeyword(entry)) {
      // "Database=prod" becomes ("dbname", "prod"); duplicates are each appended, in the order
      // visited.
      config->pg_params.emplace_back(keyword, std::string(value));
    } else {
      bad = Status::Invalid("[PostgreSQL] " + entry + " is not a known entry");
      return false;
    }
    return true;
  });
  if (!bad.ok()) return bad;
  if (auto schema = ini.Find("PostgreSQL", "Schema")) {
    Status s = CheckSchemaName(*schema);
    // Keeps CheckSchemaName's wording and only adds the section and entry name.
    if (!s.ok()) return Status::Invalid("[PostgreSQL] Schema=: " + s.message());
    config->pg_schema = *schema;
  }
  // Empty when the entry is missing.
  config->pg_installation = ini.Find("PostgreSQL", "Installation").value_or("");
  return Status::Ok();
}

Status ReadRecmanConfig(Env* env, const std::string& root, RecmanConfig* config) {
  *config = RecmanConfig();
  std::string path;
  // Any failure to locate the file counts as no file: defaults and Ok.
  if (!FindFileIgnoringCase(env, root, kRecmanConfigFileName, &path).ok()) return Status::Ok();
  std::string text;
  Status s = env->ReadFile(path, &text);
  // Read errors come back unchanged, without the path.
  if (!s.ok()) return s;
  s = ParseRecmanConfig(text, config);
  // *config may already hold the values read before the failing entry.
  if (!s.ok()) return Status::Invalid(path + ": " + s.message());
  // Set only on success, so an empty source means defaults came from no file.
  config->source = path;
  return Status::Ok();
}

}  // namespace zefora::recman
