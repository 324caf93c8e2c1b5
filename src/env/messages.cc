#include "env/messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include <pugixml.hpp>

#include "platform/cp1252.h"
#include "platform/xml_bytes.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/message_boxes.h"

namespace zefora {

namespace {

// Title of every box of the message service.
constexpr const char kBoxTitle[] = "ZEFORA";
constexpr const char kNoMessageFile[] = "File Messaggi non aperto";
constexpr int32_t kMessageFileMissing = 90028;
// A failed record operation: "%3" holds the status and the record
// manager's text, the cause; "%1" and "%2" the table and operation.
constexpr int32_t kRecordOperationFailed = 90016;
// The button-set bits of a style.
constexpr int32_t kButtonSetMask = 0xF;

// The element's text as a DOM "text" property gives it: every text and
// CDATA node below it, in document order.
void AppendText(const pugi::xml_node& node, std::string* out) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out->append(child.value());
    } else if (child.type() == pugi::node_element) {
      AppendText(child, out);
    }
  }
}

// The attribute's numeric value converted to a 32-bit integer (nearest,
// halves to even). A missing, non-numeric or out-of-range value gives 0.
int32_t AttributeAsInt32(const pugi::xml_node& node, const char* name) {
  std::string_view text = node.attribute(name).value();
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return 0;
  size_t last = text.find_last_not_of(" \t\r\n");
  text = text.substr(first, last - first + 1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  double rounded = std::nearbyint(value);
  if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return 0;
  }
  return static_cast<int32_t>(rounded);
}

// Replaces every occurrence of `from` in *text by `to`, left to right,
// without looking again at what was put in.
void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text->find(from, pos)) != std::string::npos) {
    text->replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

void ClsMsg::ReadMessage(const pugi::xml_node& objMessaggio) {
  Id = AttributeAsInt32(objMessaggio, "Id");
  Buttons = AttributeAsInt32(objMessaggio, "Btns");
  std::string utf8;
  AppendText(objMessaggio, &utf8);
  Msg.clear();
  Utf8ToCp1252(utf8, &Msg);  // characters without a CP1252 form become '?'
}

MessageService::MessageService(Host* host, ProgramExit* program_exit)
    : host_(host), program_exit_(program_exit) {}

void MessageService::LoadMessages(const std::string& windows_path) {
  table_.clear();

  std::string host_path;
  FileInfo info;
  bool exists = host_->drives != nullptr && host_->env != nullptr &&
                host_->drives->ToHostPath(windows_path, &host_path).ok() &&
                host_->env->GetFileInfo(host_path, &info).ok();
  if (!exists) {
    ShowMessage(kMessageFileMissing, windows_path);
    return;
  }

  std::string data;
  Status read = host_->env->ReadFile(host_path, &data);
  if (!read.ok()) {
    host_->env->WriteError("message file " + host_path + ": " + read.ToString() + "\n");
    return;
  }
  pugi::xml_encoding encoding = XmlBytesToUtf8(&data) ? pugi::encoding_utf8 : pugi::encoding_auto;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata, encoding);
  if (!parsed) {
    // The table stays empty; every message then shows the fixed text. Say
    // why once, naming the file, so that the cause can be found.
    host_->env->WriteError("message file " + host_path + " is not readable XML (" +
                           parsed.description() + " at byte " + std::to_string(parsed.offset) +
                           ")\n");
    return;
  }
  for (pugi::xpath_node found : doc.select_nodes("//Messaggio")) {
    ClsMsg message;
    message.ReadMessage(found.node());
    // The file holds each number once; should one repeat, the first stays.
    table_.emplace(std::to_string(message.Id), std::move(message));
  }
}

int16_t MessageService::ShowMessage(int32_t number, const std::string& arg1, const std::string& arg2,
                                    const std::string& arg3, const std::string& arg4,
                                    const std::string& arg5, int32_t style) {
  MessageBoxes* boxes = host_->boxes;
  if (boxes == nullptr) return 0;
  std::string cause = std::to_string(number);
  if (number == kRecordOperationFailed) {
    cause += "|" + arg3;
  } else {
    for (const std::string* a : {&arg1, &arg2, &arg3, &arg4, &arg5}) cause += "|" + *a;
  }
  if (table_.empty()) {
    if (!HoldBack(cause, kNoMessageFile)) boxes->Show(kNoMessageFile, kBoxTitle, kMbOk);
    return 0;
  }
  auto found = table_.find(std::to_string(number));
  if (found == table_.end()) {
    std::string text = "Id " + std::to_string(number) + " del messaggio non trovato";
    if (!HoldBack(cause, text)) boxes->Show(text, kBoxTitle, kMbOk);
    return 0;
  }

  const ClsMsg& message = found->second;
  std::string text = message.Msg;
  const std::string* args[] = {&arg1, &arg2, &arg3, &arg4, &arg5};
  for (int i = 0; i < 5; ++i) {
    ReplaceAll(&text, "%" + std::to_string(i + 1), *args[i]);
  }

  int32_t box_style = style != 0 ? style : message.Buttons;
  const bool informs = (box_style & kButtonSetMask) == kMbOk && box_style != kMbIconError;
  if ((informs || box_style == kMbIconError) && WorkToBeDoneAgain && WorkToBeDoneAgain()) return kIdOk;
  if (informs && HoldBack(cause, text)) return kIdOk;
  if (host_->env != nullptr) host_->env->Beep();
  int answer = boxes->Show(text, kBoxTitle, box_style);

  if (box_style == kMbIconError && program_exit_ != nullptr) program_exit_->ExitProgram();
  return static_cast<int16_t>(answer);
}

bool MessageService::HoldBack(const std::string& cause, const std::string& text) {
  if (!once_per_cause_) return false;
  auto [it, first] = shown_.try_emplace(cause);
  if (first) {
    it->second.first_line = text.substr(0, text.find_first_of("\r\n"));
    it->second.order = shown_.size();
    return false;
  }
  ++it->second.repeats;
  return true;
}

std::vector<MessageService::HeldBack> MessageService::held_back() const {
  std::vector<std::pair<size_t, HeldBack>> ordered;
  for (const auto& [cause, c] : shown_) {
    if (c.repeats > 0) ordered.push_back({c.order, HeldBack{c.first_line, c.repeats}});
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HeldBack> out;
  for (auto& [order, h] : ordered) out.push_back(std::move(h));
  return out;
}

}  // namespace zefora
