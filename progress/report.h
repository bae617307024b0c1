// How the core tells the user what is happening. The window fills these with the progress
// page and Qt dialogs, zentorctl with a terminal line, tests with recorders. The core
// never prints and never opens a dialog itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The progress operations.
class ProgressOps {
 public:
  virtual ~ProgressOps() = default;
  // A text on the message line for durationMs; with wait, sleeps as long before returning.
  virtual void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) = 0;
  // range 0 hides the bar.
  virtual void SetProgress(std::int64_t range, std::int64_t position) = 0;
  // During a long transfer, once per block: repaint and answer the desktop without taking
  // user input. Nothing to do outside a window.
  virtual void KeepResponsive() {}
};

// The prompt seam: message boxes, tones and file choices.
class Prompts {
 public:
  virtual ~Prompts() = default;
  enum class Icon { None, Information, Exclamation, Error };
  // A modal box with one OK button and the caption "Zentor".
  virtual void MessageBox(const std::u16string& text, Icon icon = Icon::None) = 0;
  // A yes/no question; true for yes.
  virtual bool AskYesNo(const std::u16string& text) = 0;
  // A tone of freqHz for ms milliseconds, blocking as long.
  virtual void Beep(int freqHz, int ms) = 0;
  // A file dialog. Returns the chosen path, empty when cancelled.
  struct FileChoice {
    bool save = false;             // save-as dialog, else open
    std::u16string title;          // "Load Configuration" / "Save Configuration"
    std::string folder;            // starting folder
    std::u16string filterName;     // "Config."
    std::u16string filterPattern;  // "*.qvc"
  };
  virtual std::string ChooseFile(const FileChoice& choice) = 0;
};

// The sinks of the calling thread; never null (quiet defaults until a window or tool sets
// them on its thread). A thread that serves a device sets its own.
ProgressOps& Progress();
Prompts& Prompt();
void SetProgressOps(ProgressOps* ops);  // null restores the quiet default
void SetPrompts(Prompts* prompts);      // null restores the quiet default

// Free functions for the progress operations, forwarding to Progress().
void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait);
void SetProgress(std::int64_t range, std::int64_t position);
