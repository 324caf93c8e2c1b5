// Status: the outcome of a host operation of the platform layer.
//
// The program's own routines report failures as record-manager status codes,
// Boolean results and numbered messages. Below them, the platform layer
// answers with a Status: OK, or a kind and a text that names what failed
// (always including the path or object concerned) for messages and logs.
#pragma once

#include <string>
#include <utility>

namespace zefora {

class Status {
 public:
  enum class Code {
    kOk = 0,
    kNotFound,       // a file, folder, key or value that does not exist
    kAlreadyExists,  // creating something that is already there
    kBusy,           // a lock held by somebody else
    kPermission,     // access refused by the host
    kInvalid,        // malformed input (a path, a file's content)
    kIoError,        // any other host failure
  };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status AlreadyExists(std::string msg) { return Status(Code::kAlreadyExists, std::move(msg)); }
  static Status Busy(std::string msg) { return Status(Code::kBusy, std::move(msg)); }
  static Status Permission(std::string msg) { return Status(Code::kPermission, std::move(msg)); }
  static Status Invalid(std::string msg) { return Status(Code::kInvalid, std::move(msg)); }
  static Status IoError(std::string msg) { return Status(Code::kIoError, std::move(msg)); }
  // Maps an errno value to a Status whose text is "<what>: <strerror>".
  static Status FromErrno(int err, const std::string& what);

  bool ok() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsAlreadyExists() const { return code_ == Code::kAlreadyExists; }
  bool IsBusy() const { return code_ == Code::kBusy; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  // "OK" or the kind followed by the message.
  std::string ToString() const;

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace zefora
