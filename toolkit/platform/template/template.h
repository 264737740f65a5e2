// The template door's own functions beside the contract. A new door starts as a copy of this
// folder: rename it and the namespace, name its sources and libraries in door.cmake (and
// system.cmake, if the system is new too), give it its line kb_door(<name> <session>) at the end
// of tests/CMakeLists.txt, configure with -DKRITZELBAU_DOOR=<name>, fill in every function, and
// run the conformance table on it (ctest -L door; tests/door/cases.txt).
#pragma once

#include "platform/door.h"

namespace kb::template_door {

platform::Door& door();

} // namespace kb::template_door
