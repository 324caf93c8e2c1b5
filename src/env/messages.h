// The message service: numbered messages from the procedure's MESSAGGI.XML.
//
// LoadMessages reads the file into the message table (replacing it whole);
// ShowMessage looks a number up, fills in %1..%5 and shows the text in a
// modal box with the style of the file. A message whose style is exactly 16
// (error icon, OK only) ends the program through ProgramExit afterwards.
// The service never fails towards its caller: an empty table shows
// "File Messaggi non aperto", an unknown number "Id <n> del messaggio non
// trovato", and both answer 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "env/program_exit.h"
#include "platform/host.h"

namespace pugi {
class xml_node;
}

namespace zefora {

// One message of the file.
class ClsMsg {
 public:
  int32_t Buttons = 0;  // style, from "Btns"
  int32_t Id = 0;       // number, from "Id"
  std::string Msg;      // text (CP1252), from the element text

  // Fills the three properties from a "Messaggio" element.
  void ReadMessage(const pugi::xml_node& objMessaggio);
};

class MessageService {
 public:
  MessageService(Host* host, ProgramExit* program_exit);

  // Builds the message table from the file at `windows_path` (replacing it
  // whole): every "Messaggio" element wherever it stands, its text kept with
  // its whitespace. The file is UTF-8 (or UTF-16 with a byte-order mark), or
  // CP1252 when it declares a Western single-byte encoding or is not valid
  // UTF-8. A missing file shows message 90028; a file that does not parse
  // leaves the table empty and says so on standard error.
  void LoadMessages(const std::string& windows_path);

  // Shows message `number` with its arguments; `style` 0 takes the file's.
  // Answers the button pressed, or 0 when no message of the table was shown.
  int16_t ShowMessage(int32_t number, const std::string& arg1 = "", const std::string& arg2 = "",
                      const std::string& arg3 = "", const std::string& arg4 = "",
                      const std::string& arg5 = "", int32_t style = 0);

  // The messages keyed by their number written in decimal.
  const std::map<std::string, ClsMsg>& MessageTable() const { return table_; }

  // When switched on (the import run does), a message that only informs
  // (an OK button alone, not the fatal style) is shown once per cause: a
  // later one of the same cause is counted instead of shown, and answers OK. The cause is the number and the
  // arguments; for a failed record operation (90016) the number and the
  // status with the record manager's text, whatever table and operation.
  // Messages held back: the first line of the one shown, and how many more.
  struct HeldBack {
    std::string first_line;  // CP1252
    uint64_t times = 0;
  };
  std::vector<HeldBack> held_back() const;
  void set_once_per_cause(bool on) { once_per_cause_ = on; }
  // While it answers true, a message that only informs, or an error that
  // would end the program, is neither shown nor counted, and answers OK
  // (the program goes on): it comes from work that will be done again (the
  // import's group whose write sent ahead was refused), which says again
  // what still holds, and ends the program then if it must. Unset: every
  // message counts.
  std::function<bool()> WorkToBeDoneAgain;

 private:
  // True when a message of `cause` was shown before; counts it.
  bool HoldBack(const std::string& cause, const std::string& text);

  Host* host_;
  ProgramExit* program_exit_;
  std::map<std::string, ClsMsg> table_;
  struct Cause {
    std::string first_line;
    uint64_t repeats = 0;
    size_t order = 0;
  };
  std::map<std::string, Cause> shown_;
  bool once_per_cause_ = false;
};

}  // namespace zefora
