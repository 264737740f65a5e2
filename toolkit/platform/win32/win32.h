// The Win32 door's own functions beside the contract, for the toolkit's start-up.
#pragma once

#include "platform/door.h"

namespace kb::win32 {

platform::Door& door();

} // namespace kb::win32
