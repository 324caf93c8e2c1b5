// The parameter string: the first blank-delimited word of the command line,
// with which the suite names the user, the folder of the input files and
// the working archive number.
//
//   columns 1-3    user number (numeric value; 0 or not numeric: nothing
//                  is imported)
//   columns 4-73   input folder; "~" stands for a blank, the field is
//                  trimmed, its first character is the drive letter, and the
//                  folder is the part from the first "\" on ("\" appended
//                  when missing, "\" alone when there is none)
//   columns 74-76  working archive number
//
// Texts are CP1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefora {

struct ParameterString {
  // Columns 1-3 as a 16-bit integer (0 when not numeric).
  int16_t user_number = 0;
  // False when columns 1-3 give a number a 16-bit integer cannot hold.
  bool user_number_in_range = true;
  // The trimmed input-folder field with "~" read as blanks.
  std::string folder_field;
  // Its first character, upper-cased, when that is a drive letter A-Z;
  // 0 otherwise (a blank field, or one that starts with no letter).
  char drive_letter = 0;
  // "\IMPORT\CU 2023\": from the field's first "\" on, ending with "\".
  std::string folder;
  // Columns 74-76 as they stand (shorter when the string is).
  std::string archive_number_field;

  // True when the input folder names a drive: the input files can be found.
  bool HasInputFolder() const { return drive_letter != 0; }
  // The Windows path of input file `name`: "C:\IMPORT\CU 2023\CU-ANA".
  std::string InputFilePath(std::string_view name) const;
};

ParameterString ParseParameterString(std::string_view text);

// Why the command line `command_line` (CP1252) cannot start a run; empty
// when it can. Checked before anything else is done: a command line that
// is "-EMBEDDING" (any case) passes (the suite's start without work); any
// other must begin with a parameter string whose columns 1-3 are the
// three-digit user number, and a user number other than 0 needs an input
// folder that begins with a drive letter. Strings typed by hand with their
// columns miscounted are refused rather than read another way: columns
// 74-76 that are neither empty nor one to three digits ("~00" would be
// archive 001), a string longer than 76 columns, and - for a user number
// other than 0 - a string that ends before the archive columns and is
// followed by more words (a blank typed in the folder: "001C:\My Import"
// would read the folder C:\My).
std::string ParameterStringProblem(const std::string& command_line);

// The words after a parameter string that reaches the archive columns,
// which the run does not read (CP1252, as they stand); empty when there are
// none.
std::string IgnoredWords(const std::string& command_line);

// The parameter string of the shell form of the command line (--user,
// --input, --archive): `user` is the user number (one to three digits),
// `input_folder` the folder of the input files as typed, blanks included
// (CP1252, beginning with its drive: "C:\DATI CU\IMPORT"; may be empty
// for user 0), `archive` the working archive number (one to three digits,
// 1 to 999; empty for 001). The folder is written into columns 4-73 with
// "~" for each blank. Answers the problem, empty when *parameter_string
// was made.
std::string BuildParameterString(std::string_view user, std::string_view input_folder, std::string_view archive,
                                 std::string* parameter_string);

// The working archive number of an archive-number field: the last three
// characters of "000" followed by the field when its numeric value is
// above 0 and at most 999 and those three characters are digits; "001"
// otherwise ("5" and "005" give "005"; "000", "ABC" and "9/1" give "001").
std::string WorkingArchiveNumber(std::string_view field);

}  // namespace zefora
