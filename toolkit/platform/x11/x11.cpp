#include "x11.h"

#include "cp1252.h"
#include "platform/door.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h> // the event queue's tail, where a motion is merged
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>

namespace kb::x11 {
namespace {

// Xlib calls this once the connection is gone and ends the process if it returns; nothing may
// touch the display again, so the toolkit's shut-down is skipped.
int on_io_error(Display*) { platform::display_lost("der X-Server antwortet nicht mehr"); }

Display* g_display = nullptr; // SDL's connection, from the first window adopted until it closes

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent g_motion_to_event = nullptr;
WireToEvent g_destroy_to_event = nullptr;

// The program's windows, adopted and not yet destroyed by the program itself: whatever destroys
// one of them is another program. Made on first use: a program may open its window from its own
// static initialisation.
std::vector<Window>& windows() {
    static auto* w = new std::vector<Window>;
    return *w;
}

// Xlib's converter for a DestroyNotify from the wire, wrapped: a window of the program destroyed
// by another one (xdotool windowclose) ends the program, which would otherwise go on without it.
Bool note_destroy(Display* d, XEvent* re, xEvent* wire) {
    if (!g_destroy_to_event(d, re, wire)) return False;
    const Window w = re->xdestroywindow.window;
    for (Window mine : windows())
        if (mine == w) platform::window_lost("ein anderes Programm hat es zerstört");
    return True;
}

// Xlib's converter for a MotionNotify from the wire, wrapped: when the event queued last is a
// motion in the same window with the same buttons and keys, it takes the new position and the
// new one is not queued (False).
Bool merge_motion(Display* d, XEvent* re, xEvent* wire) {
    if (!g_motion_to_event(d, re, wire)) return False;
    _XQEvent* last = d->tail;
    if (!last || last->event.type != MotionNotify) return True;
    const XMotionEvent& was = last->event.xmotion;
    const XMotionEvent& now = re->xmotion;
    if (was.window != now.window || was.subwindow != now.subwindow || was.state != now.state ||
        was.same_screen != now.same_screen || was.is_hint != now.is_hint)
        return True;
    last->event = *re;
    return False;
}

// Without the XInput2 event `type` on window `w`. SDL asks for raw motions on the root window
// (read only in relative mouse mode, which the toolkit never uses) and for XInput2 motions on
// each window (beside the core motions it reads the pointer from): a motion flood would bring
// three events for each motion, two of them never merged.
void stop_xinput2(Display* d, Window w, int type) {
    int n = 0;
    XIEventMask* masks = XIGetSelectedEvents(d, w, &n);
    if (!masks) return;
    bool had = false;
    for (int i = 0; i < n; ++i) {
        if (XIMaskLen(type) > masks[i].mask_len || !XIMaskIsSet(masks[i].mask, type)) continue;
        XIClearMask(masks[i].mask, type);
        had = true;
    }
    if (had) XISelectEvents(d, w, masks, n);
    XFree(masks);
}

int ignore_error(Display*, XErrorEvent*) { return 0; }

// The window a manager names on `w` as its own, 0 if none (or not a window of this display).
Window check_window(Display* d, Window w) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &rest, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && n == 1)
        found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return found;
}

} // namespace

void set_name(Handle w, const char* utf8) {
    const Handle t = w;
    if (!t.display) return;
    XTextProperty name{};
    char* list[] = {const_cast<char*>(utf8)};
    // STRING when every character is Latin-1, COMPOUND_TEXT otherwise.
    if (Xutf8TextListToTextProperty(t.display, list, 1, XStdICCTextStyle, &name) < Success)
        return; // SDL's WM_NAME stays; _NET_WM_NAME is right anyway
    XSetWMName(t.display, t.window, &name);
    XFree(name.value);
}

