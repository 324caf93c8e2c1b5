// FakeMessageBoxes: for tests only. Records every box and answers from a
// script (OK once the script is used up).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/message_boxes.h"

namespace zefora {

class FakeMessageBoxes : public MessageBoxes {
 public:
  struct Box {
    std::string text;
    std::string title;
    int style;
  };

  int Show(const std::string& text, const std::string& title, int style) override {
    shown.push_back(Box{text, title, style});
    if (answers.empty()) return kIdOk;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<Box> shown;
  std::deque<int> answers;
};

}  // namespace zefora
