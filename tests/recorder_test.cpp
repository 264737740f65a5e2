// The event recorders, fed through the window's real event path: the toolkit's dispatch of
// scripted events into TMouseStat and Tastaturpuffer, and SDL's keys mapped to Win32 codes.
#include "bildschirm.h"
#include "forms.h"
#include "headless.h"
#include "platform/sdl2/sdl2.h"
#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

#include <gtest/gtest.h>

// The SDL door's key map, where the build has that door (KB_WITH_SDL2_DOOR).
#if !defined(KB_WITH_SDL2_DOOR)
#elif __has_include(<SDL.h>)
#include <SDL.h>
// Defined only when the door is built and an SDL header was found; SdlKeyMap reads it to choose
// between its table and a skip. Without the door the empty first branch wins and no header is
// looked for.
#define KB_HAVE_SDL_HEADERS 1
#elif __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
// The same macro for installs that reach the header through an SDL2 directory, so the test need
// not know which spelling worked.
#define KB_HAVE_SDL_HEADERS 1
#endif

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace kb;

namespace {

namespace seam = kb::headless;
using DoorEvent = kb::platform::Event;

// Wraps a window's handlers: logs each call, with the recorder's state after it, and passes it
// on to the binding the Bildschirm made.
struct Spy {
    // The form's handlers as they were before attach replaced them. The wrappers call these, so
    // the recorder and the buffer still do their work while being watched.
    TMouseEvent down, up;
    TNotifyEvent dbl;
    TKeyEvent key;
    const TMouseStat* rec = nullptr;
    std::vector<std::string> log;
    // Counts key-downs alone. Characters pass unseen by the spy, so a case made of text events
    // expects 0 here even though it appends bytes.
    int key_downs = 0;

    // The trailing word is the state of the left button, whichever button was used: a right press
    // at 1,2 with the left button up logs "press 1,2 up". rec must be set before the first call,
    // as attach does.
    void note(const char* what) {
        log.push_back(std::string(what) + " " + std::to_string(rec->X) + "," +
                      std::to_string(rec->Y) + (rec->Pressed[mbLeft] ? " down" : " up"));
    }

    // Saves the old handlers before installing its own. In the other order, or on a second attach
    // to the same form, the saved handler would be the spy's wrapper and would call itself without
    // end. Mouse moves are not wrapped: they change the recorder but leave no log entry.
    void attach(TForm* f, const TMouseStat* recorder) {
        rec = recorder;
        down = f->OnMouseDown;
        up = f->OnMouseUp;
        dbl = f->OnDblClick;
        key = f->OnKeyDown;
        // The lambda captures nothing; the this given as second argument comes back as s. The form
        // therefore holds the Spy's address, and the Spy must not be moved or copied elsewhere
        // after attaching.
        f->OnMouseDown = TMouseEvent(
            [](void* s, TObject* o, TMouseButton b, TShiftState sh, int x, int y) {
                auto* spy = static_cast<Spy*>(s);
                // Passed on before logging, so the entry shows what the handler stored. The other
                // way round, the first press at 40,50 in DoubleClickOrder would be logged with the
                // starting position 0,0.
                spy->down(o, b, sh, x, y);
                spy->note("press");
            },
            this);
        f->OnMouseUp = TMouseEvent(
            [](void* s, TObject* o, TMouseButton b, TShiftState sh, int x, int y) {
                auto* spy = static_cast<Spy*>(s);
                spy->up(o, b, sh, x, y);
                spy->note("release");
            },
            this);
        f->OnDblClick = TNotifyEvent(
            [](void* s, TObject* o) {
                auto* spy = static_cast<Spy*>(s);
                spy->dbl(o);
                spy->note("double-click");
            },
            this);
        // The key code goes through by reference, so whatever the wrapped handler writes to it
        // reaches the toolkit just as it would without the spy.
        f->OnKeyDown = TKeyEvent(
            [](void* s, TObject* o, std::uint16_t& k, TShiftState sh) {
                auto* spy = static_cast<Spy*>(s);
                ++spy->key_downs;
                spy->key(o, k, sh);
            },
            this);
    }
};

// Schedules the whole list in order, then pumps with a single ProcessMessages call. The tests
// check state straight afterwards, so they count on the handlers having run by the time this
// returns.
void deliver(const std::vector<DoorEvent>& events) {
    for (const DoorEvent& e : events) seam::at_pump(1, e);
    Application->ProcessMessages();
}

DoorEvent kd(std::uint16_t vk, std::uint8_t mods = 0, bool repeat = false) {
    return seam::key_down(vk, mods, repeat);
}

} // namespace

