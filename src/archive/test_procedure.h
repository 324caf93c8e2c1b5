// TestProcedure: for tests only. A throw-away procedure folder on drive C of
// a temporary prefix, with the host services a catalogue load needs: fake
// message boxes that record what is shown, a message service, and an
// orderly end whose process exit is only recorded.
//
// The folder is C:\PROC. Tests write the procedure's files into it with
// Write (catalogue XML built with the small helpers below, binary vector
// tables with VetRecord / IliFile) and load them from "\PROC" on "C:".
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env/messages.h"
#include "env/program_exit.h"
#include "env/test_message_boxes.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/test_temp_dir.h"

namespace zefora {

class TestProcedure {
 public:
  static constexpr const char* kProcFolder = "\\PROC";
  static constexpr const char* kDrive = "C:";

  TestProcedure() : drives_(Env::Default(), temp_.Sub("prefix")), messages_(&host_, &exit_) {
    host_.env = Env::Default();
    host_.drives = &drives_;
    host_.boxes = &boxes_;
    EXPECT_TRUE(host_.env->CreateDir(temp_.Sub("c")).ok());
    EXPECT_TRUE(host_.env->CreateDir(temp_.Sub("c/PROC")).ok());
    EXPECT_TRUE(drives_.MapDrive('C', temp_.Sub("c")).ok());
    exit_.set_terminate([this](int status) { exit_statuses_.push_back(status); });
    Write("MESSAGGI.XML", kMessages);
  }

  // Writes a file of the procedure folder (bytes as given; written
  // directly, without the atomic replace, to keep the tests quick).
  void Write(const std::string& name, const std::string& contents) {
    std::ofstream out(temp_.Sub("c/PROC/" + name), std::ios::binary | std::ios::trunc);
    out << contents;
    EXPECT_TRUE(out.good()) << name;
  }
  void Remove(const std::string& name) { host_.env->RemoveFile(temp_.Sub("c/PROC/" + name)); }

  // Messages shown since the last call, as "text" of each box.
  std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.shown) texts.push_back(box.text);
    boxes_.shown.clear();
    return texts;
  }
  const std::vector<FakeMessageBoxes::Box>& boxes() const { return boxes_.shown; }
  // True when the program was ended (ExitProgram ran to its end).
  bool ended() const { return !exit_statuses_.empty(); }

  Host* host() { return &host_; }
  MessageService* messages() { return &messages_; }
  ProgramExit* program_exit() { return &exit_; }

  // Loads MESSAGGI.XML now (the catalogue load does it as its last step).
  void LoadMessages() { messages_.LoadMessages("C:\\PROC\\MESSAGGI.XML"); }

  // ---- catalogue XML ----

  // <ROOT>body</ROOT> with an XML declaration.
  static std::string Document(const std::string& root, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n" + body + "</" + root + ">\r\n";
  }
  // A FILE of the FIL file with every attribute; `extra` overrides by name.
  static std::string FilFile(const std::string& id, int reclen, const std::string& name,
                             const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> a = {
        {"ID", id},           {"DB", "1"},      {"NAME", name},  {"COMP", "n"},     {"VAR", "n"},
        {"KEY", "1"},         {"PAGE", "4096"}, {"RECLEN", std::to_string(reclen)}, {"FIXLEN", "0"},
        {"PATH", "ARC"},      {"OPEN", "0"},    {"ACTV", "65"},  {"MINV", "66"},    {"CHKV", "s"},
        {"YEAR_DB", "2023"},  {"PREFIX_TAB", "CU"}};
    for (const auto& [k, v] : extra) a[k] = v;
    return Element("FILE", a, "");
  }
  // A segment of a key in the IND file.
  static std::string Seg(const std::string& id, int pos, int len, int attr = 0, int type = 0) {
    return Element("SEG",
                   {{"ID", id},
                    {"POS", std::to_string(pos)},
                    {"LEN", std::to_string(len)},
                    {"ATTR", std::to_string(attr)},
                    {"TYPE", std::to_string(type)}},
                   "");
  }
  static std::string Key(const std::string& id, const std::string& segs) {
    return "<KEY ID=\"" + id + "\">" + segs + "</KEY>\r\n";
  }
  static std::string IndFile(const std::string& id, const std::string& keys) {
    return "<FILE ID=\"" + id + "\">\r\n" + keys + "</FILE>\r\n";
  }
  // A TAB of the TAB file; `extra` overrides or adds attributes.
  static std::string Tab(int id, int file, int len, const std::string& def = "0", int padre = 0,
                         const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> a = {{"ID", std::to_string(id)},     {"FILE", std::to_string(file)},
                                            {"DB", "1"},                    {"PADRE", std::to_string(padre)},
                                            {"LEN", std::to_string(len)},   {"DEF", def},
                                            {"MAXMOV", "0"},                {"TXT", "N"},
                                            {"T_MEMO", "0"},                {"SKIPCMBVALUE", "N"}};
    for (const auto& [k, v] : extra) a[k] = v;
    return Element("TAB", a, "");
  }
  static std::string Combo(const std::string& ilin, const std::string& ip, int type, const std::string& values,
                           const std::string& disable = "0") {
    return Element("Combo",
                   {{"Ilin", ilin},
                    {"Ip", ip},
                    {"FieldName", "CAMPO" + ip},
                    {"DescrField", "Campo " + ip},
                    {"DescrTable", "Tabella " + ilin},
                    {"FieldType", std::to_string(type)},
                    {"DisableCheck", disable},
                    {"Values", values}},
                   "");
  }
  static std::string Element(const std::string& name, const std::map<std::string, std::string>& attributes,
                             const std::string& body) {
    std::string out = "<" + name;
    for (const auto& [k, v] : attributes) out += " " + k + "=\"" + v + "\"";
    return out + (body.empty() ? "/>\r\n" : ">" + body + "</" + name + ">\r\n");
  }

  // ---- vector tables ----

  // One 8-byte field record.
  static std::string VetRecord(int number, int type, int length, int decimals, int iprg) {
    std::string r(8, '\0');
    r[1] = static_cast<char>(number & 0xFF);
    r[2] = static_cast<char>((number >> 8) & 0xFF);
    r[3] = static_cast<char>(type);
    r[4] = static_cast<char>(length);
    r[5] = static_cast<char>(decimals);
    r[6] = static_cast<char>(iprg & 0xFF);
    r[7] = static_cast<char>((iprg >> 8) & 0xFF);
    return r;
  }
  // An ILI file: entries by table number (first record, field count).
  static std::string IliFile(const std::map<int, std::pair<int32_t, int32_t>>& entries) {
    std::string out(8 * 999, '\0');
    for (const auto& [table, entry] : entries) {
      size_t at = 8 * static_cast<size_t>(table - 1);
      for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<char>((entry.first >> (8 * i)) & 0xFF);
        out[at + 4 + i] = static_cast<char>((entry.second >> (8 * i)) & 0xFF);
      }
    }
    return out;
  }

 private:
  // Every message the archive layer raises, with its arguments visible.
  static constexpr const char* kMessages =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Messaggi>\r\n"
      "<Messaggio Id=\"90004\" Btns=\"48\">90004 %1</Messaggio>\r\n"
      "<Messaggio Id=\"90042\" Btns=\"48\">90042 %1 %2</Messaggio>\r\n"
      "</Messaggi>\r\n";

  TempDir temp_;
  DriveMap drives_;
  FakeMessageBoxes boxes_;
  Host host_;
  ProgramExit exit_;
  MessageService messages_;
  std::vector<int> exit_statuses_;
};

}  // namespace zefora
