// zentorctl doctor's checks of the network ports (rfc2217://, socket://) among the
// candidate ports: they have no device node, so they are checked by connecting.
#pragma once

#include <string>
#include <vector>

#include "cli/record_json.h"

namespace zentorctl {

struct NetworkPortCheck {
  std::string name;
  bool usable = false;
  std::vector<std::string> lines;  // what doctor prints for it (text from outside unescaped)
  Json json;                       // what doctor --json lists for it
};

// One check per network port in ZENTOR_SERIAL_PORTS, in its order.
std::vector<NetworkPortCheck> CheckNetworkPorts();

}  // namespace zentorctl
