# The Linux system: glibc and Linux calls, POSIX threads.
set(KB_SYSTEM_SOURCES linux/system.cpp)
set(KB_SYSTEM_DEFINITIONS)
set(KB_SYSTEM_LIBS Threads::Threads)
