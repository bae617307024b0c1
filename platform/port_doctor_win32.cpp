// The port checks read Linux's sysfs, procfs and udev database; Windows has none of them.
#include "platform/port_doctor.h"

namespace zentor {

DoctorFacts ExaminePorts(const std::string&) { return DoctorFacts{}; }

}  // namespace zentor
