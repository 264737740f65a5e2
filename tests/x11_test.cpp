// The SDL door beneath SDL, on an X server of its own: what tells the pump that nothing has come.
#include "x_session.h"

#include "platform/sdl2/x11_handle.h"
#include "x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace kbtest;

namespace {

class X11Door : public testing::Test, public XSession {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_private_server("kb-x11"));
        if (IsSkipped()) return;
        setenv("DISPLAY", display_.c_str(), 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("x11_test", 10, 10, 200, 100, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        kb::x11::adopt(kb::sdl2::x11_handle(window_));
    }
    void TearDown() override {
        kb::x11::detach_all_shared();
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        stop_private_server();
    }
    // SDL reads what has come, until a pump finds the connection quiet.
    bool read_until_quiet() {
        return wait_until([] {
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            return kb::x11::quiet();
        });
    }

    SDL_Window* window_ = nullptr;
};

// SDL's video is started once in a process: the cases come one after the other in one test.
TEST_F(X11Door, QuietOnlyWhileNothingWaits) {
    ASSERT_TRUE(read_until_quiet());
    EXPECT_TRUE(kb::x11::quiet()); // asking reads nothing

    // Input from another client reaches the program's connection: not quiet until SDL reads it.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), 50, 40, CurrentTime);
    XSync(dpy_, False);
    EXPECT_TRUE(wait_until([] { return !kb::x11::quiet(); }));
    EXPECT_FALSE(kb::x11::quiet());
    ASSERT_TRUE(read_until_quiet());

    // An event Xlib holds already (as after a round trip), with nothing on the socket.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window_, &info));
    Display* sdl = info.info.x11.display;
    XEvent e{};
    e.type = ClientMessage;
    e.xclient.display = sdl;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = XInternAtom(sdl, "KB_X11_TEST", False);
    e.xclient.format = 32;
    XPutBackEvent(sdl, &e);
    EXPECT_FALSE(kb::x11::quiet());
    ASSERT_TRUE(read_until_quiet());

    // The connection closing: SDL's own pump is left to find out.
    kb::x11::detach_all_shared();
    EXPECT_FALSE(kb::x11::quiet());
}

} // namespace
