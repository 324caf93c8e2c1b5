/*
 * Tests MessageService and ProgramExit against a fake host. A temporary directory mapped as drive
 * C holds the message file, and fake message boxes record every box shown and hand back queued
 * answers. A counting environment records beeps and standard-error text, and the terminate hook
 * records the exit status instead of ending the process. Each fixture test writes MESSAGGI.XML
 * through Load, calls ShowMessage, and checks the boxes, the table, the beeps or the statuses. The
 * last two tests drive ProgramExit alone, one of them letting it end a real process.
 */
#include "env/messages.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "env/program_exit.h"
#include "env/test_message_boxes.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/message_boxes.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

using FakeBoxes = FakeMessageBoxes;

// Wraps the default environment but counts beeps and joins every standard-error text, so tests can
// check both without sound or console output.
class CountingEnv : public EnvWrapper {
 public:
  CountingEnv() : EnvWrapper(Env::Default()) {}
  void Beep() override { ++beeps; }
  void WriteError(const std::string& text) override { errors += text; }
  int beeps = 0;
  std::string errors;
};

class MessagesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so temp_ and env_ exist before drives_ uses them. The
  // service keeps the pointer to host_, so filling host_ in the body still reaches it.
  MessagesTest() : drives_(&env_, temp_.Sub("prefix")), service_(&host_, &exit_) {
    host_.env = &env_;
    host_.drives = &drives_;
    host_.boxes = &boxes_;
    EXPECT_TRUE(env_.CreateDir(temp_.Sub("c")).ok());
    EXPECT_TRUE(env_.CreateDir(temp_.Sub("c/PROC")).ok());
    // Maps C: onto the temporary directory, so the Windows path that Load passes resolves to
    // temp/c/PROC.
    EXPECT_TRUE(drives_.MapDrive('C', temp_.Sub("c")).ok());
    // Records the status instead of ending the process, so a fatal message can be checked and the
    // test goes on.
    exit_.set_terminate([this](int status) { exit_statuses_.push_back(status); });
  }

  // Writes the message file and loads it.
  void Load(const std::string& xml) {
    // An ASSERT here returns from Load only, so the service keeps whatever table it had before.
    ASSERT_TRUE(env_.WriteFileAtomic(temp_.Sub("c/PROC/MESSAGGI.XML"), xml).ok());
    service_.LoadMessages("C:\\PROC\\MESSAGGI.XML");
  }

  // Wraps the message elements in a UTF-8 declaration and a root element, with CRLF line ends.
  static std::string File(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Messaggi>\r\n" + body + "</Messaggi>\r\n";
  }

  // Needs at least one box shown, since back() on an empty vector is undefined.
  const FakeBoxes::Box& LastBox() const { return boxes_.shown.back(); }

  TempDir temp_;
  CountingEnv env_;
  DriveMap drives_;
  FakeBoxes boxes_;
  Host host_;
  ProgramExit exit_;
  MessageService service_;
  std::vector<int> exit_statuses_;
};

// With the table still empty, any number gets the fixed box in OK style and answers 0, and the
// program does not end.
TEST_F(MessagesTest, BeforeAnyLoadEveryMessageSaysFileNotOpened) {
  EXPECT_EQ(service_.ShowMessage(90045, "a.ini", "K", "V"), 0);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(LastBox().text, "File Messaggi non aperto");
  EXPECT_EQ(LastBox().style, kMbOk);
  EXPECT_TRUE(exit_statuses_.empty());
}

// The table is already empty when message 90028 is looked up. That is why the box shows the empty
// table's fixed text, not the text of a message that was not found.
TEST_F(MessagesTest, MissingFileShowsFileNotOpenedAndLeavesTableEmpty) {
  Load(File("<Messaggio Id=\"1\" Btns=\"0\">x</Messaggio>\r\n"));
  ASSERT_EQ(service_.MessageTable().size(), 1u);

  service_.LoadMessages("C:\\PROC\\MANCANTE.XML");
  EXPECT_TRUE(service_.MessageTable().empty());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(LastBox().text, "File Messaggi non aperto");

  // An unmapped drive goes the same way as a missing file: a second box with the same text.
  service_.LoadMessages("Q:\\NOT\\MAPPED.XML");
  EXPECT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(LastBox().text, "File Messaggi non aperto");
}

// The unknown number's fixed box ignores the styles in the file, uses OK alone, and does not beep.
TEST_F(MessagesTest, UnknownNumberIsNamedInTheBox) {
  Load(File("<Messaggio Id=\"113\" Btns=\"48\">File %1 errato</Messaggio>\r\n"));
  EXPECT_EQ(service_.ShowMessage(90001, "26"), 0);
  EXPECT_EQ(LastBox().text, "Id 90001 del messaggio non trovato");
  EXPECT_EQ(LastBox().style, kMbOk);
  EXPECT_EQ(env_.beeps, 0);
}

