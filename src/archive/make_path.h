// MakePath: makes sure that a folder of the archives exists, creating every
// missing folder on the way.
//
// `path` is a Windows path ("C:\NARO\CER2023\ARCHIVI\001"; '/' counts as a
// separator too). When the folder is there, nothing happens. Otherwise the
// folder up to each separator from the 4th character on, and finally the
// whole path, is created when missing. A folder that cannot be created is
// reported with message 95205 (%1 the error number, a blank and its
// description; %2 the path) and the walk goes on; the caller goes on too.
// A name that exists as a file counts as there. The server part of a UNC path
// ("\\server") is a name on the network, never a folder to create.
#pragma once

#include <cstdint>
#include <string>

#include "env/messages.h"
#include "platform/host.h"

namespace zefora {

void MakePath(const Host& host, MessageService* messages, const std::string& path);
// The same, the folder `path` itself (when it is made) getting at most the
// rights `mode` (Env::CreateDirWithMode; the folders above it as usual).
void MakePath(const Host& host, MessageService* messages, const std::string& path, uint32_t mode);

}  // namespace zefora