// Each test gets a window of its own, and with it a new recorder in Mauszustand; the one
// keyboard buffer is shared, so key tests look at what a step appends.
class Recorder : public testing::Test {
  protected:
    // The order matters: the constructor supplies the new recorder and binds the handlers, so both
    // globals are read after it, and attach then finds real bindings to save.
    void SetUp() override {
        new Bildschirm; // windows live until the process ends
        rec = kb::Mauszustand;
        spy.attach(kb::Zeichenfenster, rec);
    }
    TMouseStat* rec = nullptr;
    // A member rather than a local of SetUp, because the form keeps its address for as long as the
    // test body delivers events.
    Spy spy;
};

// All steps share one recorder, so each row expects the sum of the rows before it and cannot be
// moved or dropped alone. Pressed follows the button up and down, while Released stays set once a
// button has been let go: the second left press expects both flags for the left button.
TEST_F(Recorder, MouseSteps) {
    struct Step {
        const char* name;
        DoorEvent event;
        int x, y;
        // Indexed by button in the order left, right, middle: the right press fills the second
        // place, the middle press the third.
        bool pressed[3], released[3];
    };
    const Step steps[] = {
        {"left press", seam::mouse_down(10, 20), 10, 20, {1, 0, 0}, {0, 0, 0}},
        {"move while held", seam::mouse_move(30, 40), 30, 40, {1, 0, 0}, {0, 0, 0}},
        {"left release elsewhere", seam::mouse_up(50, 60), 50, 60, {0, 0, 0}, {1, 0, 0}},
        {"move, button up", seam::mouse_move(70, 80), 70, 80, {0, 0, 0}, {1, 0, 0}},
        {"second left press", seam::mouse_down(5, 6), 5, 6, {1, 0, 0}, {1, 0, 0}},
        {"right press", seam::mouse_down(7, 8, mbRight), 7, 8, {1, 1, 0}, {1, 0, 0}},
        {"right release", seam::mouse_up(9, 10, mbRight), 9, 10, {1, 0, 0}, {1, 1, 0}},
        {"middle press", seam::mouse_down(11, 12, mbMiddle), 11, 12, {1, 0, 1}, {1, 1, 0}},
        {"middle release", seam::mouse_up(13, 14, mbMiddle), 13, 14, {1, 0, 0}, {1, 1, 1}},
        {"left release", seam::mouse_up(15, 16), 15, 16, {0, 0, 0}, {1, 1, 1}},
        // Captured while held: outside the client area, stored as delivered.
        {"press at the corner", seam::mouse_down(0, 0), 0, 0, {1, 0, 0}, {1, 1, 1}},
        {"move left of and above", seam::mouse_move(-25, -3), -25, -3, {1, 0, 0}, {1, 1, 1}},
        {"move far beyond", seam::mouse_move(5000, 90000), 5000, 90000, {1, 0, 0}, {1, 1, 1}},
        {"move to the extremes",
         seam::mouse_move(INT_MIN, INT_MAX),
         INT_MIN,
         INT_MAX,
         {1, 0, 0},
         {1, 1, 1}},
        {"release outside", seam::mouse_up(-40, 2000), -40, 2000, {0, 0, 0}, {1, 1, 1}},
    };
    // Checked before any event, so that the position in the first row must come from the press
    // itself.
    EXPECT_EQ(rec->X, 0);
    EXPECT_EQ(rec->Y, 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // One event per pump, so the state is compared after every step and not just at the end.
        deliver({s.event});
        EXPECT_EQ(rec->X, s.x);
        EXPECT_EQ(rec->Y, s.y);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(rec->Pressed[b], s.pressed[b]) << "button " << b;
            EXPECT_EQ(rec->Released[b], s.released[b]) << "button " << b;
        }
        // No step passes a click count, so even the second left press must not pass for a
        // double-click.
        EXPECT_FALSE(rec->DoubleClicked);
    }
}