// Placeholders %1 to %5 are replaced in turn across the whole current text. In "%2/%1" with "A"
// and "b%1", %1 first gives "%2/A", and then %2 gives "b%1/A". "%10" loses only its "%1", and "%6"
// is never touched.
TEST_F(MessagesTest, PlaceholdersAreReplacedInOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    const char* shown;
  };
  const Case cases[] = {
      {"%1 e ancora %1", {"A"}, "A e ancora A"},
      {"%1/%2", {"x%2y", "B"}, "xBy/B"},  // an argument's later placeholder is filled too
      {"%2/%1", {"A", "b%1"}, "b%1/A"},   // an earlier one is not
      {"%5%4%3%2%1", {"1", "2", "3", "4", "5"}, "54321"},
      {"%1%", {"50"}, "50%"},
      {"%10", {"A"}, "A0"},
      {"%6 resta", {"A"}, "%6 resta"},
      {"senza argomenti %1.", {}, "senza argomenti ."},
  };
  std::string body;
  int id = 1;
  // Ids run 1, 2, … in case order, and the second loop counts them again the same way.
  for (const Case& c : cases) {
    body += "<Messaggio Id=\"" + std::to_string(id++) + "\" Btns=\"64\">" + c.text + "</Messaggio>\r\n";
  }
  Load(File(body));
  id = 1;
  for (const Case& c : cases) {
    std::vector<std::string> a = c.args;
    // Arguments a case leaves out become empty strings, which is how "%1" vanishes in the last
    // case.
    a.resize(5);
    EXPECT_EQ(service_.ShowMessage(id++, a[0], a[1], a[2], a[3], a[4]), kIdOk);
    EXPECT_EQ(LastBox().text, c.shown) << c.text;
    EXPECT_EQ(LastBox().style, 64);
  }
  // Every case here has style 64, and each such box beeps once, so the beeps equal the case count.
  EXPECT_EQ(env_.beeps, static_cast<int>(std::size(cases)));
}

TEST_F(MessagesTest, AnswerIsTheButtonPressed) {
  Load(File("<Messaggio Id=\"90034\" Btns=\"36\">Continuare?</Messaggio>\r\n"));
  // The fake hands out the queued answers in order, and ShowMessage passes each one straight back.
  boxes_.answers = {kIdNo, kIdYes};
  EXPECT_EQ(service_.ShowMessage(90034), kIdNo);
  EXPECT_EQ(service_.ShowMessage(90034), kIdYes);
  EXPECT_EQ(LastBox().style, 36);
}

// The requested style 48 replaces the file's 16. The program goes on, so the fatal check looks at
// the style the box is actually shown with.
TEST_F(MessagesTest, RequestedStyleOverridesTheFile) {
  Load(File("<Messaggio Id=\"7\" Btns=\"16\">x</Messaggio>\r\n"));
  service_.ShowMessage(7, "", "", "", "", "", 48);
  EXPECT_EQ(LastBox().style, 48);
  EXPECT_TRUE(exit_statuses_.empty());
}

// Style 17 holds the 16 bit but is not exactly 16, so only message 4 ends the program. It does so
// with status 3, after the cleanups run in the order they were added.
TEST_F(MessagesTest, OnlyStyleSixteenEndsTheProgram) {
  Load(File("<Messaggio Id=\"1\" Btns=\"17\">a</Messaggio>\r\n"
            "<Messaggio Id=\"2\" Btns=\"48\">b</Messaggio>\r\n"
            "<Messaggio Id=\"3\" Btns=\"0\">c</Messaggio>\r\n"
            "<Messaggio Id=\"4\" Btns=\"16\">fatale</Messaggio>\r\n"));
  std::vector<std::string> order;
  exit_.AddCleanup("areas", [&] { order.push_back("areas"); });
  exit_.AddCleanup("component", [&] { order.push_back("component"); });

  for (int id : {1, 2, 3}) service_.ShowMessage(id);
  EXPECT_TRUE(exit_statuses_.empty());
  EXPECT_FALSE(exit_.under_way());

  EXPECT_EQ(service_.ShowMessage(4), kIdOk);
  EXPECT_EQ(LastBox().text, "fatale");
  EXPECT_EQ(exit_statuses_, std::vector<int>{3});
  EXPECT_EQ(order, (std::vector<std::string>{"areas", "component"}));
}

// The cleanup shows the fatal message again while the end is under way. The box still appears, but
// ProgramExit's re-entry returns at once, so the cleanup runs once and one status is recorded.
TEST_F(MessagesTest, FatalMessageDuringTheEndDoesNotStartASecondEnd) {
  Load(File("<Messaggio Id=\"4\" Btns=\"16\">fatale %1</Messaggio>\r\n"));
  int cleanups = 0;
  exit_.AddCleanup("areas", [&] {
    ++cleanups;
    service_.ShowMessage(4, "durante la fine");
  });
  service_.ShowMessage(4, "primo");
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(exit_statuses_, std::vector<int>{3});
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[1].text, "fatale durante la fine");
}

