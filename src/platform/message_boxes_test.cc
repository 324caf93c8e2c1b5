/*
 * Drives ConsoleMessageBoxes through ConsoleEnv, an EnvWrapper whose console is scripted: an
 * interactive flag, queued typed lines, a ZEFORA_ANSWER value and all text written to standard
 * error. The first test covers answers without a terminal, the second the exact box text including
 * conversion to UTF-8, the third the prompt loop with prefixes, retries, Enter and end of input.
 */
#include "platform/message_boxes.h"

#include <deque>
#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

// A console of the test's making: interactive or not, typed lines, an
// answer variable, and everything written to standard error.
class ConsoleEnv : public EnvWrapper {
 public:
  ConsoleEnv() : EnvWrapper(Env::Default()) {}
  bool ConsoleIsInteractive() override { return interactive; }
  bool ErrorIsTerminal() override { return interactive; }
  void WriteError(const std::string& text) override { written += text; }
  // Once the queue is drained ReadLine reports false, which Show takes as end of input.
  bool ReadLine(std::string* line) override {
    if (typed.empty()) return false;
    *line = typed.front();
    typed.pop_front();
    return true;
  }
  std::optional<std::string> GetEnvVar(const std::string& name) override {
    // Every other variable reads as unset.
    return name == "ZEFORA_ANSWER" ? answer : std::nullopt;
  }

  bool interactive = false;
  std::deque<std::string> typed;
  std::optional<std::string> answer;
  std::string written;
};

TEST(MessageBoxesTest, WithoutTerminalTakesDefaultOrOfferedAnswer) {
  struct Case {
    int style;
    std::optional<std::string> answer;
    int expected;
  };
  // " YES " shows the answer is trimmed and lowered; the empty answer is treated as unset and
  // leaves the default.
  const Case cases[] = {
      {kMbOk | kMbIconError, std::nullopt, kIdOk},
      {kMbOkCancel, std::nullopt, kIdOk},
      {kMbOkCancel | kMbDefButton2, std::nullopt, kIdCancel},
      {kMbYesNoCancel | kMbDefButton3, std::nullopt, kIdCancel},
      {kMbAbortRetryIgnore | kMbDefButton2, std::nullopt, kIdRetry},
      {kMbYesNo | kMbDefButton3, std::nullopt, kIdYes},  // no third button: the first
      {kMbRetryCancel, std::nullopt, kIdRetry},
      {kMbYesNo | kMbIconQuestion, std::string("no"), kIdNo},
      {kMbYesNo, std::string(" YES "), kIdYes},
      {kMbYesNo | kMbDefButton2, std::string("cancel"), kIdNo},  // not offered: default
      {kMbOk, std::string("abort"), kIdOk},
      {kMbAbortRetryIgnore, std::string("ignore"), kIdIgnore},
      {kMbOkCancel | kMbDefButton2, std::string(""), kIdCancel},
  };
  for (const Case& c : cases) {
    ConsoleEnv env;
    env.answer = c.answer;
    ConsoleMessageBoxes boxes(&env);
    // The style and answer go into the failure message so a failing case can be told apart.
    EXPECT_EQ(boxes.Show("text", "ZEFORA", c.style), c.expected) << c.style << " " << c.answer.value_or("-");
    EXPECT_NE(env.written.find("Answer: "), std::string::npos);  // the answer is echoed
  }
}

TEST(MessageBoxesTest, ShowsIconTextAndButtonsInUtf8) {
  ConsoleEnv env;
  env.answer = "no";
  ConsoleMessageBoxes boxes(&env);
  // The single high byte comes out as a two-byte UTF-8 sequence and the CR LF as a plain LF.
  EXPECT_EQ(boxes.Show("Perch\xE9 no?\r\nSeconda riga", "Titolo", kMbYesNo | kMbIconWarning | kMbDefButton2),
            kIdNo);
  EXPECT_EQ(env.written,
            "\n== Warning - Titolo ==\n"
            "Perch\xC3\xA9 no?\nSeconda riga\n"
            "Buttons: Yes <No>\n"
            "Answer: No (ZEFORA_ANSWER)\n");

  env.written.clear();
  env.answer = "retry";
  // With an empty title only the icon word is shown, with no " - ".
  EXPECT_EQ(boxes.Show("x", "", kMbOk | kMbIconError), kIdOk);
  EXPECT_EQ(env.written,
            "\n== Error ==\nx\nButtons: <OK>\n"
            "Answer: OK (default button; ZEFORA_ANSWER=retry is not offered)\n");
}

TEST(MessageBoxesTest, TerminalAsksUntilAnAnswerFits) {
  struct Case {
    int style;
    std::deque<std::string> typed;
    int expected;
  };
  // "maybe" fits no button and is asked again before "i" picks Ignore.
  const Case cases[] = {
      {kMbYesNo, {"n"}, kIdNo},
      {kMbYesNo, {"YES"}, kIdYes},
      {kMbYesNo | kMbDefButton2, {""}, kIdNo},          // Enter: the default
      {kMbYesNo | kMbDefButton2, {}, kIdNo},            // end of input: the default
      {kMbAbortRetryIgnore, {"maybe", "i"}, kIdIgnore},  // asked again
      {kMbOkCancel, {"cancel"}, kIdCancel},
  };
  for (const Case& c : cases) {
    ConsoleEnv env;
    env.interactive = true;
    // The variable is set on purpose: at an interactive console it is never read.
    env.answer = "yes";  // a terminal answer wins over the variable
    env.typed = c.typed;
    ConsoleMessageBoxes boxes(&env);
    EXPECT_EQ(boxes.Show("question", "T", c.style), c.expected);
    EXPECT_NE(env.written.find("Answer ("), std::string::npos);
  }

  ConsoleEnv env;
  env.interactive = true;
  // Checks both the rejection message and that the typed prefix is echoed as answered.
  env.typed = {"maybe", "r"};
  ConsoleMessageBoxes boxes(&env);
  EXPECT_EQ(boxes.Show("q", "T", kMbRetryCancel), kIdRetry);
  EXPECT_NE(env.written.find("Not one of the buttons: maybe"), std::string::npos);
  EXPECT_NE(env.written.find("Answer: Retry (answered)"), std::string::npos);
}

}  // namespace
}  // namespace zefora