void make_dialog(Handle w) {
    const Handle t = w;
    if (!t.display) return;
    Display* d = t.display;
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d, t.window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    // Motif's hints, which most managers read for their buttons: functions, decorations.
    enum : long { kFunctions = 1, kDecorations = 2, kMove = 4, kClose = 32, kAll = 1 };
    long hints[5] = {kFunctions | kDecorations, kMove | kClose, kAll, 0, 0};
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, t.window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

namespace {

// Net/DoubleClickTime from the XSETTINGS manager's property: byte order, serial, count, then
// per setting type, name length, name (padded to 4), serial and the value.
int double_click_setting(const unsigned char* p, std::size_t size) {
    if (size < 12) return 0;
    const bool msb = p[0] == 1; // MSBFirst
    auto card16 = [&](std::size_t at) {
        return msb ? (p[at] << 8 | p[at + 1]) : (p[at + 1] << 8 | p[at]);
    };
    auto card32 = [&](std::size_t at) {
        const std::uint32_t a = p[at], b = p[at + 1], c = p[at + 2], d = p[at + 3];
        return msb ? (a << 24 | b << 16 | c << 8 | d) : (d << 24 | c << 16 | b << 8 | a);
    };
    const std::uint32_t n = card32(8);
    std::size_t at = 12;
    const std::string wanted = "Net/DoubleClickTime";
    for (std::uint32_t i = 0; i < n && at + 4 <= size; ++i) {
        const int type = p[at];
        const std::size_t name_len = static_cast<std::size_t>(card16(at + 2));
        const std::size_t name_at = at + 4;
        at = name_at + (name_len + 3) / 4 * 4 + 4; // the name, then its serial
        if (at > size) return 0;
        const bool match =
            std::string(reinterpret_cast<const char*>(p + name_at), name_len) == wanted;
        std::size_t value = 0; // bytes
        if (type == 0) {
            value = 4;
        } else if (type == 1) {
            if (at + 4 > size) return 0;
            value = 4 + (card32(at) + 3) / 4 * 4;
        } else if (type == 2) {
            value = 8;
        } else {
            return 0;
        }
        if (at + value > size) return 0;
        if (match && type == 0) {
            const auto ms = static_cast<std::int32_t>(card32(at));
            return ms > 0 && ms <= 5000 ? ms : 0;
        }
        at += value;
    }
    return 0;
}

} // namespace

int double_click_ms(Handle w) {
    const Handle t = w;
    if (!t.display) return 0;
    Display* d = t.display;
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
    if (!owner) return 0;
    const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    auto* before = XSetErrorHandler(ignore_error); // the owner may be gone by now
    const bool got = XGetWindowProperty(d, owner, settings, 0, 1 << 16, False, settings, &type,
                                        &format, &n, &rest, &data) == Success &&
                     data && format == 8;
    XSync(d, False);
    XSetErrorHandler(before);
    const int ms = got ? double_click_setting(data, n) : 0;
    if (data) XFree(data);
    return ms;
}

bool window_manager(Handle w) {
    if (!w.display) return false;
    Display* d = w.display;
    // A manager that went away leaves its check window's id behind: it must name itself too.
    XSync(d, False);
    auto* before = XSetErrorHandler(ignore_error);
    const Window child = check_window(d, DefaultRootWindow(d));
    const bool running = child && check_window(d, child) == child;
    XSync(d, False);
    XSetErrorHandler(before);
    return running;
}

bool frame(Handle w, int& top, int& left, int& bottom, int& right) {
    if (!w.display) return false;
    Display* d = w.display;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    const bool got =
        XGetWindowProperty(d, w.window, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &rest, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && n == 4;
    if (got) {
        const auto* v = reinterpret_cast<unsigned long*>(data); // left, right, top, bottom
        left = static_cast<int>(v[0]);
        right = static_cast<int>(v[1]);
        top = static_cast<int>(v[2]);
        bottom = static_cast<int>(v[3]);
    }
    if (data) XFree(data);
    return got;
}

namespace {
XErrorHandler g_errors_before = nullptr;

// A request for a window that has just gone (a dialog closed a moment ago, SDL's wake-up sent to
// it) is answered with BadWindow; Xlib's default handler would end the program for that.
int on_error(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow) return 0;
    return g_errors_before ? g_errors_before(d, e) : 0;
}
} // namespace

void catch_lost_display() {
    XSetIOErrorHandler(on_io_error);
    XErrorHandler before = XSetErrorHandler(on_error);
    if (before != on_error) g_errors_before = before;
}

namespace {

// The dead keys of European layouts, with the character each stands for alone (Windows' own where
// X's differs: ´ and ¨, not ' and ").
struct DeadKey {
    KeySym key;
    const char* alone; // UTF-8
};
constexpr DeadKey kDeadKeys[] = {
    {XK_dead_grave, "`"},          {XK_dead_acute, "\u00B4"},
    {XK_dead_circumflex, "^"},     {XK_dead_tilde, "~"},
    {XK_dead_macron, "\u00AF"},    {XK_dead_breve, "\u02D8"},
    {XK_dead_abovedot, "\u02D9"},  {XK_dead_diaeresis, "\u00A8"},
    {XK_dead_abovering, "\u00B0"}, {XK_dead_doubleacute, "\u02DD"},
    {XK_dead_caron, "\u02C7"},     {XK_dead_cedilla, "\u00B8"},
    {XK_dead_ogonek, "\u02DB"},
};

// Plain values: a program may open its window from its own static initialisation.
int g_dead_keys_table = -1;       // the table's memory, while SDL opens the input method
char* g_compose_before = nullptr; // XCOMPOSEFILE as it was; null where it was not set

// UTF-8 into the encoding the input method reads its table in: the locale's, as SDL sets it from
// the environment (Latin-1 in the C locale).
class Encoder {
  public:
    Encoder() {
        locale_t l = newlocale(LC_CTYPE_MASK, "", nullptr);
        std::string set = l ? nl_langinfo_l(CODESET, l) : "";
        if (l) freelocale(l);
        utf8_ = set == "UTF-8";
        if (set.empty() || set == "ANSI_X3.4-1968") set = "ISO-8859-1";
        if (!utf8_) to_ = iconv_open(set.c_str(), "UTF-8");
    }
    ~Encoder() {
        if (to_ != reinterpret_cast<iconv_t>(-1)) iconv_close(to_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    // False where the encoding lacks a character of it.
    bool in_place(std::string& text) {
        if (utf8_) return true;
        if (to_ == reinterpret_cast<iconv_t>(-1)) return false;
        std::string in = text, out(text.size() * 4, '\0');
        char* from = in.data();
        char* to = out.data();
        std::size_t left = in.size(), room = out.size();
        iconv(to_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(to_, &from, &left, &to, &room) == static_cast<std::size_t>(-1) ||
            out.size() == room)
            return false;
        out.resize(out.size() - room);
        text = std::move(out);
        return true;
    }

  private:
    bool utf8_ = false;
    iconv_t to_ = reinterpret_cast<iconv_t>(-1);
};

std::string utf8_of(unsigned code) {
    const char32_t c = code;
    return cp1252::encode_utf8({&c, 1});
}

// Text quoted as a compose rule's result wants it, without the quotes.
std::string escaped(const std::string& bytes) {
    std::string q;
    for (char c : bytes) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q;
}

// The rules: first each dead key before each key with a character of its own (Latin-1 and the
// euro), so that the table included next overrides every one it composes itself; after it, each
// dead key twice, which it composes into one character. On the way to the window: each rule is
// four pieces made once, copied into a string of the size they take.
std::string dead_key_rules() {
    Encoder encode;
    // "<dead_circumflex> <", "q> : \"", "^", "q\"\n": a rule, in the order it is written.
    struct Piece {
        std::string as_first, as_second, text, text_last;
    };
    auto piece = [&](KeySym key, const std::string& utf8, std::vector<Piece>& to) {
        const char* name = XKeysymToString(key);
        std::string text = utf8;
        if (!name || !encode.in_place(text)) return;
        text = escaped(text);
        to.push_back(
            {std::string("<") + name + "> <", std::string(name) + "> : \"", text, text + "\"\n"});
    };
    std::vector<Piece> dead, keys;
    for (const DeadKey& d : kDeadKeys) piece(d.key, d.alone, dead);
    for (unsigned c = 0x21; c <= 0xFF; ++c)
        if (c < 0x7F || c >= 0xA0) piece(c, utf8_of(c), keys);
    piece(XK_EuroSign, utf8_of(0x20AC), keys);
    // What the input method would have read: the user's table, else the locale's.
    const char* own = std::getenv("XCOMPOSEFILE");
    const char* home = std::getenv("HOME");
    std::string include = "%L";
    if (own && *own)
        include = own;
    else if (home && *home && access((std::string(home) + "/.XCompose").c_str(), R_OK) == 0)
        include = "%H/.XCompose";
    include = "include \"" + escaped(include) + "\"\n";

    std::size_t size = include.size(), keys_size = 0;
    for (const Piece& k : keys) keys_size += k.as_second.size() + k.text_last.size();
    for (const Piece& d : dead)
        size += keys_size + keys.size() * (d.as_first.size() + d.text.size()) + d.as_first.size() +
                d.as_second.size() + d.text.size() + d.text_last.size();
    std::string table(size, '\0');
    char* at = table.data();
    auto put = [&](const std::string& s) {
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    };
    auto rule = [&](const Piece& first, const Piece& second) {
        put(first.as_first);
        put(second.as_second);
        put(first.text);
        put(second.text_last);
    };
    for (const Piece& d : dead)
        for (const Piece& k : keys) rule(d, k);
    put(include);
    for (const Piece& d : dead) rule(d, d);
    return table;
}

} // namespace

void begin_dead_keys() {
    if (g_dead_keys_table >= 0) return;
    const std::string table = dead_key_rules();
    const int fd = memfd_create("kritzelbau-compose", MFD_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, table.data(), table.size()) != static_cast<ssize_t>(table.size())) {
        close(fd);
        return;
    }
    const char* before = std::getenv("XCOMPOSEFILE");
    g_compose_before = before ? strdup(before) : nullptr;
    g_dead_keys_table = fd;
    // Before the toolkit's own threads start (the presenter, the font's preload), so no getenv
    // of theirs meets this.
    setenv("XCOMPOSEFILE", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
}

void end_dead_keys() {
    if (g_dead_keys_table < 0) return;
    // The input method has read its table: the program and its children see what they had.
    if (g_compose_before)
        setenv("XCOMPOSEFILE", g_compose_before, 1);
    else
        unsetenv("XCOMPOSEFILE");
    std::free(g_compose_before);
    g_compose_before = nullptr;
    close(g_dead_keys_table);
    g_dead_keys_table = -1;
}

void adopt(Handle w) {
    if (!w.display) return;
    Display* d = w.display;
    g_display = d;
    // Before the round trips below, which may read the news of its end.
    if (!g_destroy_to_event) g_destroy_to_event = XESetWireToEvent(d, DestroyNotify, note_destroy);
    windows().push_back(w.window);
    int opcode = 0, event = 0, error = 0;
    // SDL has agreed on an XInput2 version already: no XIQueryVersion, a lower one is an error.
    if (XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
        stop_xinput2(d, w.window, XI_Motion);
        if (!g_motion_to_event) stop_xinput2(d, DefaultRootWindow(d), XI_RawMotion);
    }
    if (!g_motion_to_event) g_motion_to_event = XESetWireToEvent(d, MotionNotify, merge_motion);
}

void forget(Handle w) {
    const Handle t = w;
    std::vector<Window>& mine = windows();
    for (auto it = mine.begin(); it != mine.end(); ++it)
        if (*it == t.window) {
            mine.erase(it);
            return;
        }
}

bool quiet() {
    Display* d = g_display;
    if (!d || XEventsQueued(d, QueuedAlready) != 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0; // readable, closed or failing: SDL's pump is to find out
}

namespace {

struct Shared {
    std::uint32_t* pixels = nullptr;
    Display* display = nullptr; // null once detached: the connection has gone
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo info{};
};
// A handful, one a window; each where it was made, since its image points at its `info`.
// Never destroyed: the windows go in the toolkit's shut-down, which may run after the statics'
// destructors (from the library's own, when the program ends through exit).
std::vector<std::unique_ptr<Shared>>& g_shared = *new std::vector<std::unique_ptr<Shared>>;

bool g_refused = false;
int note_refusal(Display*, XErrorEvent*) {
    g_refused = true;
    return 0;
}

// Segment ids name memory of this machine: a server elsewhere would attach another one.
bool local(Display* d) {
    const char* name = XDisplayString(d);
    return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

// The framebuffer's layout, 0x00RRGGBB in native 32-bit words, is the image's.
bool takes_our_pixels(Display* d, const XWindowAttributes& a) {
    const Visual* v = a.visual;
    const int native = [] {
        const std::uint32_t one = 1;
        unsigned char first = 0;
        std::memcpy(&first, &one, 1);
        return first ? LSBFirst : MSBFirst;
    }();
    return v && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
           (a.depth == 24 || a.depth == 32) && ImageByteOrder(d) == native;
}

void drop(Shared& s) {
    if (s.display) {
        XShmDetach(s.display, &s.info);
        XFreeGC(s.display, s.gc);
    }
    if (s.image) {
        s.image->data = nullptr; // the segment's, not Xlib's to free
        XDestroyImage(s.image);
    }
    shmdt(s.info.shmaddr);
}

} // namespace

std::uint32_t* shared_pixels(Handle w, int stride, int rows) {
    const Handle t = w;
    Display* d = t.display;
    if (!d || stride <= 0 || rows <= 0 || !local(d) || !XShmQueryExtension(d)) return nullptr;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, t.window, &a) || !takes_our_pixels(d, a)) return nullptr;
    auto made = std::make_unique<Shared>();
    Shared& s = *made;
    s.image = XShmCreateImage(d, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr,
                              &s.info, static_cast<unsigned>(stride), static_cast<unsigned>(rows));
    if (!s.image) return nullptr;
    if (s.image->bits_per_pixel != 32 || s.image->bytes_per_line != stride * 4) {
        XDestroyImage(s.image);
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(stride) * rows * 4;
    s.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* at = s.info.shmid >= 0 ? shmat(s.info.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (at == reinterpret_cast<void*>(-1)) {
        if (s.info.shmid >= 0) shmctl(s.info.shmid, IPC_RMID, nullptr);
        XDestroyImage(s.image);
        return nullptr;
    }
    s.info.shmaddr = s.image->data = static_cast<char*>(at);
    s.info.readOnly = True;
    // The server may refuse (another user's server, a sandbox): that answer needs the round trip.
    g_refused = false;
    XErrorHandler before = XSetErrorHandler(note_refusal);
    const bool attached = XShmAttach(d, &s.info) && (XSync(d, False), !g_refused);
    XSetErrorHandler(before);
    shmctl(s.info.shmid, IPC_RMID, nullptr); // gone with the last detach, also on a crash
    if (!attached) {
        s.image->data = nullptr;
        XDestroyImage(s.image);
        shmdt(at);
        return nullptr;
    }
    s.display = d;
    s.window = t.window;
    s.gc = XCreateGC(d, t.window, 0, nullptr);
    s.pixels = static_cast<std::uint32_t*>(at);
    g_shared.push_back(std::move(made));
    return s.pixels;
}

bool present_shared(const std::uint32_t* pixels, raster::Rect r, bool wait) {
    for (const auto& shared : g_shared) {
        const Shared& s = *shared;
        if (s.pixels != pixels) continue;
        if (!s.display) return true; // the connection is closing: nothing to show any more
        if (r.left < r.right && r.top < r.bottom) {
            XShmPutImage(s.display, s.window, s.gc, s.image, r.left, r.top, r.left, r.top,
                         static_cast<unsigned>(r.right - r.left),
                         static_cast<unsigned>(r.bottom - r.top), False);
            // The server has read the pixels once it answers: the next primitive may draw.
            if (wait)
                XSync(s.display, False);
            else
                XFlush(s.display);
        }
        return true;
    }
    return false;
}

void release_shared(std::uint32_t* pixels) {
    for (auto it = g_shared.begin(); it != g_shared.end(); ++it)
        if ((*it)->pixels == pixels) {
            drop(**it);
            g_shared.erase(it);
            return;
        }
}

void detach_all_shared() {
    g_display = nullptr;
    windows().clear(); // SDL destroys them now
    for (const auto& shared : g_shared) {
        Shared& s = *shared;
        if (!s.display) continue;
        XShmDetach(s.display, &s.info);
        XFreeGC(s.display, s.gc);
        s.display = nullptr;
    }
}

} // namespace kb::x11
