// Entry point of the desktop tool.
#include "app/ui/zentor_app.h"

int main(int argc, char** argv) {
  CZentorApp app(argc, argv);
  app.InitInstance();
  return 0;
}
