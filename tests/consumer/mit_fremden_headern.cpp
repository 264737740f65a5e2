// A student's file that includes the platform's own headers beside the library's: none of
// them may clash (Xlib's Screen, Window, Status, Bool; SDL's main; windows.h's macros).
#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#endif
#include <SDL.h>
#include <kritzelbau.h>

int main(int, char**) {
    Bildschirm* b = new Bildschirm;
    Stift* s = new Stift;
    s->Gehe(10);
    delete s;
    delete b;
    return 0;
}
