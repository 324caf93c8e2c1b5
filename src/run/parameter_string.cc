/*
 * Reads, checks and builds the fixed-column parameter string that starts a run.
 * ParseParameterString cuts a word into the user number (columns 1-3), the folder field (4-73) and
 * the archive field (74-76). ParameterStringProblem runs that parse on the command line's first
 * blank-delimited word, then hands the word and the words after it to ColumnProblem, which refuses
 * strings whose columns look miscounted. BuildParameterString goes the other way for the shell
 * options and pads the folder with "~" to 70 columns. Problems come back as translated text, and
 * an empty string means there is none.
 */
#include "run/parameter_string.h"

#include <cmath>

#include "archive/text_to_number.h"
#include "platform/cp1252.h"
#include "platform/translate.h"

namespace zefora {
namespace {

// Columns are 1-based, so first 4 starts at index 3. A text that ends before column `first` gives
// an empty view, and substr shortens a view that runs past the end: "001C:" with first 4 and width
// 70 gives "C:".
std::string_view Columns(std::string_view text, size_t first, size_t width) {
  if (text.size() < first) return std::string_view();
  return text.substr(first - 1, width);
}

// Only the space character is trimmed, not tabs. An empty or all-blank text gives an empty string.
std::string TrimBlanks(std::string text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The columns of the parameter string.
constexpr size_t kFolderColumns = 70;
// The archive number starts right after the folder: 3 user columns plus 70 folder columns, plus 1.
constexpr size_t kArchiveColumn = 74;
// The last column of a full string: 74 + 3 - 1.
constexpr size_t kLastColumn = 76;

// The problems below are said on standard error only: in the user's
// language.
std::string ShellFormHint() {
  return Tr("; write each blank of the folder as \"~\", or give the parts as options: "
            "zefora --user 1 --input 'C:\\DATI CU\\IMPORT' --archive 2");
}

std::string Quoted(std::string_view text) { return "\"" + Cp1252ToUtf8(text) + "\""; }

// The problem of a parameter string whose columns do not line up, or that
// a blank cut short; empty when there is none.
std::string ColumnProblem(const std::string& word, const std::string& rest, int16_t user_number) {
  // A word that ends before column 74 gives an empty view and passes this check.
  std::string_view archive = Columns(word, kArchiveColumn, 3);
  if (!archive.empty() && !IsDigits(archive)) {
    return TrFormat("columns 74-76 of the parameter string (the archive number) hold {}, not one to three digits: "
                    "the columns are likely miscounted (the folder takes columns 4-73, filled with \"~\"); nothing "
                    "was imported",
                    Quoted(archive)) +
           ShellFormHint();
  }
  if (word.size() > kLastColumn) {
    return TrFormat("the parameter string is {} columns long, more than 76: {} stands after the archive number; "
                    "nothing was imported",
                    word.size(), Quoted(word.substr(kLastColumn))) +
           ShellFormHint();
  }
  // A user-0 string needs no folder, so only other users are refused here. A word that reaches
  // column 74 is not refused for the words after it; IgnoredWords reports those.
  if (user_number != 0 && word.size() < kArchiveColumn && !rest.empty()) {
    return TrFormat("the parameter string holds a blank: the folder {} is followed by {}, and a blank ends the "
                    "parameter string; nothing was imported",
                    Quoted(TrimBlanks(std::string(Columns(word, 4, 70)))), Quoted(rest)) +
           ShellFormHint();
  }
  return std::string();
}

}  // namespace

std::string ParameterString::InputFilePath(std::string_view name) const {
  std::string path(1, drive_letter);
  path += ':';
  path += folder;
  path += name;
  return path;
}

ParameterString ParseParameterString(std::string_view text) {
  ParameterString p;

  // If the result falls outside the int16_t range, or is NaN, user_number keeps its default 0 and
  // the in-range flag is cleared instead. Casting such a double to int16_t would be undefined.
  double user = RoundHalfEven(TextToNumber(Columns(text, 1, 3)));
  if (user < -32768.0 || user > 32767.0 || std::isnan(user)) {
    p.user_number_in_range = false;
  } else {
    p.user_number = static_cast<int16_t>(user);
  }

  // "~" becomes a blank before trimming, so a field padded with "~" to 70 columns trims back to
  // the folder as typed.
  std::string field(Columns(text, 4, 70));
  for (char& c : field) {
    if (c == '~') c = ' ';
  }
  p.folder_field = TrimBlanks(field);
  if (!p.folder_field.empty()) {
    // Only the first character decides the drive. The folder is then taken from the first
    // backslash, so "C:\IMPORT\CU" gives drive 'C' and folder "\IMPORT\CU\".
    char letter = UpperCp1252(p.folder_field[0]);
    if (letter >= 'A' && letter <= 'Z') p.drive_letter = letter;
  }
  size_t slash = p.folder_field.find('\\');
  // A field with no backslash at all, such as "C:", gets the root "\" as its folder.
  if (slash == std::string::npos) {
    p.folder = "\\";
  } else {
    p.folder = p.folder_field.substr(slash);
    if (p.folder.back() != '\\') p.folder += '\\';
  }

  p.archive_number_field = std::string(Columns(text, 74, 3));
  return p;
}

std::string ParameterStringProblem(const std::string& command_line) {
  // The whole line is compared after upper-casing, so "-embedding" passes but "-EMBEDDING x" does
  // not.
  if (UpperCp1252(command_line) == "-EMBEDDING") return std::string();
  // When the line has no blank, find gives npos and substr takes the whole line. A line that
  // starts with a blank gives an empty word.
  std::string word = command_line.substr(0, command_line.find(' '));
  if (word.empty()) return Tr("no parameter string: the user number, the input folder and the archive number are needed");
  // The size test catches one- or two-digit words, which IsDigits accepts because Columns returns
  // fewer than three characters: "01" is refused here.
  if (!IsDigits(Columns(word, 1, 3)) || word.size() < 3) {
    return TrFormat("the parameter string must begin with the three-digit user number (columns 1-3), such as "
                    "001C:\\IMPORT; found \"{}\"",
                    Cp1252ToUtf8(word.substr(0, 3)));
  }
  ParameterString p = ParseParameterString(word);
  // User 0 imports nothing, so it needs no folder.
  if (p.user_number != 0 && !p.HasInputFolder()) {
    return TrFormat("the parameter string names no input folder: columns 4-73 must hold a folder that begins with a "
                    "drive letter, such as C:\\IMPORT (\"~\" for a blank); found \"{}\"",
                    Cp1252ToUtf8(p.folder_field));
  }
  const size_t blank = command_line.find(' ');
  // The trimmed text after the first blank; empty when there is no blank or only blanks follow.
  std::string rest = blank == std::string::npos ? std::string() : TrimBlanks(command_line.substr(blank));
  return ColumnProblem(word, rest, p.user_number);
}

std::string IgnoredWords(const std::string& command_line) {
  if (UpperCp1252(command_line) == "-EMBEDDING") return std::string();
  const size_t blank = command_line.find(' ');
  // The first word's length is not looked at: whatever follows the first blank is returned,
  // trimmed.
  if (blank == std::string::npos) return std::string();
  return TrimBlanks(command_line.substr(blank));
}

std::string BuildParameterString(std::string_view user, std::string_view input_folder, std::string_view archive,
                                 std::string* parameter_string) {
  if (user.empty() || user.size() > 3 || !IsDigits(user)) {
    return TrFormat("--user needs the user number in user management, one to three digits (0 to 999); found {}",
                    Quoted(user));
  }
  // Left-pads to three digits: "7" becomes "0007", and its last three are "007".
  std::string number = "000" + std::string(user);
  number = number.substr(number.size() - 3);
  const bool imports = number != "000";

  std::string folder = TrimBlanks(std::string(input_folder));
  // A folder given for user 0 is still checked, even though that user needs none.
  if (imports || !folder.empty()) {
    const bool drive = folder.size() >= 2 && UpperCp1252(folder[0]) >= 'A' && UpperCp1252(folder[0]) <= 'Z' &&
                       folder[1] == ':';
    if (!drive) {
      return TrFormat("--input needs the folder of the input files beginning with its drive letter, such as "
                      "C:\\IMPORT; found {}",
                      Quoted(folder));
    }
    // A "~" in the folder could not be told apart from a blank when the string is parsed back.
    if (folder.find('~') != std::string::npos) {
      return TrFormat("--input: the parameter string reads \"~\" as a blank, so a folder whose name holds \"~\" "
                      "cannot be named; found {}",
                      Quoted(folder));
    }
    // This check comes before blanks become "~", but that swap keeps the length, so the same limit
    // holds.
    if (folder.size() > kFolderColumns) {
      return TrFormat("--input: the folder takes at most 70 characters in the parameter string; {} has {}",
                      Quoted(folder), folder.size());
    }
  }

  std::string archive_number = "001";
  if (!archive.empty()) {
    // The value test refuses "0" and "000", which IsDigits alone would accept.
    if (archive.size() > 3 || !IsDigits(archive) || TextToNumber(archive) < 1) {
      return TrFormat("--archive needs the working archive number, one to three digits (1 to 999); found {}",
                      Quoted(archive));
    }
    archive_number = WorkingArchiveNumber(archive);
  }

  for (char& c : folder) {
    if (c == ' ') c = '~';
  }
  // The length check above keeps resize from cutting the folder, so a successful string is always
  // 3 + 70 + 3 = 76 columns. For user 0 with no folder, that is "000", seventy "~" and the archive
  // number.
  folder.resize(kFolderColumns, '~');
  *parameter_string = number + folder + archive_number;
  return std::string();
}

// A NaN value fails both comparisons and gives "001".
std::string WorkingArchiveNumber(std::string_view field) {
  double value = TextToNumber(field);
  if (value > 0 && value <= 999) {
    std::string padded = "000" + std::string(field);
    std::string last = padded.substr(padded.size() - 3);
    // Only the last three characters of the padded field are kept and checked. A field with a
    // non-digit among them gives "001" even when its value is in range.
    if (IsDigits(last)) return last;
  }
  return "001";
}

}  // namespace zefora