// Elements are found at any depth. The parser turns CRLF inside the text into LF, and CDATA and
// the entity join into one text. The Id " 11 " is trimmed, text made only of spaces is kept, and
// other elements are skipped.
TEST_F(MessagesTest, ElementsAnywhereTextKeptWithItsWhitespace) {
  Load("<?xml version=\"1.0\"?>\r\n<Root>\r\n  <Gruppo>\r\n"
       "    <Messaggio Id=\"10\" Btns=\"64\">  Riga uno\r\nRiga due  </Messaggio>\r\n"
       "  </Gruppo>\r\n"
       "  <Messaggio Id=\" 11 \" Btns=\"64\"><![CDATA[a<b>]]> &amp; c</Messaggio>\r\n"
       "  <Altro Id=\"12\">ignorato</Altro>\r\n"
       "  <Messaggio Id=\"13\" Btns=\"64\">   </Messaggio>\r\n"
       "</Root>\r\n");
  const auto& table = service_.MessageTable();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("10").Msg, "  Riga uno\nRiga due  ");
  EXPECT_EQ(table.at("11").Msg, "a<b> & c");
  EXPECT_EQ(table.at("13").Msg, "   ");
  EXPECT_EQ(table.count("12"), 0u);
}

// The same numeric reading applies to both attributes. Spaces, a sign and an exponent are
// accepted, and halves go to the even number (2.5 gives 2, 3.5 gives 4). Text, the empty string
// and values beyond int32 give 0.
TEST_F(MessagesTest, NumbersAreReadAsNumericValues) {
  struct Case {
    const char* attribute;
    int32_t value;
  };
  const Case cases[] = {
      {"90045", 90045}, {" 7 ", 7}, {"+8", 8}, {"-3", -3}, {"16.0", 16},
      {"2.5", 2},       {"3.5", 4}, {"1e3", 1000}, {"abc", 0}, {"", 0}, {"99999999999", 0},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh document, so the node carries only that case's attributes.
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("Messaggio");
    node.append_attribute("Id").set_value(c.attribute);
    node.append_attribute("Btns").set_value(c.attribute);
    ClsMsg message;
    message.ReadMessage(node);
    EXPECT_EQ(message.Id, c.value) << c.attribute;
    EXPECT_EQ(message.Buttons, c.value) << c.attribute;
  }
}

// Each of the three ways of encoding the file must leave the same CP1252 bytes in the table.
TEST_F(MessagesTest, TextsComeBackAsCp1252) {
  // UTF-8 file.
  Load(File("<Messaggio Id=\"1\" Btns=\"0\">Perch\xC3\xA8 \xE2\x82\xAC</Messaggio>\r\n"));
  EXPECT_EQ(service_.MessageTable().at("1").Msg, "Perch\xE8 \x80");
  // File declared in the Windows code page.
  Load("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
       "<Messaggi><Messaggio Id=\"1\" Btns=\"0\">Perch\xE8 \x80</Messaggio></Messaggi>\r\n");
  EXPECT_EQ(service_.MessageTable().at("1").Msg, "Perch\xE8 \x80");
  // No declaration and not UTF-8: read as the Windows code page.
  Load("<Messaggi><Messaggio Id=\"1\" Btns=\"0\">citt\xE0</Messaggio></Messaggi>");
  EXPECT_EQ(service_.MessageTable().at("1").Msg, "citt\xE0");
}

TEST_F(MessagesTest, EveryLoadReplacesTheTable) {
  Load(File("<Messaggio Id=\"1\" Btns=\"0\">uno</Messaggio>\r\n"));
  Load(File("<Messaggio Id=\"2\" Btns=\"0\">due</Messaggio>\r\n"));
  EXPECT_EQ(service_.MessageTable().size(), 1u);
  EXPECT_EQ(service_.MessageTable().count("2"), 1u);
}

// A file that does not parse empties the table without a box and writes its name to standard
// error. Later numbers then get the empty table's fixed text.
TEST_F(MessagesTest, UnparsableFileLeavesTableEmptyAndSaysWhy) {
  Load(File("<Messaggio Id=\"1\" Btns=\"0\">uno</Messaggio>\r\n"));
  Load("<Messaggi><Messaggio Id=\"1\">rotto</Messaggi>");
  EXPECT_TRUE(service_.MessageTable().empty());
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_NE(env_.errors.find("MESSAGGI.XML"), std::string::npos);
  service_.ShowMessage(1);
  EXPECT_EQ(LastBox().text, "File Messaggi non aperto");
}

