# The browser door: a page's Web Worker. A page has no headless door beside it: no environment
# to ask for it, no files to record into.
set(KB_DOOR_SOURCES web/door.cpp)
set(KB_DOOR_DEFINITIONS KB_DOOR_WEB)
set(KB_DOOR_LIBS)
set(KB_DOOR_WITHOUT_HEADLESS ON)
