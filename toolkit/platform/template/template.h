// The template door's own functions beside the contract. A new door starts as a copy of this
// folder: rename it and the namespace, list it in toolkit/CMakeLists.txt as a value of
// KRITZELBAU_DOOR (and of KRITZELBAU_SYSTEM, if the system is new too), give it its line
// kb_door(<name> <session>) at the end of tests/CMakeLists.txt, fill in every function, and run
// the conformance table on it (ctest -L door; tests/door/cases.txt).
#pragma once

#include "platform/door.h"

namespace kb::template_door {

platform::Door& door();

} // namespace kb::template_door
