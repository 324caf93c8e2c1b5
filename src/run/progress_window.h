// FrmElab: the progress display of the import, on the console.
//
// The run loads it once ("Import da file Ascii"), gives it a text for every
// input record ("Passaggio dati Sostituto: " and the record's key) and
// unloads it at the end. Only the first 40 characters of a text are shown.
//
// On a terminal (standard error) it keeps one line up to date: the text,
// the input file, a bar by the bytes of the file read so far and the records
// per second, in the terminal's width (asked of the terminal, and again
// after SIGWINCH; COLUMNS or 80 when it does not say). In a narrow terminal
// the bar is left out, then the text shortened, so the line never wraps. The line is redrawn at most every 100 ms, so that a fast
// import does not spend its time writing to the terminal, and cleared when
// the window is unloaded or a message box is about to be shown. On a pipe or
// a file it writes nothing. No cancel key is offered: the console has no
// window to close, and a stop request (Ctrl-C) ends the run in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/env.h"
#include "platform/terminal_size.h"

namespace zefora {

class ProgressWindow {
 public:
  // Characters of a text that are shown.
  static constexpr size_t kShownCharacters = 40;
  // Least time between two redraws of the line.
  static constexpr uint64_t kRedrawMs = 100;

  explicit ProgressWindow(Env* env) : env_(env) {}

  // Where the terminal's width comes from (tests); TerminalColumns by default.
  void set_terminal_columns(std::function<size_t()> source) { terminal_columns_ = std::move(source); }

  // Prepares the display without showing anything. `sCaption` is the
  // window's title, not shown on the console; `bCmdAnnulla` and `sPath`
  // (the animation's folder) have no console counterpart.
  void LoadFormElabora(const std::string& sCaption, bool bCmdAnnulla, const std::string& sPath);
  // Shows the first 40 characters of `sValue` (CP1252); nothing once the
  // display is unloaded.
  void DisplayFormElabora(const std::string& sValue);
  // Clears the line and ends the display.
  void UnloadFormElabora();
  // True once the display has been unloaded (or never loaded).
  bool AnnullaFormElabora() const { return closed_; }

  // The console's additions: the file being read, with its size in bytes,
  // and how far it has been read.
  void StartFile(const std::string& name, uint64_t total_bytes);
  void SetPosition(uint64_t bytes_read, uint64_t records);

  // Clears the line (before a message box or other output); the next
  // display draws it again.
  void ClearLine();

  // The line as it would be drawn now, without terminal controls (tests):
  // at most the terminal's width less one column.
  std::string FormatLine(uint64_t now_ms) const;

  const std::string& shown_text() const { return text_; }
  bool on_terminal() const { return on_terminal_; }

 private:
  void Redraw(bool force);
  size_t Columns() const;

  Env* env_;
  std::function<size_t()> terminal_columns_ = &TerminalColumns;
  bool closed_ = true;
  bool on_terminal_ = false;
  bool line_drawn_ = false;
  uint64_t last_draw_ms_ = 0;
  std::string text_;  // the shown text, CP1252, at most 40 characters
  std::string file_name_;
  uint64_t total_bytes_ = 0;
  uint64_t bytes_read_ = 0;
  uint64_t records_ = 0;
  uint64_t file_start_ms_ = 0;
  size_t columns_ = 80;  // the terminal's width, read at load and after SIGWINCH
};

}  // namespace zefora
