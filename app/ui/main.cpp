// Entry point of the desktop tool.
#include <iostream>

#include "app/ui/launch_options.h"
#include "app/ui/zentor_app.h"

int main(int argc, char** argv) {
  LaunchChoices choices;
  if (const auto code = ApplyLaunchOptions(argc, argv, std::cout, std::cerr, &choices)) {
    return *code;
  }
  CZentorApp app(argc, argv);
  app.KeepHistoryIn(choices.historyFolder);
  app.InitInstance();
  return 0;
}
