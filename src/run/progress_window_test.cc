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
  // Only COLUMNS is answered, and only when the test has filled `columns`, so an empty field
  // stands for an unset variable.
  std::optional<std::string> GetEnvVar(const std::string& name) override {
    if (name == "COLUMNS" && !columns.empty()) return columns;
    return std::nullopt;
  }

  std::string written;
  uint64_t now = 1000;
  std::string columns;         // COLUMNS
  // This is read only through set_terminal_columns in the width test; the other tests keep the
  // default terminal source.
  size_t terminal_columns = 0; // what the terminal says; 0: nothing

 private:
  bool terminal_;
};

// The key is seventeen characters, as a fiscal code and type. Appended to the display texts, it
// pushes them past the 40 characters shown.
const std::string kKey = "RSSMRA80A01H501U1";

TEST(ProgressWindowTest, WritesNothingOnAPipe) {
  ConsoleEnv env(false);
  ProgressWindow w(&env);
  w.LoadFormElabora("Import da file Ascii", true, "");
  w.StartFile("CU-ANA", 100);
  w.DisplayFormElabora("Passaggio dati Sostituto: " + kKey);
  w.UnloadFormElabora();
  EXPECT_EQ(env.written, "");
  // The text is kept even on a pipe: "Passaggio dati Sostituto: " is 26 characters, so 14 of the
  // key's 17 survive the cut to 40.
  EXPECT_EQ(w.shown_text(), "Passaggio dati Sostituto: RSSMRA80A01H50");
}

TEST(ProgressWindowTest, ShowsTheFirstFortyCharacters) {
  ConsoleEnv env(true);
  ProgressWindow w(&env);
  w.LoadFormElabora("Import da file Ascii", true, "");
  w.DisplayFormElabora("Passaggio dati Percipiente: " + kKey);
  EXPECT_EQ(w.shown_text(), "Passaggio dati Percipiente: RSSMRA80A01H");
  EXPECT_EQ(w.shown_text().size(), 40u);
  // With no StartFile the line is the text alone, already 40 characters, between a carriage return
  // and the clear-to-end escape.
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
  // Only 10 ms after the first draw is less than kRedrawMs, so nothing is written, though the kept
  // text still changes.
  EXPECT_EQ(env.written.size(), after_first);
  EXPECT_EQ(w.shown_text(), "two");
  // Exactly 100 ms later the gap is no longer less than kRedrawMs, and the line is drawn.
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
  // The last four bytes are what ClearLine writes: a carriage return and the three-byte
  // clear-to-end escape.
  EXPECT_EQ(env.written.substr(env.written.size() - 4), "\r\x1b[K");
  size_t size = env.written.size();
  env.now += 1000;
  w.DisplayFormElabora("later");
  EXPECT_EQ(env.written.size(), size);
}

// The line fits the terminal's width less one column, whatever the width:
// wide terminals get the bar, narrow ones lose the bar, then text, never the
// file and the rate. The terminal's own width wins over COLUMNS.
TEST(ProgressWindowTest, LineFitsTheTerminalWidth) {
  struct Case {
    size_t terminal;
    const char* columns;
    size_t width;  // the line's length in columns
    bool bar;
    bool whole_text;
  };
  // At 80 columns the width is 79, and text 40, file 9, brackets 3 and the 17-character tail make
  // 69, leaving exactly the least bar of 10. At 60 columns, file and tail take 26 and leave 33 for
  // the text. At 70 the text stays whole in 66. At 20 the line is simply cut to 19, and a COLUMNS
  // of 5 is raised to the 20-column least.
  const Case cases[] = {
      {0, "", 79, true, true},       {0, "132", 131, true, true}, {132, "60", 131, true, true},
      {60, "", 59, false, false},    {70, "", 66, false, true},   {20, "", 19, false, false},
      {0, "5", 19, false, false},
  };
  for (const Case& c : cases) {
    ConsoleEnv env(true);
    env.columns = c.columns;
    env.terminal_columns = c.terminal;
    ProgressWindow w(&env);
    // The lambda reads env's field at each call, so the width follows the case being run.
    w.set_terminal_columns([&env] { return env.terminal_columns; });
    w.LoadFormElabora("", true, "");
    w.StartFile("PERC-ANA", 1000);
    w.DisplayFormElabora("Passaggio dati Percipiente: " + kKey);
    w.SetPosition(500, 250);
    // Two seconds after StartFile, 250 records give 125 a second, and 500 of 1000 bytes give 50%.
    std::string line = w.FormatLine(env.now + 2000);
    std::string what = std::to_string(c.terminal) + "/" + c.columns + ": " + line;
    EXPECT_EQ(line.size(), c.width) << what;
    EXPECT_EQ(line.find('[') != std::string::npos, c.bar) << what;
    EXPECT_EQ(line.find("Passaggio dati Percipiente: RSSMRA80A01") != std::string::npos, c.whole_text) << what;
    // Narrower lines are cut into the file and tail, so those are checked only on wider ones.
    if (c.width >= 40) {
      EXPECT_NE(line.find("PERC-ANA"), std::string::npos) << what;
      EXPECT_NE(line.find(" 50%"), std::string::npos) << what;
      EXPECT_NE(line.find("125 rec/s"), std::string::npos) << what;
    }
    if (c.bar) {
      size_t open = line.find('[');
      std::string bar = line.substr(open + 1, line.find(']') - open - 1);
      // Half the bytes read fill half the bar: with a bar of 10, five '#' come before the first
      // '.'.
      EXPECT_EQ(bar.find('.'), bar.size() / 2) << bar;
    }
  }
}

TEST(ProgressWindowTest, AccentedTextIsWrittenAsUtf8AndControlsAsQuestionMarks) {
  ConsoleEnv env(true);
  ProgressWindow w(&env);
  w.LoadFormElabora("", true, "");
  w.DisplayFormElabora("Citt\xE0 \x1b[2J\x07");
  // 0xE0 is CP1252 "à", written as the UTF-8 pair C3 A0; ESC and BEL become "?", so the "[2J"
  // after them stays plain text.
  EXPECT_NE(env.written.find("Citt\xC3\xA0 ?[2J?"), std::string::npos) << env.written;
  EXPECT_EQ(env.written.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace zefora
