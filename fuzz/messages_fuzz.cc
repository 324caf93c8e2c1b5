// Fuzz target: the message file MESSAGGI.XML. The input is loaded as the
// file; then every message read is shown with arguments, and numbers that
// are not in the file are asked for too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env/messages.h"
#include "fuzz_support.h"

using namespace zefora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzProcedure procedure;
  fuzz::FuzzProcedure* proc = &procedure;
  proc->Write("MESSAGGI.XML", std::string_view(reinterpret_cast<const char*>(data), size));

  fuzz::RecordedExit ending;
  MessageService messages(proc->host(), &ending.exit);
  messages.LoadMessages(fuzz::FuzzProcedure::WindowsPath("MESSAGGI.XML"));
  std::vector<int32_t> numbers;
  for (const auto& [key, message] : messages.MessageTable()) numbers.push_back(message.Id);
  numbers.push_back(-1);
  numbers.push_back(90028);
  for (int32_t number : numbers) {
    if (ending.ended) break;  // a message of style 16 ends the program
    messages.ShowMessage(number, "%1", "%2%3", std::string(300, 'x'), "", "\xe8");
  }
  return 0;
}
