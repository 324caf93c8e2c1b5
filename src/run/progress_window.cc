#include "run/progress_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/cp1252.h"
#include "platform/signals.h"

namespace zefora {
namespace {

constexpr const char* kClearToEnd = "\x1b[K";
constexpr size_t kFileColumn = 8;  // "PERC-ANA"
constexpr size_t kMinBar = 10;
// Least room for the record's text before the line is simply cut.
constexpr size_t kMinText = 10;
// Terminal widths: taken when the terminal does not say, and the bounds of
// what is believed.
constexpr size_t kDefaultColumns = 80;
constexpr size_t kMinColumns = 20;
constexpr size_t kMaxColumns = 1000;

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
  columns_ = Columns();
  if (on_terminal_) InstallResizeSignal();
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
  size_t columns = terminal_columns_ ? terminal_columns_() : 0;
  if (columns == 0) {
    std::optional<std::string> text = env_->GetEnvVar("COLUMNS");
    if (text) columns = static_cast<size_t>(std::max(0, std::atoi(text->c_str())));
  }
  if (columns == 0 || columns > kMaxColumns) columns = kDefaultColumns;
  return std::max(columns, kMinColumns);
}

std::string ProgressWindow::FormatLine(uint64_t now_ms) const {
  // Built in CP1252, one byte a column, and converted at the end.
  const size_t width = columns_ - 1;  // so that the cursor never wraps
  std::string text = PadRight(Printable(text_), kShownCharacters);
  if (file_name_.empty()) return Cp1252ToUtf8(text.substr(0, std::min(text.size(), width)));

  unsigned percent = 0;
  if (total_bytes_ > 0) percent = static_cast<unsigned>(std::min<uint64_t>(100, bytes_read_ * 100 / total_bytes_));
  uint64_t elapsed = now_ms > file_start_ms_ ? now_ms - file_start_ms_ : 0;
  uint64_t rate = elapsed > 0 ? records_ * 1000 / elapsed : 0;
  char tail_text[64];
  std::snprintf(tail_text, sizeof tail_text, " %3u%% %5llu rec/s", percent, static_cast<unsigned long long>(rate));
  const std::string file = " " + PadRight(file_name_, kFileColumn);
  const std::string tail = tail_text;

  // Wide: text, file, bar and tail. Narrower: the bar goes first, then the
  // text is shortened, and last the line is cut at the width.
  std::string line;
  const size_t fixed = text.size() + file.size() + 3 + tail.size();  // " [" and "]"
  if (width >= fixed + kMinBar) {
    size_t bar = width - fixed;
    size_t filled = total_bytes_ > 0 ? static_cast<size_t>(bytes_read_ * bar / std::max<uint64_t>(total_bytes_, 1)) : 0;
    filled = std::min(filled, bar);
    line = text + file + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + tail;
  } else {
    const size_t rest = file.size() + tail.size();
    if (width > rest + kMinText) text.resize(std::min(text.size(), width - rest));
    line = text + file + tail;
  }
  if (line.size() > width) line.resize(width);
  return Cp1252ToUtf8(line);
}

void ProgressWindow::Redraw(bool force) {
  if (!on_terminal_ || closed_) return;
  if (TakeTerminalResized()) {
    columns_ = Columns();
    force = true;
  }
  uint64_t now = env_->TickCountMs();
  if (!force && now - last_draw_ms_ < kRedrawMs) return;
  last_draw_ms_ = now;
  env_->WriteError("\r" + FormatLine(now) + kClearToEnd);
  line_drawn_ = true;
}

}  // namespace zefora
