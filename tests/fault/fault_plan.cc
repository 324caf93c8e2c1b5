/*
 * Parses a fault plan into rules separated by ';', each with four ','-separated fields: kind,
 * error, after and path part, for example write,ENOSPC,3,run. Each field is checked by its own
 * lookup. The first malformed rule stops parsing with a message that quotes it.
 */
#include "fault/fault_plan.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace zefora::fault {
namespace {

// Keeps empty pieces: a;;b gives a, an empty piece and b. A trailing separator gives an empty last
// piece, which ParseFaultPlan then rejects as a rule without four fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

bool KindOf(const std::string& name, FaultKind* kind) {
  static const std::pair<const char*, FaultKind> kKinds[] = {{"write", FaultKind::kWrite},
                                                             {"gone", FaultKind::kGone},
                                                             {"db-write", FaultKind::kDbWrite},
                                                             {"db-readonly", FaultKind::kDbReadOnly},
                                                             {"read", FaultKind::kRead},
                                                             {"sigterm", FaultKind::kSigterm},
                                                             {"sigkill", FaultKind::kSigkill},
                                                             {"sigstop", FaultKind::kSigstop},
                                                             {"prompt", FaultKind::kPrompt}};
  for (const auto& [text, value] : kKinds) {
    if (name == text) {
      *kind = value;
      return true;
    }
  }
  return false;
}

bool ErrorOf(const std::string& name, int* error) {
  // - stands for no errno and is stored as 0.
  static const std::pair<const char*, int> kErrors[] = {
      {"-", 0}, {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EROFS", EROFS}, {"EACCES", EACCES}, {"ENOENT", ENOENT}};
  for (const auto& [text, value] : kErrors) {
    if (name == text) {
      *error = value;
      return true;
    }
  }
  return false;
}

bool CountOf(const std::string& text, uint64_t* count) {
  // Accepts plain decimal digits only, so signs, spaces and an empty field are refused. strtoull
  // saturates a number too large for it at its maximum value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *count = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

bool ParseFaultPlan(const std::string& text, std::vector<FaultRule>* rules, std::string* error) {
  // The output is cleared first, so after a failure it still holds the rules parsed before the bad
  // one. Empty text means no rules and success.
  rules->clear();
  if (text.empty()) return true;
  for (const std::string& rule_text : Split(text, ';')) {
    std::vector<std::string> fields = Split(rule_text, ',');
    FaultRule rule;
    // Five fields, as in write,EIO,1,a,b, fail the count, so a path part cannot contain a comma or
    // a semicolon; it cannot be empty either.
    if (fields.size() != 4 || !KindOf(fields[0], &rule.kind) || !ErrorOf(fields[1], &rule.error) ||
        !CountOf(fields[2], &rule.after) || fields[3].empty()) {
      *error = "not a fault rule (kind,error,after,path part): \"" + rule_text + "\"";
      return false;
    }
    rule.path_part = fields[3];
    rules->push_back(std::move(rule));
  }
  return true;
}

}  // namespace zefora::fault
