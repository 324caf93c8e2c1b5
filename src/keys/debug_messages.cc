/*
 * Decides whether debug messages are on from two INI files read through the host: qexcapture.ini
 * in the Windows folder first, then Options.ini in the installation root.
 */
#include "keys/debug_messages.h"

#include "env/settings.h"

namespace zefora {

namespace {

constexpr int16_t kValueSize = 100;

std::string InFolder(std::string folder, const char* name) {
  // A backslash is added only when none ends the folder, so "C:\NARO-STD" and "C:\NARO-STD\" give
  // the same path.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + name;
}

}  // namespace

bool DebugMessagesOn(const Host& host, const std::function<std::string()>& root_folder) {
  if (!ReadIni(host, "Ambiente", "programma", InFolder(kWindowsFolder, "qexcapture.ini"), kValueSize).empty()) {
    return true;
  }
  std::string root = root_folder ? root_folder() : std::string();
  if (root.empty()) return false;
  const std::string options = InFolder(root, "Options.ini");
  if (!FileExists(host, options)) return false;
  std::string value = ReadIni(host, "OPTIONS", "AbilitaMessaggiDebug", options, kValueSize);
  // Any text other than "0" turns messages on.
  return !value.empty() && value != "0";
}

}  // namespace zefora
