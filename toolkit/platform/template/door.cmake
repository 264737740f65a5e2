# A new door's build: its sources (relative to toolkit/platform/), the header and function that
# choose.cpp calls for the door, and the libraries it links. Rename template/ and the namespace.
set(KB_DOOR_SOURCES template/door.cpp)
set(KB_DOOR_DEFINITIONS KB_DOOR_HEADER="template/template.h"
  KB_DOOR_FUNCTION=kb::template_door::door)
set(KB_DOOR_LIBS)
