/*
 * Keeps, per thread, the progress and prompt sinks the core reports to; each thread starts with
 * quiet sinks that drop every report. The setters change only the calling thread's sink, and the
 * free functions forward to whichever sink that thread holds now.
 */
#include "progress/report.h"

namespace {

class QuietProgress final : public ProgressOps {
 public:
  void ShowProgressMessage(const std::u16string&, int, bool) override {}
  void SetProgress(std::int64_t, std::int64_t) override {}
};

class QuietPrompts final : public Prompts {
 public:
  void MessageBox(const std::u16string&, Icon) override {}
  // With no one to ask, every question is answered no.
  bool AskYesNo(const std::u16string&) override { return false; }
  void Beep(int, int) override {}
  // An empty path reads to callers as a cancelled dialog.
  std::string ChooseFile(const FileChoice&) override { return {}; }
};

QuietProgress quietProgress;
QuietPrompts quietPrompts;
// Per thread: a thread that serves one device reports through its own sinks, whatever
// other threads serve.
thread_local ProgressOps* currentProgress = &quietProgress;
thread_local Prompts* currentPrompts = &quietPrompts;

}  // namespace

ProgressOps& Progress() { return *currentProgress; }
Prompts& Prompt() { return *currentPrompts; }
// Null falls back to the quiet sink, so Progress() never dereferences null.
void SetProgressOps(ProgressOps* ops) { currentProgress = ops ? ops : &quietProgress; }
void SetPrompts(Prompts* prompts) { currentPrompts = prompts ? prompts : &quietPrompts; }

void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) {
  Progress().ShowProgressMessage(text, durationMs, wait);
}
void SetProgress(std::int64_t range, std::int64_t position) {
  Progress().SetProgress(range, position);
}
