// For the fuzz targets: a scratch procedure folder on drive C of a
// throw-away prefix, made once per process, and the host services that the
// program's loaders need (message boxes that take their default answer and
// keep nothing, an orderly end that only records that it was asked for).
//
// Each target writes the bytes it was given into a file of that folder and
// loads it with the program's own routine. The folder is removed when the
// process ends normally; a crashed run leaves it in $TMPDIR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "env/messages.h"
#include "env/program_exit.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/message_boxes.h"
#include "platform/test_temp_dir.h"

namespace zefora::fuzz {

// Answers every box with OK and forgets it.
class SilentBoxes : public MessageBoxes {
 public:
  int Show(const std::string&, const std::string&, int) override {
    ++shown;
    return kIdOk;
  }
  int shown = 0;
};

// The scratch procedure folder C:\PROC and the host around it.
class FuzzProcedure {
 public:
  static constexpr const char* kDrive = "C:";
  static constexpr const char* kProcFolder = "\\PROC";

  FuzzProcedure() : drives_(Env::Default(), temp_.Sub("prefix")) {
    if (temp_.path().empty()) std::abort();
    host_.env = Env::Default();
    host_.drives = &drives_;
    host_.boxes = &boxes_;
    if (!host_.env->CreateDir(temp_.Sub("c")).ok() || !host_.env->CreateDir(temp_.Sub("c/PROC")).ok() ||
        !drives_.MapDrive('C', temp_.Sub("c")).ok()) {
      std::abort();
    }
  }

  // The host path of a file of C:\PROC.
  std::string HostPath(const std::string& name) const { return temp_.Sub("c/PROC/" + name); }
  // The Windows path of a file of C:\PROC.
  static std::string WindowsPath(const std::string& name) { return std::string("C:\\PROC\\") + name; }

  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void Remove(const std::string& name) const { host_.env->RemoveFile(HostPath(name)); }

  // Copies a file of the host into C:\PROC.
  void CopyIn(const std::string& host_path, const std::string& name) const {
    std::ifstream in(host_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Write(name, bytes);
  }

  Host* host() { return &host_; }
  const std::string& root() const { return temp_.path(); }

 private:
  TempDir temp_;
  DriveMap drives_;
  SilentBoxes boxes_;
  Host host_;
};

// An orderly end for one fuzz input: records the request instead of ending
// the process (the loaders stop working once it was asked for).
struct RecordedExit {
  RecordedExit() {
    exit.set_terminate([this](int) { ended = true; });
  }
  ProgramExit exit;
  bool ended = false;
};

// Bytes of a fuzz input split at the first occurrence of `separator`.
inline std::pair<std::string_view, std::string_view> SplitAt(std::string_view data, std::string_view separator) {
  size_t at = data.find(separator);
  if (at == std::string_view::npos) return {data, std::string_view()};
  return {data.substr(0, at), data.substr(at + separator.size())};
}

}  // namespace zefora::fuzz
