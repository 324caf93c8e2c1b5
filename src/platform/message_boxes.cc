/*
 * Renders a message box as text on standard error and picks the answering button. Show splits the
 * style into a button set (low four bits), an icon word (next four bits) and a default index (bits
 * 8 to 11), prints title, text and labels with the default in angle brackets, then chooses. At an
 * interactive console it prompts until a line names a button by full name or by a prefix that fits
 * one button, Enter or end of input taking the default; otherwise a non-empty ZEFORA_ANSWER that
 * names an offered button exactly wins. The label and how it was chosen are echoed, and the button
 * id returned.
 */
#include "platform/message_boxes.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/cp1252.h"

namespace zefora {
namespace {

struct Button {
  int id;
  const char* name;   // as the user types it and ZEFORA_ANSWER names it
  const char* label;  // as it is shown
};

constexpr Button kOk{kIdOk, "ok", "OK"};
constexpr Button kCancel{kIdCancel, "cancel", "Cancel"};
constexpr Button kAbort{kIdAbort, "abort", "Abort"};
constexpr Button kRetry{kIdRetry, "retry", "Retry"};
constexpr Button kIgnore{kIdIgnore, "ignore", "Ignore"};
constexpr Button kYes{kIdYes, "yes", "Yes"};
constexpr Button kNo{kIdNo, "no", "No"};

std::vector<Button> ButtonsOf(int style) {
  // An unknown set value falls back to a lone OK button.
  switch (style & 0xF) {
    case kMbOkCancel: return {kOk, kCancel};
    case kMbAbortRetryIgnore: return {kAbort, kRetry, kIgnore};
    case kMbYesNoCancel: return {kYes, kNo, kCancel};
    case kMbYesNo: return {kYes, kNo};
    case kMbRetryCancel: return {kRetry, kCancel};
    default: return {kOk};
  }
}

// Index of the default button; the first when the style names one the set
// does not have.
size_t DefaultIndex(int style, size_t count) {
  size_t index = 0;
  // Example: kMbYesNo | kMbDefButton3 gives index 2, but only two buttons exist, so Yes (index 0)
  // is the default.
  if ((style & 0xF00) == kMbDefButton2) index = 1;
  if ((style & 0xF00) == kMbDefButton3) index = 2;
  return index < count ? index : 0;
}

const char* IconWord(int style) {
  switch (style & 0xF0) {
    case kMbIconError: return "Error";
    case kMbIconQuestion: return "Question";
    case kMbIconWarning: return "Warning";
    case kMbIconInformation: return "Information";
    default: return nullptr;
  }
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // ASCII only; every button name is plain lowercase ASCII.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The button a typed answer names: its full name or a prefix that fits one
// button only.
std::optional<size_t> FindButton(const std::vector<Button>& buttons, std::string_view answer) {
  std::string wanted = Lower(Trim(answer));
  // An empty answer would be a prefix of every button, so it matches none.
  if (wanted.empty()) return std::nullopt;
  std::optional<size_t> match;
  for (size_t i = 0; i < buttons.size(); ++i) {
    std::string_view name = buttons[i].name;
    if (name == wanted) return i;
    // For abort/retry/ignore, "r" fits only retry; a prefix fitting two buttons gives no match.
    if (name.substr(0, wanted.size()) == wanted) {
      if (match) return std::nullopt;  // ambiguous
      match = i;
    }
  }
  return match;
}

// CP1252 text with Windows line breaks -> UTF-8 lines for the terminal.
std::string ConsoleText(const std::string& text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone CR and a CR LF pair both become one LF before the text is converted to UTF-8.
    if (text[i] == '\r') {
      lf.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf.push_back(text[i]);
    }
  }
  return Cp1252ToUtf8(lf);
}

}  // namespace

int ConsoleMessageBoxes::Show(const std::string& text, const std::string& title, int style) {
  const std::vector<Button> buttons = ButtonsOf(style);
  const size_t default_index = DefaultIndex(style, buttons.size());

  std::string box = "\n== ";
  if (const char* icon = IconWord(style)) {
    box += icon;
    // The separator appears only with a title, so an empty title gives "== Error ==".
    if (!title.empty()) box += " - ";
  }
  box += ConsoleText(title) + " ==\n" + ConsoleText(text);
  // The box is never empty (it starts with "\n== "); this keeps the button row on its own line.
  if (box.back() != '\n') box += "\n";
  box += "Buttons:";
  for (size_t i = 0; i < buttons.size(); ++i) {
    box += i == default_index ? std::string(" <") + buttons[i].label + ">" : std::string(" ") + buttons[i].label;
  }
  box += "\n";
  env_->WriteError(box);

  size_t chosen = default_index;
  std::string how = "default button";
  if (env_->ConsoleIsInteractive()) {
    std::string names;
    for (const Button& b : buttons) names += (names.empty() ? "" : "/") + std::string(b.name);
    for (;;) {
      env_->WriteError("Answer (" + names + ", Enter = " + buttons[default_index].name + "): ");
      std::string line;
      // End of input writes a newline so the echoed answer does not sit on the prompt line.
      if (!env_->ReadLine(&line)) {
        env_->WriteError("\n");
        break;  // end of input: the default button
      }
      if (Trim(line).empty()) break;
      if (std::optional<size_t> found = FindButton(buttons, line)) {
        chosen = *found;
        how = "answered";
        break;
      }
      env_->WriteError("Not one of the buttons: " + Trim(line) + "\n");
    }
  } else if (std::optional<std::string> wanted = env_->GetEnvVar("ZEFORA_ANSWER"); wanted && !wanted->empty()) {
    std::string name = Lower(Trim(*wanted));
    bool offered = false;
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (name == buttons[i].name) {
        chosen = i;
        offered = true;
      }
    }
    // The echo says why the default was kept, naming the value that did not fit.
    how = offered ? "ZEFORA_ANSWER" : "default button; ZEFORA_ANSWER=" + Trim(*wanted) + " is not offered";
  }
  env_->WriteError(std::string("Answer: ") + buttons[chosen].label + " (" + how + ")\n");
  return buttons[chosen].id;
}

}  // namespace zefora
