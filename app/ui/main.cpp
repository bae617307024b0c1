// Entry point of the desktop tool.
#include <iostream>
#include <string>
#include <vector>

#include "app/ui/launch_options.h"
#include "app/ui/zentor_app.h"
#include "app/ui/zentor_dlg.h"
#include "platform/program_start.h"

int main(int argc, char** argv) {
  TraceState("started");
  // The options as UTF-8: on Windows argv holds them in the ANSI code page, where a folder
  // named in Greek or Cyrillic letters would become '?'.
  std::vector<std::string> args = zentor::ProgramArguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& arg : args) utf8Argv.push_back(arg.data());
  utf8Argv.push_back(nullptr);
  LaunchChoices choices;
  if (const auto code = ApplyLaunchOptions(static_cast<int>(args.size()), utf8Argv.data(),
                                           std::cout, std::cerr, &choices)) {
    return *code;
  }
  CZentorApp app(argc, argv);
  app.KeepHistoryIn(choices.historyFolder);
  app.InitInstance();
  return app.ExitCode();
}
