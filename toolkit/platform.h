// The platform contract: everything the toolkit needs of the system it runs on. A new platform
// provides a window door (platform/door.h), a system (platform/system.h) and a text engine
// (platform/text.h), each chosen by CMake on its own, and nothing else; no other file of the
// toolkit includes a platform header.
//
// Two doors are in every build: the platform's own (SDL2 on Linux, Win32 on Windows, chosen by
// CMake's KRITZELBAU_DOOR) and the headless one, which has no display at all and takes over
// when the environment says KRITZELBAU_PLATFORM=headless.
#pragma once

#include "platform/door.h"
#include "platform/system.h"
#include "platform/text.h"
