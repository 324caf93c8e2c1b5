// For tests only: a run's SQL access on a temporary drive C, with the SQL
// messages of the message file showing their number and arguments
// ("95193:arg1|arg2|arg3|arg4") in recorded boxes, and user management's
// program objects pointing at C:\NARO-STD\2023 (so ServerConfig.ini is
// C:\NARO-STD\ServerConfig.ini).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/cls_accesso_ado.h"
#include "env/messages.h"
#include "env/program_exit.h"
#include "env/test_message_boxes.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {

class SqlAccessFixture : public ::testing::Test {
 protected:
  SqlAccessFixture() : drives_(Env::Default(), temp_.Sub("prefix")), messages_(&host_, &exit_) {
    host_.env = Env::Default();
    host_.drives = &drives_;
    host_.boxes = &boxes_;
    exit_.set_terminate([](int) {});
    EXPECT_TRUE(host_.env->CreateDir(temp_.Sub("c")).ok());
    EXPECT_TRUE(host_.env->CreateDir(temp_.Sub("c/NARO-STD")).ok());
    EXPECT_TRUE(drives_.MapDrive('C', temp_.Sub("c")).ok());

    std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Messaggi>\r\n";
    for (const char* number : {"95129", "95193", "95197", "95199", "95201", "95202"}) {
      xml += std::string("<Messaggio Id=\"") + number + "\" Btns=\"48\">" + number + ":%1|%2|%3|%4</Messaggio>\r\n";
    }
    xml += "</Messaggi>\r\n";
    EXPECT_TRUE(host_.env->WriteFileAtomic(temp_.Sub("c/MESSAGGI.XML"), xml).ok());
    messages_.LoadMessages("C:\\MESSAGGI.XML");

    context_.host = &host_;
    context_.messages = &messages_;
    context_.GetProgram = [](int32_t key, int32_t) {
      UmProgram p;
      p.name = "Tabelle " + std::to_string(key);
      p.ArchiveDrive = "C:";
      p.CompletePath = "\\NARO-STD\\2023";
      return p;
    };
  }

  void WriteServerConfig(const std::string& text) {
    ASSERT_TRUE(host_.env->WriteFileAtomic(temp_.Sub("c/NARO-STD/ServerConfig.ini"), text).ok());
  }

  // The texts of the boxes shown so far.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const FakeMessageBoxes::Box& box : boxes_.shown) texts.push_back(box.text);
    return texts;
  }

  TempDir temp_;
  DriveMap drives_;
  FakeMessageBoxes boxes_;
  Host host_;
  ProgramExit exit_;
  MessageService messages_;
  SqlAccessContext context_;
};

}  // namespace zefora
