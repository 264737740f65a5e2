# The browser's system: emscripten's C library in a Web Worker, no threads.
set(KB_SYSTEM_SOURCES web/system.cpp)
set(KB_SYSTEM_DEFINITIONS)
set(KB_SYSTEM_LIBS)
