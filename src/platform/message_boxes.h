// MessageBoxes: modal message boxes, as the suite's programs show them.
//
// A style is the sum of a button set, an icon and a default button; the
// answer is the code of the button pressed. ConsoleMessageBoxes shows a box
// on standard error (icon word, text, buttons): when standard input and
// standard error are a terminal the user answers at a prompt; otherwise the
// box takes the answer named by ZEFORA_ANSWER when that button is offered,
// or else its default button. The answer is echoed.
//
// Button names, as typed at the prompt and named by ZEFORA_ANSWER: ok,
// cancel, abort, retry, ignore, yes, no (any case; at the prompt a prefix
// that fits one button will do; Enter or the end of input take the default).
// The text (CP1252, CR LF or LF line breaks) is written as UTF-8.
#pragma once

#include <string>

#include "platform/env.h"

namespace zefora {

// Button sets.
constexpr int kMbOk = 0;
constexpr int kMbOkCancel = 1;
constexpr int kMbAbortRetryIgnore = 2;
constexpr int kMbYesNoCancel = 3;
constexpr int kMbYesNo = 4;
constexpr int kMbRetryCancel = 5;
// Icons.
constexpr int kMbIconError = 16;
constexpr int kMbIconQuestion = 32;
constexpr int kMbIconWarning = 48;
constexpr int kMbIconInformation = 64;
// Default button.
constexpr int kMbDefButton2 = 256;
constexpr int kMbDefButton3 = 512;

// Answers.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows `text` (CP1252) with `title` and `style`; answers the button code.
  virtual int Show(const std::string& text, const std::string& title, int style) = 0;
  // Whether a box shown now waits for a person to answer it (rather than
  // taking an answer at once).
  virtual bool WaitsForAnswer() { return false; }
};

class ConsoleMessageBoxes : public MessageBoxes {
 public:
  explicit ConsoleMessageBoxes(Env* env) : env_(env) {}
  int Show(const std::string& text, const std::string& title, int style) override;
  // A box waits at the prompt when the console is interactive.
  bool WaitsForAnswer() override { return env_->ConsoleIsInteractive(); }

 private:
  Env* env_;
};

}  // namespace zefora
