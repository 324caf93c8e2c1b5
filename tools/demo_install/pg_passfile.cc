/*
 * Plans how to store a PostgreSQL password in a libpq password file, without writing it.
 * PlanPassfileChange reads the file and splits each line into its five unescaped fields with
 * SplitPassfileLine. It stops at the first line whose first four fields match the settings, as
 * libpq would: an equal password means nothing to do, and another password is refused. With no
 * match, it plans the file's text plus one escaped line.
 */
#include "demo_install/pg_passfile.h"

#include <vector>

#include "demo_install/workstation_setup.h"

namespace zefora::demo {
namespace {

// A field of a libpq password file: ':' and '\' are escaped by '\'.
std::string PassfileField(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The five fields of a line, unescaped; false for a comment or a line with
// fewer fields, which libpq passes over.
bool SplitPassfileLine(const std::string& line, std::vector<std::string>* fields) {
  // Starts with one empty field; a ':' opens a new field only until there are five, so an
  // unescaped ':' in the password is kept, e.g. "h:5432:db:u:a:b" gives the password "a:b".
  fields->assign(1, std::string());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A trailing '\' with nothing after it falls to the last branch and is kept as a literal
    // character.
    if (c == '\\' && i + 1 < line.size()) {
      fields->back() += line[++i];
    } else if (c == ':' && fields->size() < 5) {
      fields->emplace_back();
    } else {
      fields->back() += c;
    }
  }
  return fields->size() == 5 && !(line.size() > 0 && line[0] == '#');
}

bool FieldMatches(const std::string& field, const std::string& value) { return field == "*" || field == value; }

}  // namespace

std::string DefaultPassfile(Env* env) {
  if (auto file = env->GetEnvVar("PGPASSFILE"); file && !file->empty()) return *file;
  return env->GetEnvVar("HOME").value_or("") + "/.pgpass";
}

Status PlanPassfileChange(Env* env, const std::string& passfile, const PostgresSettings& pg,
                          const std::string& password, PassfilePlan* plan) {
  *plan = PassfilePlan();
  std::string old;
  Status s = env->ReadFile(passfile, &old);
  if (!s.ok() && !s.IsNotFound()) return s;
  plan->exists = s.ok();

  size_t start = 0;
  // number counts every line, comments and short lines included, so the error names the line as an
  // editor shows it.
  for (int number = 1; start < old.size(); ++number) {
    size_t end = old.find('\n', start);
    std::string line = old.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? old.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    if (!SplitPassfileLine(line, &f)) continue;
    if (!FieldMatches(f[0], pg.host) || !FieldMatches(f[1], pg.port) || !FieldMatches(f[2], pg.database) ||
        !FieldMatches(f[3], pg.user)) {
      continue;
    }
    if (f[4] == password) return Status::Ok();  // libpq gives this password already
    return Status::Invalid(passfile + " line " + std::to_string(number) + " (" + f[0] + ":" + f[1] + ":" + f[2] +
                           ":" + f[3] + ":...) gives another password for " + pg.host + ":" + pg.port + ":" +
                           pg.database + ":" + pg.user +
                           ", and libpq takes that line first; it is left as it is. If the password given now is "
                           "the right one, correct or remove that line and run again (or name another file with "
                           "--passfile)");
  }
  plan->add_line = true;
  plan->text = old;
  // The last line is closed first so that the new line does not join it.
  if (!plan->text.empty() && plan->text.back() != '\n') plan->text += '\n';
  plan->text += PassfileField(pg.host) + ":" + PassfileField(pg.port) + ":" + PassfileField(pg.database) + ":" +
                PassfileField(pg.user) + ":" + PassfileField(password) + "\n";
  return Status::Ok();
}

}  // namespace zefora::demo