// A message that only informs is shown once for each cause; later ones
// are counted. Questions are always asked. A failed record operation's
// cause is its status and reason, whatever table and operation.
TEST_F(MessagesTest, AMessageOfTheSameCauseIsShownOnceAndCounted) {
  // Switched on before loading: the setting does not depend on the table.
  service_.set_once_per_cause(true);
  Load(File("<Messaggio Id=\"90016\" Btns=\"48\">Tabella %1 operazione %2 stato %3</Messaggio>\r\n"
            "<Messaggio Id=\"1001\" Btns=\"64\">Numeri esauriti: %1</Messaggio>\r\n"
            "<Messaggio Id=\"90034\" Btns=\"36\">Riprovare?</Messaggio>\r\n"));
  struct Call {
    int32_t number;
    std::string arg1, arg2, arg3;
    bool shown;
  };
  // For 90016, only the third argument (status and reason) makes the cause, so tables and
  // operations do not matter. Message 90034 has style 36 (not OK alone), so it is asked every
  // time. The fixed box for an unknown number is held back by its cause as well.
  const Call calls[] = {
      {90016, "1", "5", "2\r\nconnection lost", true},
      {90016, "4", "5", "2\r\nconnection lost", false},    // same cause, another table
      {90016, "26", "2", "2\r\nconnection lost", false},   // and another operation
      {90016, "1", "5", "85\r\nbusy", true},               // another cause
      {1001, "Percipienti", "", "", true},
      {1001, "Percipienti", "", "", false},
      {1001, "Sostituti", "", "", true},
      {90034, "", "", "", true},  // a question: asked every time
      {90034, "", "", "", true},
      {99999, "", "", "", true},  // not in the file: its fixed box, once
      {99999, "", "", "", false},
  };
  for (const Call& c : calls) {
    size_t before = boxes_.shown.size();
    int16_t answer = service_.ShowMessage(c.number, c.arg1, c.arg2, c.arg3);
    EXPECT_EQ(boxes_.shown.size() - before, c.shown ? 1u : 0u) << c.number << " " << c.arg1;
    // A held-back message answers OK. The repeated unknown number's answer is left unchecked.
    if (!c.shown && c.number != 99999) {
      EXPECT_EQ(answer, kIdOk);
    }
  }
  // Lists only the causes held back at least once, in the order they were first shown. first_line
  // stops at the line break of "2\r\nconnection lost", and times counts only the held repeats: 2
  // for the first 90016 cause. Causes shown once, such as "Sostituti", are absent.
  std::vector<MessageService::HeldBack> held = service_.held_back();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].first_line, "Tabella 1 operazione 5 stato 2");
  EXPECT_EQ(held[0].times, 2u);
  EXPECT_EQ(held[1].first_line, "Numeri esauriti: Percipienti");
  EXPECT_EQ(held[1].times, 1u);
  EXPECT_EQ(held[2].first_line, "Id 99999 del messaggio non trovato");

  // Off (the service's default), every message is shown.
  service_.set_once_per_cause(false);
  // Switched off again, the causes already seen are no longer consulted: both repeats appear.
  size_t before = boxes_.shown.size();
  service_.ShowMessage(1001, "Percipienti");
  service_.ShowMessage(1001, "Percipienti");
  EXPECT_EQ(boxes_.shown.size() - before, 2u);
}

// Cleanups run in the order added. A throwing step does not stop the rest, and a null step is
// skipped. Both the call from inside a step and the second call from outside return at once, so
// terminate gets kFatalExitStatus just once.
TEST(ProgramExitTest, RunsStepsOnceIgnoringFailures) {
  ProgramExit exit;
  std::vector<int> statuses;
  std::vector<std::string> order;
  exit.set_terminate([&](int status) { statuses.push_back(status); });
  exit.AddCleanup("one", [&] { order.push_back("one"); });
  exit.AddCleanup("throws", [&] {
    order.push_back("throws");
    throw std::runtime_error("ignored");
  });
  exit.AddCleanup("empty", nullptr);
  exit.AddCleanup("three", [&] {
    order.push_back("three");
    exit.ExitProgram();  // re-entry returns at once
  });

  exit.ExitProgram();
  exit.ExitProgram();
  EXPECT_TRUE(exit.under_way());
  EXPECT_EQ(order, (std::vector<std::string>{"one", "throws", "three"}));
  EXPECT_EQ(statuses, std::vector<int>{ProgramExit::kFatalExitStatus});
}

TEST(ProgramExitDeathTest, EndsTheProcessWithStatusThree) {
  // With no terminate hook set, ExitProgram really ends the process, with code 3.
  ProgramExit exit;
  EXPECT_EXIT(exit.ExitProgram(), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace zefora
