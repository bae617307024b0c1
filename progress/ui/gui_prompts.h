// The prompt seam for the desktop tool: Qt message boxes and file dialogs, tones on the
// sound card.
#pragma once

#include "progress/report.h"

class GuiPrompts : public Prompts {
 public:
  void MessageBox(const std::u16string& text, Icon icon = Icon::None) override;
  bool AskYesNo(const std::u16string& text) override;
  void Beep(int freqHz, int ms) override;
  std::string ChooseFile(const FileChoice& choice) override;
};
