// The check that the archives can be reached, made once before the first
// input line is read.
//
// When the record manager cannot open the archives (a faulty RecMan.ini, a
// refused login, a server that does not answer, an archives folder that
// cannot be written), every record of the run would fail the same way. The
// run therefore opens the archive files it writes before it reads any line;
// when that fails it shows one message naming the cause and the setting to
// fix, and ends with status 3.
#pragma once

#include <string>

namespace zefora {

// The setting a person must look at for a record manager's failure text
// `cause` (its TextERRORSQL), in an installation whose root folder is
// `root_folder` (Windows path).
std::string StorageSettingToFix(const std::string& cause, const std::string& root_folder);

// The text of the one message: the cause and the setting.
std::string StorageFailureText(const std::string& cause, const std::string& root_folder);

}  // namespace zefora
