// The console progress display.
#include "run/progress_window.h"

#include <string>

#include <gtest/gtest.h>

namespace zefora {
namespace {

// A console whose standard error is (or is not) a terminal, with a clock
// the test moves.
class ConsoleEnv : public EnvWrapper {
 public:
  explicit ConsoleEnv(bool terminal) : EnvWrapper(Env::Default()), terminal_(terminal) {}
  bool ErrorIsTerminal() override { return terminal_; }
  void WriteError(const std::string& text) override { written += text; }
  uint64_t TickCountMs() override { return now; }
  std::optional<std::string> GetEnvVar(const std::string& name) override {
    if (name == "COLUMNS" && !columns.empty()) return columns;
    return std::nullopt;
  }

  std::string written;
  uint64_t now = 1000;
  std::string columns;

 private:
  bool terminal_;
};

const std::string kKey = "RSSMRA80A01H501U1";

TEST(ProgressWindowTest, WritesNothingOnAPipe) {
  ConsoleEnv env(false);
  ProgressWindow w(&env);
  w.LoadFormElabora("Import da file Ascii", true, "");
  w.StartFile("CU-ANA", 100);
  w.DisplayFormElabora("Passaggio dati Sostituto: " + kKey);
  w.UnloadFormElabora();
  EXPECT_EQ(env.written, "");
  EXPECT_EQ(w.shown_text(), "Passaggio dati Sostituto: RSSMRA80A01H50");
}

TEST(ProgressWindowTest, ShowsTheFirstFortyCharacters) {
  ConsoleEnv env(true);
  ProgressWindow w(&env);
  w.LoadFormElabora("Import da file Ascii", true, "");
  w.DisplayFormElabora("Passaggio dati Percipiente: " + kKey);
  EXPECT_EQ(w.shown_text(), "Passaggio dati Percipiente: RSSMRA80A01H");
  EXPECT_EQ(w.shown_text().size(), 40u);
  EXPECT_EQ(env.written, "\rPassaggio dati Percipiente: RSSMRA80A01H\x1b[K");
}

TEST(ProgressWindowTest, RedrawsAtMostEveryHundredMilliseconds) {
  ConsoleEnv env(true);
  ProgressWindow w(&env);
  w.LoadFormElabora("", true, "");
  w.StartFile("CU-AUT", 1000);
  w.DisplayFormElabora("one");
  size_t after_first = env.written.size();
  env.now += 10;
  w.DisplayFormElabora("two");
  EXPECT_EQ(env.written.size(), after_first);
  EXPECT_EQ(w.shown_text(), "two");
  env.now += ProgressWindow::kRedrawMs;
  w.DisplayFormElabora("three");
  EXPECT_NE(env.written.find("three"), std::string::npos);
}

TEST(ProgressWindowTest, UnloadClearsTheLineAndStopsTheDisplay) {
  ConsoleEnv env(true);
  ProgressWindow w(&env);
  w.LoadFormElabora("", true, "");
  EXPECT_FALSE(w.AnnullaFormElabora());
  w.DisplayFormElabora("text");
  w.UnloadFormElabora();
  EXPECT_TRUE(w.AnnullaFormElabora());
  EXPECT_EQ(env.written.substr(env.written.size() - 4), "\r\x1b[K");
  size_t size = env.written.size();
  env.now += 1000;
  w.DisplayFormElabora("later");
  EXPECT_EQ(env.written.size(), size);
}

TEST(ProgressWindowTest, LineHasBarPercentAndRateWithinTheWidth) {
  ConsoleEnv env(true);
  for (const char* columns : {"", "60", "132"}) {
    env.columns = columns;
    ProgressWindow w(&env);
    w.LoadFormElabora("", true, "");
    w.StartFile("PERC-ANA", 1000);
    w.DisplayFormElabora("Passaggio dati Percipiente: " + kKey);
    w.SetPosition(500, 250);
    std::string line = w.FormatLine(env.now + 2000);
    EXPECT_NE(line.find("PERC-ANA"), std::string::npos) << line;
    EXPECT_NE(line.find(" 50%"), std::string::npos) << line;
    EXPECT_NE(line.find("125 rec/s"), std::string::npos) << line;
    size_t open = line.find('[');
    size_t close = line.find(']');
    ASSERT_NE(open, std::string::npos);
    std::string bar = line.substr(open + 1, close - open - 1);
    EXPECT_EQ(bar.find('.'), bar.size() / 2) << bar;
    size_t width = std::string(columns).empty() ? 80 : std::stoul(columns);
    if (width >= 80) {
      EXPECT_EQ(line.size(), width - 1) << line;
    }
  }
}

TEST(ProgressWindowTest, AccentedTextIsWrittenAsUtf8AndControlsAsQuestionMarks) {
  ConsoleEnv env(true);
  ProgressWindow w(&env);
  w.LoadFormElabora("", true, "");
  w.DisplayFormElabora("Citt\xE0 \x1b[2J\x07");
  EXPECT_NE(env.written.find("Citt\xC3\xA0 ?[2J?"), std::string::npos) << env.written;
  EXPECT_EQ(env.written.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace zefora
