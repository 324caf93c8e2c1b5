#include "run/parameter_string.h"

#include <cmath>

#include "archive/text_to_number.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

std::string_view Columns(std::string_view text, size_t first, size_t width) {
  if (text.size() < first) return std::string_view();
  return text.substr(first - 1, width);
}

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

  double user = RoundHalfEven(TextToNumber(Columns(text, 1, 3)));
  if (user < -32768.0 || user > 32767.0 || std::isnan(user)) {
    p.user_number_in_range = false;
  } else {
    p.user_number = static_cast<int16_t>(user);
  }

  std::string field(Columns(text, 4, 70));
  for (char& c : field) {
    if (c == '~') c = ' ';
  }
  p.folder_field = TrimBlanks(field);
  if (!p.folder_field.empty()) {
    char letter = UpperCp1252(p.folder_field[0]);
    if (letter >= 'A' && letter <= 'Z') p.drive_letter = letter;
  }
  size_t slash = p.folder_field.find('\\');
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
  if (UpperCp1252(command_line) == "-EMBEDDING") return std::string();
  std::string word = command_line.substr(0, command_line.find(' '));
  if (word.empty()) return "no parameter string: the user number, the input folder and the archive number are needed";
  if (!IsDigits(Columns(word, 1, 3)) || word.size() < 3) {
    return "the parameter string must begin with the three-digit user number (columns 1-3), such as "
           "001C:\\IMPORT; found \"" + Cp1252ToUtf8(word.substr(0, 3)) + "\"";
  }
  ParameterString p = ParseParameterString(word);
  if (p.user_number != 0 && !p.HasInputFolder()) {
    return "the parameter string names no input folder: columns 4-73 must hold a folder that begins with a drive "
           "letter, such as C:\\IMPORT (\"~\" for a blank); found \"" + Cp1252ToUtf8(p.folder_field) + "\"";
  }
  return std::string();
}

std::string WorkingArchiveNumber(std::string_view field) {
  double value = TextToNumber(field);
  if (value > 0 && value <= 999) {
    std::string padded = "000" + std::string(field);
    std::string last = padded.substr(padded.size() - 3);
    if (IsDigits(last)) return last;
  }
  return "001";
}

}  // namespace zefora
