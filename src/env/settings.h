// Settings and file helpers: how the program reads and writes the suite's
// INI files and registry values, tests files and folders, copies files and
// names its working files.
//
// Paths are the suite's Windows paths (CP1252), translated to host paths by
// the run's DriveMap; a path on a drive that is not mapped is treated like a
// missing file. Nothing is cached: every call reads the INI file or the
// registry afresh, so a change made while the program runs is seen at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "env/login_data.h"
#include "env/messages.h"
#include "env/work_folders.h"
#include "platform/host.h"

namespace zefora {

// ---- INI files ----

// The value of `key` in `section` of the INI file, cut to size - 1
// characters; empty when the file, the section or the key is missing, the
// value is empty or size is below 2. Callers use sizes 100 and 255.
std::string ReadIni(const Host& host, const std::string& section, const std::string& key,
                    const std::string& file, int16_t size);

// Writes `key` = `value` in `section` of the INI file, creating the file and
// the section when missing. On failure shows message 90045 (file, key,
// value) and answers false.
bool WriteIni(const Host& host, MessageService* messages, const std::string& section,
              const std::string& key, const std::string& file, const std::string& value);

// Looks `key` up in `section` of an INI file held whole in `ini_text`.
// `mode` 1 reads: true when the key was found, with *value set to its value;
// *value is left as it was otherwise. Lines end with CR LF (or LF alone); lines are
// trimmed of blanks; a line "[...]" opens or closes the section (names
// compared upper-cased); inside it the first line whose part before the
// first '=' matches the key gives the part after it, trimmed. There is no
// comment syntax: ";x=1" is the key ";x". Other modes answer false.
bool IniTextValue(std::string_view ini_text, const std::string& section, const std::string& key,
                  std::string* value, int mode = 1);

// ---- registry ----

// The root key of the registry stand-in; the only one there is.
constexpr uint32_t kHkeyLocalMachine = 0x80000002u;

// What ReadRegistry answers: nothing, a text, or a 32-bit number.
struct RegistryData {
  enum class Kind { kEmpty, kText, kNumber };
  Kind kind = Kind::kEmpty;
  std::string text;    // kText
  int32_t number = 0;  // kNumber

  bool empty() const { return kind == Kind::kEmpty; }
  // The text, the number in decimal, or "" when empty.
  std::string AsText() const;
};

// A string value as its text (at most 1024 bytes, a final NUL dropped), a
// double word as its number; empty when the root, the key or the value is
// missing. `default_value` is accepted and not used.
RegistryData ReadRegistry(const Host& host, uint32_t root, const std::string& key_path,
                          const std::string& name, const std::string& default_value = "");

// Stores `text` as a string value, creating the key when missing. False on
// failure; nothing is reported.
bool WriteRegistry(const Host& host, uint32_t root, const std::string& key_path, const std::string& name,
                   const std::string& text);

// ---- files and folders ----

// True when a file or folder matches `path`. '*' and '?' in the last
// component match as in a directory search (without regard to case;
// "name.*" also matches "name").
bool FileExists(const Host& host, const std::string& path);

// False for an empty path. Otherwise one trailing backslash is removed from
// *path (the caller keeps the shortened text) and the answer is true when an
// entry of that name exists; a file counts too.
bool FolderExists(const Host& host, std::string* path);

// Length of the file in bytes; -1 when there is no such file (or it is a
// folder, or longer than a 32-bit length can tell).
int32_t FileLength(const Host& host, const std::string& path);

// Copies `source` over `destination`. *error is 0 on success, otherwise the
// run-time error number: 53 source missing, 76 path not found, 75 access
// error (read-only destination), 70 permission denied (destination in use).
// `ignored` is not used. Never fails towards the caller.
void FileCopyErr(const Host& host, const std::string& source, const std::string& destination,
                 const std::string& ignored, int16_t* error);

// ---- working files ----

// The path of a working file: ArchiveDrive, the folder of `kind` (0 log,
// 1 elaborations, 2 temporary, 3 configuration, any other none), a
// backslash, `base_name`, the user number in three digits unless
// `without_user_number`, and the extension. An extension without a leading
// '.' gets one, in the caller's text too.
std::string WorkFilePath(const LoginData& login, const WorkFolders& folders, int32_t kind,
                         const std::string& base_name, std::string* extension, bool without_user_number);

// Character code of the first character of the current folder (its drive
// letter); 0 when the current folder lies outside every drive.
int16_t CurrentDriveCode(const Host& host);

// True when the text is empty or holds only spaces and NUL characters.
bool IsBlank(std::string_view text);

}  // namespace zefora
