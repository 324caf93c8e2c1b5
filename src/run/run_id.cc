/*
 * Builds run ids from the local date and time, a cleaned host name and the process number, and
 * checks that a text has that form.
 */
#include "run/run_id.h"

#include <cctype>

namespace zefora {
namespace {

constexpr size_t kMaxWorkstation = 15;

bool AllDigits(const std::string& text, size_t from, size_t count) {
  // Also refuses a text too short to hold the range, so callers need not check its length first.
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string RunIdWorkstation(const std::string& host_name) {
  std::string workstation;
  // The short name: what comes before the first dot of a domain name.
  for (char c : host_name.substr(0, host_name.find('.'))) {
    if (workstation.size() == kMaxWorkstation) break;
    // The 0x80 test keeps only ASCII letters and digits, whatever isalnum makes of higher bytes.
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      workstation += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return workstation.empty() ? std::string("WS") : workstation;
}

std::string MakeRunId(Env* env) {
  std::string date, time;
  env->LocalDateTime(&date, &time);
  return date + "-" + time + "-" + RunIdWorkstation(env->HostName()) + "-" + std::to_string(env->ProcessId());
}

bool IsRunId(const std::string& text) {
  // YYYYMMDD-HHMMSS-
  if (!AllDigits(text, 0, 8) || text.size() < 16 || text[8] != '-' || !AllDigits(text, 9, 6) || text[15] != '-') {
    return false;
  }
  const size_t dash = text.find('-', 16);
  // The workstation part must hold one to fifteen characters, as RunIdWorkstation produces.
  if (dash == std::string::npos || dash == 16 || dash - 16 > kMaxWorkstation) return false;
  for (size_t i = 16; i < dash; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(std::isdigit(c) || std::isupper(c))) return false;
  }
  // At least one process digit must follow, and nothing but digits after the dash.
  return dash + 1 < text.size() && AllDigits(text, dash + 1, text.size() - dash - 1);
}

}  // namespace zefora
