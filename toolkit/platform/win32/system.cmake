# The Windows system: kernel32 only.
set(KB_SYSTEM_SOURCES win32/system.cpp)
set(KB_SYSTEM_DEFINITIONS ${KB_WINDOWS_DEFINITIONS})
set(KB_SYSTEM_LIBS)
