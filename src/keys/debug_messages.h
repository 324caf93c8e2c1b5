// DebugMessagesOn: whether the diagnostic messages of the combo check are
// shown.
//
// On when the key "programma" of section "Ambiente" of qexcapture.ini, in
// the Windows folder of the prefix (C:\Windows, found in any case), is not
// empty; otherwise on when Options.ini in the installation root exists and
// its key "AbilitaMessaggiDebug" of section "OPTIONS" is neither empty nor
// "0". Both files are read afresh on every call, values up to 99 characters.
#pragma once

#include <functional>
#include <string>

#include "platform/host.h"

namespace zefora {

// The Windows folder, where files named without a folder are looked up.
inline constexpr char kWindowsFolder[] = "C:\\Windows";

// `root_folder` answers the installation root ("C:\NARO-STD\"), or an empty
// text when there is none; it is asked only when qexcapture.ini does not
// decide.
bool DebugMessagesOn(const Host& host, const std::function<std::string()>& root_folder);

}  // namespace zefora
