#include "run/progress_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/cp1252.h"

namespace zefora {
namespace {

constexpr const char* kClearToEnd = "\x1b[K";
constexpr size_t kFileColumn = 8;  // "PERC-ANA"
constexpr size_t kMinBar = 10;

// The text as the terminal may show it: control characters (which could
// move the cursor or change the terminal's state) read as "?".
std::string Printable(std::string text) {
  for (char& c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return text;
}

std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void ProgressWindow::LoadFormElabora(const std::string& /*sCaption*/, bool /*bCmdAnnulla*/,
                                     const std::string& /*sPath*/) {
  closed_ = false;
  on_terminal_ = env_->ErrorIsTerminal();
  line_drawn_ = false;
  last_draw_ms_ = 0;
  text_.clear();
  file_name_.clear();
  total_bytes_ = bytes_read_ = records_ = 0;
}

void ProgressWindow::DisplayFormElabora(const std::string& sValue) {
  if (closed_) return;
  text_ = sValue.substr(0, std::min(sValue.size(), kShownCharacters));
  Redraw(!line_drawn_);
}

void ProgressWindow::UnloadFormElabora() {
  ClearLine();
  closed_ = true;
}

void ProgressWindow::StartFile(const std::string& name, uint64_t total_bytes) {
  file_name_ = name;
  total_bytes_ = total_bytes;
  bytes_read_ = 0;
  records_ = 0;
  file_start_ms_ = env_->TickCountMs();
}

void ProgressWindow::SetPosition(uint64_t bytes_read, uint64_t records) {
  bytes_read_ = bytes_read;
  records_ = records;
}

void ProgressWindow::ClearLine() {
  if (!line_drawn_) return;
  env_->WriteError(std::string("\r") + kClearToEnd);
  line_drawn_ = false;
}

size_t ProgressWindow::Columns() const {
  std::optional<std::string> columns = env_->GetEnvVar("COLUMNS");
  if (columns) {
    int n = std::atoi(columns->c_str());
    if (n >= 40 && n <= 1000) return static_cast<size_t>(n);
  }
  return 80;
}

std::string ProgressWindow::FormatLine(uint64_t now_ms) const {
  std::string line = PadRight(Cp1252ToUtf8(Printable(text_)), kShownCharacters);
  if (file_name_.empty()) return line;

  unsigned percent = 0;
  if (total_bytes_ > 0) percent = static_cast<unsigned>(std::min<uint64_t>(100, bytes_read_ * 100 / total_bytes_));
  uint64_t elapsed = now_ms > file_start_ms_ ? now_ms - file_start_ms_ : 0;
  uint64_t rate = elapsed > 0 ? records_ * 1000 / elapsed : 0;
  char tail[64];
  std::snprintf(tail, sizeof tail, " %3u%% %5llu rec/s", percent, static_cast<unsigned long long>(rate));

  // text, file, bar and tail in the terminal's width less one column, so
  // that the cursor never wraps.
  size_t fixed = kShownCharacters + 1 + kFileColumn + 2 + 1 + std::string(tail).size();
  size_t width = Columns() - 1;
  size_t bar = width >= fixed + kMinBar ? width - fixed : kMinBar;
  size_t filled = total_bytes_ > 0 ? static_cast<size_t>(bytes_read_ * bar / std::max<uint64_t>(total_bytes_, 1)) : 0;
  filled = std::min(filled, bar);

  line += ' ';
  line += PadRight(file_name_, kFileColumn);
  line += " [";
  line += std::string(filled, '#');
  line += std::string(bar - filled, '.');
  line += ']';
  line += tail;
  return line;
}

void ProgressWindow::Redraw(bool force) {
  if (!on_terminal_ || closed_) return;
  uint64_t now = env_->TickCountMs();
  if (!force && now - last_draw_ms_ < kRedrawMs) return;
  last_draw_ms_ = now;
  env_->WriteError("\r" + FormatLine(now) + kClearToEnd);
  line_drawn_ = true;
}

}  // namespace zefora
