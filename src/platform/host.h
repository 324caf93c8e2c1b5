// Host: the platform services that one run of the program works with.
//
// Created once by the entry (or by a test) and passed by reference to the
// modules that need the host. Holds no state of its own beyond the pointers;
// the objects are owned by whoever built the Host and outlive it.
#pragma once

namespace zefora {

class Env;
class DriveMap;
class Registry;
class MessageBoxes;

struct Host {
  Env* env = nullptr;              // files, locks, time, process, console
  DriveMap* drives = nullptr;      // Windows drive letters -> host folders
  Registry* registry = nullptr;    // HKEY_LOCAL_MACHINE stand-in
  MessageBoxes* boxes = nullptr;   // modal message boxes
};

}  // namespace zefora