// SDL counts clicks 1, 2: the recorder sees press, release, double-click, press, release.
TEST_F(Recorder, DoubleClickOrder) {
    // Four different positions, so each log entry tells which event last moved the recorder. The
    // double-click entry showing 41,51 proves that it runs before the second press is stored at
    // 42,52.
    deliver({seam::mouse_down(40, 50, mbLeft, 1), seam::mouse_up(41, 51, mbLeft, 1),
             seam::mouse_down(42, 52, mbLeft, 2), seam::mouse_up(43, 53, mbLeft, 2)});
    const std::vector<std::string> order = {
        "press 40,50 down",      "release 41,51 up",
        "double-click 41,51 up", // neither the position nor the button flags change
        "press 42,52 down",      "release 43,53 up",
    };
    // Comparing the whole log catches a missing, extra or misplaced call alike.
    EXPECT_EQ(spy.log, order);
    // The mark outlasts the press and release that follow it, so a reader of the recorder can
    // still find it afterwards.
    EXPECT_TRUE(rec->DoubleClicked);
    EXPECT_FALSE(rec->Pressed[mbLeft]);
    EXPECT_TRUE(rec->Released[mbLeft]);
}

// Only an even count of the left button is a double-click.
TEST_F(Recorder, DoubleClickByButtonAndCount) {
    struct Case {
        TMouseButton button;
        int clicks;
        bool double_click;
    };
    const Case cases[] = {
        {mbLeft, 1, false},  {mbLeft, 2, true},    {mbLeft, 3, false},  {mbLeft, 4, true},
        {mbRight, 2, false}, {mbMiddle, 2, false}, {mbRight, 4, false}, {mbMiddle, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button) + ", click " + std::to_string(c.clicks));
        // The mark outlasts a press and release, so it is cleared by hand; otherwise the true from
        // left click 2 could carry over into click 3, which expects false.
        rec->DoubleClicked = false;
        spy.log.clear();
        deliver(
            {seam::mouse_down(1, 2, c.button, c.clicks), seam::mouse_up(1, 2, c.button, c.clicks)});
        EXPECT_EQ(rec->DoubleClicked, c.double_click);
        // Press and release make two entries, a double-click adds a third. The count also catches
        // a double-click call for the right or middle button that leaves the mark unset.
        EXPECT_EQ(spy.log.size(), c.double_click ? 3u : 2u);
        EXPECT_TRUE(rec->Released[c.button]);
        EXPECT_FALSE(rec->Pressed[c.button]);
    }
}

