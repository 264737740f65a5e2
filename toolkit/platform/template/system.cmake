# A new system's build: its sources (relative to toolkit/platform/), definitions and libraries.
set(KB_SYSTEM_SOURCES template/system.cpp)
set(KB_SYSTEM_DEFINITIONS)
set(KB_SYSTEM_LIBS)
