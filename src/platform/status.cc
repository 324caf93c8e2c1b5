/*
 * Turns errno values into Status kinds with a locale-independent message, and renders a Status as
 * text.
 */
#include "platform/status.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace zefora {

namespace {

// The system's description of `err` in English whatever the locale:
// statuses reach the run log and the report, which never change with it.
std::string ErrorText(int err) {
  // strerrordesc_np is glibc's untranslated description; it gives null for a number with no
  // description.
  const char* text = strerrordesc_np(err);
  return text != nullptr ? text : "Unknown error " + std::to_string(err);
}

}  // namespace

Status Status::FromErrno(int err, const std::string& what) {
  std::string msg = what + ": " + ErrorText(err);
  // ENOTDIR counts as not found (a path component is no folder); EWOULDBLOCK, a lock held
  // elsewhere, counts as busy; anything unlisted is an I/O error.
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return NotFound(std::move(msg));
    case EEXIST:
      return AlreadyExists(std::move(msg));
    case EACCES:
    case EPERM:
    case EROFS:
      return Permission(std::move(msg));
    case EWOULDBLOCK:
      return Busy(std::move(msg));
    case EINVAL:
    case ENAMETOOLONG:
      return Invalid(std::move(msg));
    default:
      return IoError(std::move(msg));
  }
}

// OK gives bare "OK"; any other code gives "kind: message", e.g. "not found: open x: No such file
// or directory".
std::string Status::ToString() const {
  const char* kind = "OK";
  switch (code_) {
    case Code::kOk: return "OK";
    case Code::kNotFound: kind = "not found"; break;
    case Code::kAlreadyExists: kind = "already exists"; break;
    case Code::kBusy: kind = "busy"; break;
    case Code::kPermission: kind = "permission denied"; break;
    case Code::kInvalid: kind = "invalid"; break;
    case Code::kIoError: kind = "I/O error"; break;
  }
  return std::string(kind) + ": " + message_;
}

}  // namespace zefora