// What one key press appends to the buffer, and how many key-downs reach the buffer's handler.
TEST_F(Recorder, KeysAppend) {
    struct Case {
        const char* name;
        std::vector<DoorEvent> events; // as SDL delivers the press
        // Byte values from 0 to 255, kept as int so that codes such as 0xE4 can be written without
        // a cast.
        std::vector<int> appended;
        int key_downs;
    };
    // F1 to F12 append their key code less 111: 112 gives 1, 123 gives 12. Ctrl with a letter
    // gives the letter less 64, so Ctrl+A appends 1 as F1 does, and Ctrl+Z 26 as Left does.
    // Enter's leading 0 sets it apart from Print Screen, which appends 13 alone.
    const Case cases[] = {
        // The special keys.
        {"Enter", {kd(13)}, {0, 13}, 1},
        {"F1", {kd(112)}, {1}, 1},
        {"F2", {kd(113)}, {2}, 1},
        {"F3", {kd(114)}, {3}, 1},
        {"F4", {kd(115)}, {4}, 1},
        {"F5", {kd(116)}, {5}, 1},
        {"F6", {kd(117)}, {6}, 1},
        {"F7", {kd(118)}, {7}, 1},
        {"F8", {kd(119)}, {8}, 1},
        {"F9", {kd(120)}, {9}, 1},
        {"F10", {kd(121)}, {10}, 1},
        {"F11", {kd(122)}, {11}, 1},
        {"F12", {kd(123)}, {12}, 1},
        {"Print Screen", {kd(44)}, {13}, 1},
        {"Scroll Lock", {kd(145)}, {14}, 1},
        {"Pause", {kd(19)}, {15}, 1},
        {"Ctrl+Tab", {kd(9, ssCtrl)}, {16}, 1},
        {"Insert", {kd(45)}, {17}, 1},
        {"Delete", {kd(46)}, {18}, 1},
        {"Home", {kd(36)}, {19}, 1},
        {"End", {kd(35)}, {20}, 1},
        {"Page Up", {kd(33)}, {21}, 1},
        {"Page Down", {kd(34)}, {22}, 1},
        {"Right", {kd(39)}, {23}, 1},
        {"Up", {kd(38)}, {24}, 1},
        {"Left", {kd(37)}, {26}, 1},
        {"Down", {kd(40)}, {27}, 1},
        // Modifiers play no part in the table.
        {"Shift+F1", {kd(112, ssShift)}, {1}, 1},
        {"Ctrl+Alt+Delete", {kd(46, ssCtrl | ssAlt)}, {18}, 1},
        // Keys that append nothing.
        {"Shift alone", {kd(16, ssShift)}, {}, 1},
        {"Ctrl alone", {kd(17, ssCtrl)}, {}, 1},
        {"Alt alone", {kd(18, ssAlt)}, {}, 1},
        {"Caps Lock alone", {kd(20)}, {}, 1},
        {"plain Tab", {kd(9)}, {}, 0},
        {"Shift+Tab", {kd(9, ssShift)}, {}, 0},
        {"a key SDL has no code for", {kd(0)}, {}, 0},
        // Keys with a character: the key-down appends nothing, the character follows.
        {"letter", {kd('A'), seam::text("a")}, {'a'}, 1},
        {"Shift+letter", {kd('A', ssShift), seam::text("A")}, {'A'}, 1},
        {"digit", {kd('7'), seam::text("7")}, {'7'}, 1},
        {"Space", {kd(32), seam::text(" ")}, {32}, 1},
        {"AltGr+Q", {kd('Q', ssCtrl | ssAlt), seam::text("@")}, {'@'}, 1},
        // Characters SDL gives no text for are made by the toolkit.
        {"Backspace", {kd(8)}, {8}, 1},
        {"Ctrl+A", {kd('A', ssCtrl)}, {1}, 1},
        {"Ctrl+Z", {kd('Z', ssCtrl)}, {26}, 1},
        // Held keys repeat.
        {"Right held", {kd(39), kd(39, 0, true), kd(39, 0, true)}, {23, 23, 23}, 3},
        {"letter held",
         {kd('X'), seam::text("x"), kd('X', 0, true), seam::text("x")},
         {'x', 'x'},
         2},
        // Text in Windows-1252.
        {"a-umlaut", {seam::text("ä")}, {0xE4}, 0},
        {"sharp s", {seam::text("ß")}, {0xDF}, 0},
        {"euro sign", {seam::text("€")}, {0x80}, 0},
        // What Windows-1252 cannot hold arrives as '?', as on an 8-bit system: still a key.
        {"a character Windows-1252 lacks", {seam::text("中")}, {'?'}, 0},
        {"a Greek letter", {seam::text("α")}, {'?'}, 0},
        {"an emoji, outside the basic plane", {seam::text("😀")}, {'?'}, 0},
        {"mixed text", {seam::text("a中€")}, {'a', '?', 0x80}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since deliver changes the original. No case takes anything out, so the buffer
        // grows from case to case and each one is measured against its own start.
        const std::string before = kb::Eingabepuffer->Inhalt;
        const int key_downs = spy.key_downs;
        deliver(c.events);
        std::string expected = before;
        // Built byte by byte because Enter's 0 would end a C string. The cast turns 0xE4 into the
        // same byte whether char is signed or not.
        for (int b : c.appended) expected.push_back(static_cast<char>(b));
        // The full content is compared, so a key that disturbed earlier bytes would fail too, not
        // just one that appended wrongly.
        EXPECT_EQ(kb::Eingabepuffer->Inhalt, expected);
        EXPECT_EQ(spy.key_downs - key_downs, c.key_downs);
    }
    EXPECT_FALSE(kb::Eingabepuffer->IstLeer());
}

TEST(SdlKeyMap, WindowsVirtualKeys) {
#ifndef KB_HAVE_SDL_HEADERS
    // Reported as skipped rather than passed, so a build that never tried the key map can be told
    // from one that did.
    GTEST_SKIP() << "no SDL door in this build, or its headers out of reach";
#else
    struct Case {
        const char* name;
        // The scancode names the key's place on the board, the keycode what the current layout
        // puts there; the rows set them at odds to show which one decides.
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        std::uint16_t vk;
        // Defaults to on, so just the closing rows, where Num Lock is off, have to spell it out.
        bool numlock = true;
    };
    // A Latin letter in the keycode wins: place Y with keycode z gives 'Z'. Where the layout
    // offers neither letter nor digit, the place decides: '&' on key 1 gives '1', and 0x430 on key
    // F gives 'F'. Keypad 7 is 0x67 with Num Lock on and 36, Home, with it off, while keypad Enter
    // and the real arrow keys ignore Num Lock. Left and right modifiers share one code, and 0
    // stands for no Win32 key, the code that KeysAppend shows appending nothing.
    const Case cases[] = {
        {"A", SDL_SCANCODE_A, SDLK_a, 'A'},
        {"Z on a German layout", SDL_SCANCODE_Y, SDLK_z, 'Z'},
        {"Q on a French layout", SDL_SCANCODE_A, SDLK_q, 'Q'},
        {"1", SDL_SCANCODE_1, SDLK_1, '1'},
        {"0", SDL_SCANCODE_0, SDLK_0, '0'},
        {"1 on AZERTY, which prints &", SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},
        {"the F key on a Cyrillic layout, which types \u0430", SDL_SCANCODE_F, 0x430, 'F'},
        {"keypad 7", SDL_SCANCODE_KP_7, SDLK_KP_7, 0x67},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 13},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13},
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 8},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 9},
        {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, 32},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, 112},
        {"F6", SDL_SCANCODE_F6, SDLK_F6, 117},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, 123},
        {"Print Screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 44},
        {"Scroll Lock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, 145},
        {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 19},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 45},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 46},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME, 36},
        {"End", SDL_SCANCODE_END, SDLK_END, 35},
        {"Page Up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 33},
        {"Page Down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 34},
        {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 39},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, 38},
        {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
        {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, 40},
        {"left Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16},
        {"right Shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 16},
        {"left Ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, 17},
        {"right Ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17},
        {"left Alt", SDL_SCANCODE_LALT, SDLK_LALT, 18},
        {"AltGr", SDL_SCANCODE_RALT, SDLK_RALT, 18},
        {"Caps Lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 20},
        {"no Win32 key", SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, 0},
        // Without Num Lock the keypad is a second set of navigation keys.
        {"keypad 4, Num Lock off: Left", SDL_SCANCODE_KP_4, SDLK_KP_4, 37, false},
        {"keypad 7, Num Lock off: Home", SDL_SCANCODE_KP_7, SDLK_KP_7, 36, false},
        {"keypad 0, Num Lock off: Insert", SDL_SCANCODE_KP_0, SDLK_KP_0, 45, false},
        {"keypad period, Num Lock off: Delete", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 46, false},
        {"keypad 5, Num Lock off: Clear", SDL_SCANCODE_KP_5, SDLK_KP_5, 12, false},
        {"keypad Enter, Num Lock off", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13, false},
        {"Left, Num Lock off", SDL_SCANCODE_LEFT, SDLK_LEFT, 37, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kb::sdl2::virtual_key(c.scancode, c.keycode, c.numlock), c.vk) << c.name;
#endif
}
