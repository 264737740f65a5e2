// The Win32 door: the plain Windows API (user32, gdi32), the only file that includes it beside
// the system facts and the text engine. Windows' messages are already what the toolkit speaks:
// virtual-key codes, WM_CHAR characters, CS_DBLCLKS double-clicks, SetCapture.
//
// A thread of the door's own owns every window and serves its messages at once (Windows hands a
// window's messages only to the thread that made it), so the close box, Alt+F4 and the system's
// repaints are answered while the program computes or sleeps. The program's thread has it make,
// change and end windows (call), and presents into them itself.
//
// The window procedure only records: each message becomes a platform::Event in a queue that
// poll() hands over to the program's side, so toolkit handlers never run on the door's thread.
#include "win32.h"

#include "cp1252.h"
#include "keys.h"
#include "platform/door.h"
#include "platform/system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kb::win32 {
namespace {

using platform::Bounds;
using platform::Event;
using platform::WindowId;

constexpr wchar_t kClass[] = L"KritzelbauForm";
constexpr wchar_t kHelperClass[] = L"KritzelbauDoor";
constexpr UINT kRun = WM_APP + 1; // lParam: a std::function<void()> to run on the door's thread
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME;

std::wstring wide_caption(const std::string& t) {
    std::wstring w;
    if (cp1252::is_multibyte_utf8(t)) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, t.data(), int(t.size()), nullptr, 0);
        w.resize(static_cast<std::size_t>(std::max(n, 0)));
        if (n > 0) MultiByteToWideChar(CP_UTF8, 0, t.data(), int(t.size()), w.data(), n);
        return w;
    }
    for (unsigned char c : t) w += static_cast<wchar_t>(cp1252::to_unicode(c)); // all in the BMP
    return w;
}

std::string error_text(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s;
    if (text) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            s.resize(static_cast<std::size_t>(n - 1));
            WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
        }
        LocalFree(text);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "Windows error " + std::to_string(code) : s;
}

std::uint8_t key_mods() {
    std::uint8_t m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= ssShift;
    if (GetKeyState(VK_MENU) < 0) m |= ssAlt;
    if (GetKeyState(VK_CONTROL) < 0) m |= ssCtrl;
    return m;
}

// A window and what was last presented into it, kept for WM_PAINT.
struct Window {
    HWND hwnd = nullptr;
    WindowId id = 0;
    DWORD style = 0, ex_style = 0;
    bool maximize_on_show = false;
    // Where a hidden window goes as it is shown: Wine answers the sizes given to a hidden window
    // from the X server's events, and heard before a maximized one is shown, they left it larger
    // than its X window where no window manager runs. Given as it is shown, as when the
    // program's own thread made the windows, they size it as its X window is.
    std::optional<RECT> hidden_rect;
    // Under Wine a window shown maximized after being placed while hidden is in flux: Wine
    // maximizes it at once, but does not resize a maximized X window, and where no window
    // manager runs it takes the X window's size back when the X server confirms the placement.
    bool in_flux = false;
    // On the door's thread: WM_WINDOWPOSCHANGED heard, when last, and how many as it was shown.
    unsigned moves = 0, moves_shown = 0;
    DWORD last_move = 0;
    std::mutex lock;   // what follows: present() may come from another thread than WM_PAINT
    bool gone = false; // destroyed: nothing to present into any more
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    std::uint32_t* bits = nullptr; // top-down 0x00RRGGBB, as the toolkit's framebuffer
    int width = 0, height = 0;
    // What WM_PAINT shows: `memory`, the copy presented into, or the framebuffer's own DIB
    // section where the door lent it one (window_pixels); null before the first present.
    HDC shown = nullptr;
    int shown_width = 0, shown_height = 0;
};

// A DIB section lent to a window's framebuffer: presenting it is a BitBlt, no copy.
struct Lent {
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
    WindowId window = 0;
};

class Win32Door;
Win32Door* g_door = nullptr;
// Set as the process end begins (Door::process_ending): the program is on its way out.
HANDLE g_ending = nullptr;

BOOL WINAPI console_handler(DWORD);
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK helper_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
DWORD WINAPI serve_windows(void* door);

class Win32Door final : public platform::Door {
  public:
    bool start(std::string* why) override {
        if (up_) return true;
        dpi_aware();
        instance_ = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance_;
        wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            if (why) *why = error_text(GetLastError());
            return false;
        }
        WNDCLASSEXW helper{};
        helper.cbSize = sizeof helper;
        helper.lpfnWndProc = helper_proc;
        helper.hInstance = instance_;
        helper.lpszClassName = kHelperClass;
        if (!RegisterClassExW(&helper) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            if (why) *why = error_text(GetLastError());
            return false;
        }
        g_door = this;
        if (!thread_) {
            arrived_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            g_ending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ready_ = ready;
            thread_ = CreateThread(nullptr, 0, serve_windows, this, 0, &thread_id_);
            if (!thread_ || !arrived_ || !g_ending || !ready) {
                if (why) *why = error_text(GetLastError());
                return false;
            }
            WaitForSingleObject(ready, INFINITE);
            CloseHandle(ready);
            if (!helper_) {
                if (why) *why = helper_error_;
                return false;
            }
        }
        SetConsoleCtrlHandler(console_handler, TRUE);
        up_ = true;
        return true;
    }
    bool started() const override { return up_; }
    void stop() override {
        if (!up_) return;
        up_ = false;
        for (;;) {
            WindowId id = 0;
            {
                std::lock_guard<std::mutex> hold(map_lock_);
                if (windows_.empty()) break;
                id = windows_.begin()->first;
            }
            destroy(id);
        }
        SetConsoleCtrlHandler(console_handler, FALSE);
    }

    Bounds display() override {
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    Bounds work_area() override {
        RECT r{};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0) || r.right <= r.left ||
            r.bottom <= r.top)
            return display();
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    WindowId create_window(const std::string& caption, Bounds b, std::string* why) override {
        return make(caption, b, kFormStyle, 0, nullptr, why);
    }
    WindowId create_dialog(const std::string& caption, Bounds b, WindowId owner,
                           std::string* why) override {
        auto o = find(owner);
        // Owned: kept above its owner and out of the task bar.
        return make(caption, b, kDialogStyle, kDialogExStyle, o ? o->hwnd : nullptr, why);
    }
    void destroy(WindowId id) override {
        std::shared_ptr<Window> w;
        {
            std::lock_guard<std::mutex> hold(map_lock_);
            auto it = windows_.find(id);
            if (it == windows_.end()) return;
            w = std::move(it->second);
            windows_.erase(it);
        }
        call([&] {
            if (GetCapture() == w->hwnd) ReleaseCapture();
            DestroyWindow(w->hwnd);
        });
        if (focus_.load() == w->hwnd) focus_.store(nullptr);
        std::lock_guard<std::mutex> hold(w->lock);
        w->gone = true;
        if (w->memory) DeleteDC(w->memory);
        if (w->bitmap) DeleteObject(w->bitmap);
        w->memory = nullptr;
        w->bitmap = nullptr;
        w->shown = nullptr; // a lent DIB section goes with its framebuffer (release_pixels)
    }
    void set_caption(WindowId id, const std::string& t) override {
        if (auto w = find(id)) {
            const std::wstring caption = wide_caption(t);
            call([&] { SetWindowTextW(w->hwnd, caption.c_str()); });
        }
    }
    // The client area's top-left corner, as SDL places windows.
    void move(WindowId id, int x, int y) override {
        auto w = find(id);
        if (!w) return;
        RECT r{x, y, x + 100, y + 100};
        AdjustWindowRectEx(&r, w->style, FALSE, w->ex_style);
        if (auto h = hidden(*w)) {
            OffsetRect(&*h, r.left - h->left, r.top - h->top);
            w->hidden_rect = h;
            return;
        }
        call([&] {
            SetWindowPos(w->hwnd, nullptr, r.left, r.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
    void resize(WindowId id, int cw, int ch) override {
        auto w = find(id);
        if (!w) return;
        RECT r{0, 0, std::max(cw, 1), std::max(ch, 1)};
        AdjustWindowRectEx(&r, w->style, FALSE, w->ex_style);
        if (auto h = hidden(*w)) {
            h->right = h->left + (r.right - r.left);
            h->bottom = h->top + (r.bottom - r.top);
            w->hidden_rect = h;
            return;
        }
        call([&] {
            SetWindowPos(w->hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
    void client_size(WindowId id, int& cw, int& ch) override {
        cw = ch = 0;
        RECT r{};
        auto w = find(id);
        if (w && w->hidden_rect) {
            int t, l, b, rt;
            borders(id, t, l, b, rt);
            cw = std::max<int>(w->hidden_rect->right - w->hidden_rect->left - l - rt, 0);
            ch = std::max<int>(w->hidden_rect->bottom - w->hidden_rect->top - t - b, 0);
            return;
        }
        if (w && GetClientRect(w->hwnd, &r)) {
            cw = r.right - r.left;
            ch = r.bottom - r.top;
        }
    }
    void borders(WindowId id, int& top, int& left, int& bottom, int& right) override {
        top = left = bottom = right = 0;
        auto w = find(id);
        if (!w) return;
        RECT r{0, 0, 100, 100};
        if (!AdjustWindowRectEx(&r, w->style, FALSE, w->ex_style)) return;
        top = -r.top;
        left = -r.left;
        bottom = r.bottom - 100;
        right = r.right - 100;
    }
    void show(WindowId id) override {
        auto w = find(id);
        if (!w) return;
        call([&] {
            bool placed = false;
            if (w->hidden_rect) {
                const RECT& r = *w->hidden_rect;
                RECT now{};
                placed = !GetWindowRect(w->hwnd, &now) || !EqualRect(&now, &r);
                SetWindowPos(w->hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                w->hidden_rect.reset();
            }
            const bool maximized = w->maximize_on_show && !IsWindowVisible(w->hwnd);
            ShowWindow(w->hwnd, w->maximize_on_show ? SW_SHOWMAXIMIZED : SW_SHOW);
            UpdateWindow(w->hwnd);
            w->in_flux = placed && maximized && under_wine();
            w->moves_shown = w->moves;
        });
    }
    // Until Wine has heard the X server's answer to the placement (its X events come to the
    // door's thread), then what a window manager does next: asked before, the client size is
    // Windows' maximized one, without side borders, and larger than the X window stays.
    void settle(WindowId id) override {
        auto w = find(id);
        if (!w || !w->in_flux) return;
        call([&] {
            w->in_flux = false;
            const DWORD start = GetTickCount();
            constexpr DWORD kAtMost = 1000, kQuiet = 50; // a manager's maximize follows at once
            for (;;) {
                MSG m;
                while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&m);
                    DispatchMessageW(&m);
                }
                const DWORD now = GetTickCount();
                const bool heard = w->moves != w->moves_shown;
                if (now - start >= kAtMost || (heard && now - w->last_move >= kQuiet)) return;
                const DWORD limit = heard ? kQuiet - (now - w->last_move) : kAtMost - (now - start);
                MsgWaitForMultipleObjectsEx(0, nullptr, limit, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
        });
    }
    void hide(WindowId id) override {
        if (auto w = find(id)) call([&] { ShowWindow(w->hwnd, SW_HIDE); });
    }
    void focus(WindowId id) override {
        auto w = find(id);
        if (!w) return;
        call([&] {
            SetForegroundWindow(w->hwnd);
            SetFocus(w->hwnd);
        });
    }
    bool has_focus(WindowId id) override {
        auto w = find(id);
        return w && focus_.load() == w->hwnd;
    }
    // Before the window is shown only remembered: ShowWindow(SW_MAXIMIZE) would show it.
    void maximize(WindowId id) override {
        auto w = find(id);
        if (!w) return;
        if (IsWindowVisible(w->hwnd))
            call([&] { ShowWindow(w->hwnd, SW_MAXIMIZE); });
        else
            w->maximize_on_show = true;
    }

    // The framebuffer in a DIB section of the window's: otherwise each window's pixels would
    // be there twice, in the framebuffer and in the DIB section presented from.
    std::uint32_t* window_pixels(WindowId id, int stride, int rows) override {
        if (!find(id)) return nullptr;
        Lent l{CreateCompatibleDC(nullptr), nullptr, stride, rows, id};
        if (!l.memory) return nullptr;
        void* bits = nullptr;
        const BITMAPINFO bi = top_down(stride, rows);
        l.bitmap = CreateDIBSection(l.memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!l.bitmap) {
            DeleteDC(l.memory);
            return nullptr;
        }
        SelectObject(l.memory, l.bitmap);
        auto* p = static_cast<std::uint32_t*>(bits);
        std::lock_guard<std::mutex> hold(lent_lock_);
        lent_[p] = l;
        return p;
    }
    void release_pixels(std::uint32_t* p) override {
        Lent l;
        {
            std::lock_guard<std::mutex> hold(lent_lock_);
            auto it = lent_.find(p);
            if (it == lent_.end()) return;
            l = it->second;
            lent_.erase(it);
        }
        if (auto w = find(l.window)) {
            std::lock_guard<std::mutex> hold(w->lock);
            if (w->shown == l.memory) w->shown = nullptr;
        }
        DeleteDC(l.memory);
        DeleteObject(l.bitmap);
    }

    bool present(WindowId id, const raster::Image& src, raster::Rect r) override {
        auto w = find(id);
        if (!w) {
            set_error("no such window");
            return false;
        }
        std::lock_guard<std::mutex> hold(w->lock);
        if (w->gone) {
            set_error("the window is gone");
            return false;
        }
        Lent l;
        {
            std::lock_guard<std::mutex> hold_lent(lent_lock_);
            auto it = lent_.find(src.pixels);
            if (it != lent_.end()) l = it->second;
        }
        if (l.memory) {
            w->shown = l.memory;
            w->shown_width = l.width;
            w->shown_height = l.height;
            r = raster::intersect(r, raster::bounds(src));
            if (r.left >= r.right || r.top >= r.bottom) return true;
            HDC dc = GetDC(w->hwnd);
            if (!dc) return true; // shown by the next WM_PAINT
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, l.memory, r.left, r.top,
                   SRCCOPY);
            ReleaseDC(w->hwnd, dc);
            GdiFlush(); // GDI may batch the BitBlt: it reads the pixels before the next primitive
            flush_to_screen();
            return true;
        }
        if (src.width != w->width || src.height != w->height) {
            if (!reallocate(*w, src.width, src.height)) return false;
            r = {0, 0, src.width, src.height}; // a new image holds nothing yet
        }
        w->shown = w->memory;
        w->shown_width = w->width;
        w->shown_height = w->height;
        r = raster::intersect(r, {0, 0, src.width, src.height});
        if (r.left >= r.right || r.top >= r.bottom) return true;
        const std::size_t n = static_cast<std::size_t>(r.right - r.left) * 4;
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(w->bits + static_cast<std::size_t>(y) * w->width + r.left,
                        src.pixels + static_cast<std::size_t>(y) * src.stride + r.left, n);
        HDC dc = GetDC(w->hwnd);
        if (!dc) return true; // shown by the next WM_PAINT
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, w->memory, r.left, r.top,
               SRCCOPY);
        ReleaseDC(w->hwnd, dc);
        flush_to_screen();
        return true;
    }
    std::string last_error() override {
        std::lock_guard<std::mutex> hold(error_lock_);
        return error_;
    }

    // What the door's thread recorded since: no system call.
    void poll() override {
        if (!waiting_.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> hold(incoming_lock_);
        queue_.insert(queue_.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
        waiting_.store(false, std::memory_order_relaxed);
    }
    bool next(Event& e) override {
        if (queue_.empty()) return false;
        e = queue_.front();
        queue_.pop_front();
        return true;
    }
    bool wait(Event& e, int ms) override {
        const DWORD start = GetTickCount();
        for (;;) {
            poll();
            if (next(e)) return true;
            const DWORD spent = GetTickCount() - start;
            if (spent >= static_cast<DWORD>(std::max(ms, 0))) return false;
            WaitForSingleObject(arrived_, static_cast<DWORD>(ms) - spent);
        }
    }
    bool pending(Event::Kind kind, WindowId id) override {
        return std::any_of(queue_.begin(), queue_.end(),
                           [&](const Event& e) { return e.kind == kind && e.window == id; });
    }
    void drop_text() override {
        poll();
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [](const Event& e) { return e.kind == Event::Text; }),
                     queue_.end());
    }
    std::uint32_t now_ms() override { return GetTickCount(); }
    int double_click_ms() override { return static_cast<int>(GetDoubleClickTime()); }
    // The display's dots per inch, as a program aware of them reads it (dpi_aware): 144 at 150%.
    double text_scale() override {
        HDC dc = GetDC(nullptr);
        const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
        if (dc) ReleaseDC(nullptr, dc);
        return dpi >= 96 ? dpi / 96.0 : 1;
    }
    void process_ending() override {
        if (g_ending) SetEvent(g_ending);
    }

    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // On the door's thread: its helper window, then its messages until the process ends.
    void serve() {
        helper_ = CreateWindowExW(0, kHelperClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance_, nullptr);
        if (!helper_) helper_error_ = error_text(GetLastError());
        SetEvent(ready_);
        if (!helper_) return;
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }

    // On the door's thread, where the system ends the process as soon as this returns (log-off):
    // the program's own end comes first if it begins within `ms`; meanwhile its calls are served.
    void await_own_end(DWORD ms) {
        const DWORD start = GetTickCount();
        bool ending = false;
        for (;;) {
            const DWORD limit = ending ? 5000 : ms, spent = GetTickCount() - start;
            if (spent >= limit) return;
            const DWORD r = MsgWaitForMultipleObjectsEx(ending ? 0 : 1, &g_ending, limit - spent,
                                                        QS_SENDMESSAGE, 0);
            if (r == WAIT_OBJECT_0 && !ending) ending = true;
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
    }

    // From any thread: the close query at the program's next pump (Ctrl+C, log-off).
    void push_quit() {
        Event e;
        e.kind = Event::Quit;
        push(e);
    }

  private:
    // Wine's ntdll has it; Windows' has not.
    static bool under_wine() {
        static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
        return wine;
    }

    static void dpi_aware() {
        // One canvas pixel is one screen pixel on a scaled display too. Per monitor where the
        // system knows it (Windows 10 1703 on), else for the whole system (Vista on).
        HMODULE user = GetModuleHandleW(L"user32.dll");
        using SetContext = BOOL(WINAPI*)(HANDLE);
        auto set_context = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
        if (set_context && set_context(reinterpret_cast<HANDLE>(-4))) // PER_MONITOR_AWARE_V2
            return;
        SetProcessDPIAware();
    }

    WindowId make(const std::string& caption, Bounds b, DWORD style, DWORD ex_style, HWND owner,
                  std::string* why) {
        auto w = std::make_shared<Window>();
        w->id = ++last_id_;
        w->style = style;
        w->ex_style = ex_style;
        RECT r{b.x, b.y, b.x + std::max(b.w, 1), b.y + std::max(b.h, 1)};
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
        const std::wstring text = wide_caption(caption);
        DWORD error = 0;
        call([&] {
            w->hwnd = CreateWindowExW(ex_style, kClass, text.c_str(), style, r.left, r.top,
                                      r.right - r.left, r.bottom - r.top, owner, nullptr, instance_,
                                      nullptr);
            if (!w->hwnd) {
                error = GetLastError();
                return;
            }
            std::lock_guard<std::mutex> hold(map_lock_);
            windows_.emplace(w->id, w);
            SetWindowLongPtrW(w->hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(w->id));
        });
        if (!w->hwnd) {
            if (why) *why = error_text(error);
            return 0;
        }
        return w->id;
    }

    static BITMAPINFO top_down(int width, int height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = std::max(width, 1);
        bi.bmiHeader.biHeight = -std::max(height, 1); // top-down, as the framebuffer
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        return bi;
    }

    // Runs f on the door's thread, which owns the windows, and returns once it has run (a sent
    // message, which the system's own loops, a window dragged, deliver too).
    template <class F> void call(F&& f) {
        if (GetCurrentThreadId() == thread_id_) {
            f();
            return;
        }
        std::function<void()> job(std::forward<F>(f));
        SendMessageW(helper_, kRun, 0, reinterpret_cast<LPARAM>(&job));
    }

    // After a present from a thread other than the door's: Wine copies a window's pixels to the
    // X server only when a thread of the process looks for messages, which a program that
    // computes, and the presenter, never do. Windows shows them at once; there it costs a call.
    static void flush_to_screen() {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
    }

    bool reallocate(Window& w, int width, int height) {
        if (w.bitmap) DeleteObject(w.bitmap);
        w.bitmap = nullptr;
        w.bits = nullptr;
        w.width = w.height = 0;
        if (!w.memory) w.memory = CreateCompatibleDC(nullptr);
        const BITMAPINFO bi = top_down(width, height);
        void* bits = nullptr;
        if (w.memory) w.bitmap = CreateDIBSection(w.memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!w.bitmap) {
            set_error("no DIB section of " + std::to_string(width) + " x " +
                      std::to_string(height) + ": " + error_text(GetLastError()));
            return false;
        }
        SelectObject(w.memory, w.bitmap);
        w.bits = static_cast<std::uint32_t*>(bits);
        w.width = width;
        w.height = height;
        return true;
    }

    // The window rectangle a hidden window is to have; nothing once it is visible.
    std::optional<RECT> hidden(Window& w) {
        if (IsWindowVisible(w.hwnd)) return std::nullopt;
        if (w.hidden_rect) return w.hidden_rect;
        RECT r{};
        if (!GetWindowRect(w.hwnd, &r)) return std::nullopt;
        return r;
    }

    std::shared_ptr<Window> find(WindowId id) {
        std::lock_guard<std::mutex> hold(map_lock_);
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : it->second;
    }

    void set_error(std::string why) {
        std::lock_guard<std::mutex> hold(error_lock_);
        error_ = std::move(why);
    }

    void push(const Event& e) {
        {
            std::lock_guard<std::mutex> hold(incoming_lock_);
            incoming_.push_back(e);
            waiting_.store(true, std::memory_order_release);
        }
        SetEvent(arrived_);
        // A program that has stopped calling the library hears nothing of a close: the presenter
        // answers it for the program.
        if (e.kind == Event::Close || e.kind == Event::Quit) platform::wake();
    }

    Event mouse(Event::Kind kind, WindowId id, LPARAM lp, int button, int clicks) {
        Event e;
        e.kind = kind;
        e.window = id;
        // Signed: a captured mouse reports positions left of and above the window as negative.
        e.x = static_cast<short>(LOWORD(lp));
        e.y = static_cast<short>(HIWORD(lp));
        e.button = static_cast<std::uint8_t>(button);
        e.clicks = static_cast<std::uint8_t>(clicks);
        e.mods = key_mods();
        e.time = static_cast<std::uint32_t>(GetMessageTime());
        return e;
    }

    void key_down(const Event& e) {
        // Plain Tab is no key of the form's, and neither is its character.
        drop_character_ = e.vk == VK_TAB && !(e.mods & ssCtrl);
        down_.set(e.vk & 0xFF);
        if (!modifier(e.vk)) {
            after_dead_ = dead_ != 0;
            dead_ = 0;
        }
        push(e);
    }

    // A dead key followed by one it does not compose with gives both characters on Windows,
    // twice the same one two: "^q", "^^". Wine's X input method keeps such presses to itself
    // (their releases come, their presses never) and gives nothing, or one "^" for two. What
    // Windows reports as usual never takes this path.
    void key_up(WindowId id, std::uint16_t vk, LPARAM lp) {
        const bool reported = down_.test(vk & 0xFF);
        down_.reset(vk & 0xFF);
        if (modifier(vk)) return;
        if (reported) {
            after_dead_ = false;
            return;
        }
        BYTE state[256];
        if (!GetKeyboardState(state)) return;
        const HKL layout = GetKeyboardLayout(0);
        const UINT scan = (static_cast<UINT>(lp) >> 16) & 0xFF;
        wchar_t made[4] = {};
        // 4: the system's own dead key in waiting stays as it is (Windows 10 1607 on).
        const int n = ToUnicodeEx(vk, scan, state, made, 4, 4, layout);
        if (n < 0) {
            // Its spacing character: ToUnicodeEx gives Wine's Unix code page's, U+FFFD for a
            // "´" outside ASCII under UTF-8.
            const auto spacing =
                static_cast<wchar_t>(MapVirtualKeyExW(vk, MAPVK_VK_TO_CHAR, layout));
            if (!spacing) return;
            if (after_dead_) { // the system composed the pair into one character: the other
                text(id, spacing);
            } else if (dead_) { // two that do not compose
                text(id, dead_);
                text(id, spacing);
                dead_ = 0;
            } else {
                dead_ = spacing;
            }
            after_dead_ = false;
            return;
        }
        if (after_dead_ || !dead_) { // composed, or a press the system missed
            after_dead_ = false;
            return;
        }
        Event e;
        e.kind = Event::KeyDown;
        e.window = id;
        e.vk = vk;
        e.mods = key_mods();
        e.time = static_cast<std::uint32_t>(GetMessageTime());
        const wchar_t dead = dead_;
        key_down(e);
        down_.reset(vk & 0xFF);
        after_dead_ = false;
        text(id, dead);
        for (int i = 0; i < n; ++i) character(id, made[i]);
    }

    static bool modifier(std::uint16_t vk) {
        switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_CAPITAL:
            return true;
        default:
            return false;
        }
    }

    void character(WindowId id, wchar_t unit) {
        char32_t c = unit;
        if (unit >= 0xD800 && unit < 0xDC00) {
            high_surrogate_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (!high_surrogate_) return;
            c = 0x10000 + ((char32_t(high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
        }
        high_surrogate_ = 0;
        // Only the one character that follows such a key-down (a repeat brings its own).
        const bool dropped = drop_character_;
        drop_character_ = false;
        if (!dropped) text(id, c);
    }

    // Windows-1252, as an ANSI window would get it: '?' for what it lacks.
    void text(WindowId id, char32_t c) {
        if (c == 0) return; // (Ctrl+2): the event's string would end before it began
        const int b = cp1252::from_unicode(c);
        const char32_t u = b >= 0 ? cp1252::to_unicode(static_cast<unsigned char>(b)) : U'?';
        Event e;
        e.kind = Event::Text;
        e.window = id;
        e.time = static_cast<std::uint32_t>(GetMessageTime());
        const std::string t = cp1252::encode_utf8({&u, 1});
        std::memcpy(e.text, t.data(), t.size()); // at most 3 of its 32 bytes
        push(e);
    }

    bool up_ = false;
    HINSTANCE instance_ = nullptr;
    WindowId last_id_ = 0;
    // present() may come from another thread than the one that makes and ends windows.
    std::mutex map_lock_;
    std::map<WindowId, std::shared_ptr<Window>> windows_;
    // Taken inside a window's lock, never the other way round.
    std::mutex lent_lock_;
    std::map<const std::uint32_t*, Lent> lent_;
    HANDLE thread_ = nullptr, ready_ = nullptr;
    DWORD thread_id_ = 0;
    HWND helper_ = nullptr;
    std::string helper_error_;
    // The door's thread records into incoming_; poll() moves it to queue_, the program's side.
    std::mutex incoming_lock_;
    std::deque<Event> incoming_;
    std::atomic<bool> waiting_{false}; // incoming_ holds something
    HANDLE arrived_ = nullptr;         // set at each push, for wait()
    std::deque<Event> queue_;
    std::atomic<HWND> focus_{nullptr}; // the window with the keyboard focus, as last heard
    std::mutex error_lock_;
    std::string error_;
    wchar_t high_surrogate_ = 0;
    bool drop_character_ = false; // of the last key-down
    // Of the door's thread: the keys whose press was reported and not yet their release; the
    // character of a dead key whose press the system kept to itself (dead_key); whether the
    // press reported last came after such a one (composed: the system gave what it makes).
    std::bitset<256> down_;
    wchar_t dead_ = 0;
    bool after_dead_ = false;
};

LRESULT Win32Door::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const auto id = static_cast<WindowId>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (id == 0) return DefWindowProcW(hwnd, msg, wp, lp); // still being created
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
        const int button = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)   ? 0
                           : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) ? 1
                                                                                : 2;
        // The second press of a double-click arrives as WM_xBUTTONDBLCLK: the toolkit reads an
        // even click count as a double-click.
        const bool dbl =
            msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
        SetCapture(hwnd);
        push(mouse(Event::MouseDown, id, lp, button, dbl ? 2 : 1));
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const int button = msg == WM_LBUTTONUP ? 0 : msg == WM_RBUTTONUP ? 1 : 2;
        if (!(wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && GetCapture() == hwnd)
            ReleaseCapture();
        push(mouse(Event::MouseUp, id, lp, button, 1));
        return 0;
    }
    case WM_MOUSEMOVE:
        push(mouse(Event::MouseMove, id, lp, 0, 0));
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        Event e;
        e.kind = Event::KeyDown;
        e.window = id;
        e.vk = static_cast<std::uint16_t>(wp);
        e.mods = key_mods();
        e.repeat = (lp & (1 << 30)) != 0;
        e.time = static_cast<std::uint32_t>(GetMessageTime());
        key_down(e);
        // Alt+F4 and the system menu's shortcuts.
        return msg == WM_SYSKEYDOWN ? DefWindowProcW(hwnd, msg, wp, lp) : 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        key_up(id, static_cast<std::uint16_t>(wp), lp);
        break;
    case WM_CHAR:
        character(id, static_cast<wchar_t>(wp));
        return 0;
    case WM_SETFOCUS:
        focus_.store(hwnd);
        down_.reset(); // what was held meanwhile was another window's
        dead_ = 0;
        after_dead_ = false;
        return 0;
    case WM_KILLFOCUS:
        if (focus_.load() == hwnd) focus_.store(nullptr);
        return 0;
    case WM_SYSCHAR: // Alt+letter: no character, and no beep for a menu that is not there
        return 0;
    case WM_SYSCOMMAND:
        // F10 or Alt alone would enter the menu bar's mode and take the keys that follow.
        if ((wp & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    case WM_CLOSE: {
        Event e;
        e.kind = Event::Close;
        e.window = id;
        push(e);
        return 0; // DefWindowProc would destroy the window: the toolkit decides
    }
    case WM_QUERYENDSESSION:
        push_quit();
        return TRUE;
    case WM_ENDSESSION:
        if (wp) {
            push_quit();
            await_own_end(500);
        }
        return 0;
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) {
            Event e;
            e.kind = Event::Resized;
            e.window = id;
            e.x = LOWORD(lp);
            e.y = HIWORD(lp);
            push(e);
            e.kind = Event::Exposed;
            push(e);
        }
        return 0;
    case WM_GETMINMAXINFO: {
        // The system holds a window to the screen and its frame, counting a caption only as
        // high as its borders: a window manager's title bar atop Wine's window then cut the
        // client short of the window's bottom at 144 dpi (a band nobody paints). A client as
        // large as the screen is always allowed.
        auto* limits = reinterpret_cast<MINMAXINFO*>(lp);
        RECT r{0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        if (AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)))) {
            limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, r.right - r.left);
            limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, r.bottom - r.top);
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
        if (auto w = find(id)) {
            ++w->moves;
            w->last_move = GetTickCount();
        }
        break; // DefWindowProc sends WM_SIZE and WM_MOVE
    case WM_ERASEBKGND:
        return 1; // the image covers it all
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (auto w = find(id)) {
            std::lock_guard<std::mutex> hold(w->lock);
            const RECT& r = ps.rcPaint;
            if (w->shown)
                BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, w->shown, r.left,
                       r.top, SRCCOPY);
            // Beyond what was presented: the form's white until the toolkit presents it.
            const int sw = w->shown ? w->shown_width : 0, sh = w->shown ? w->shown_height : 0;
            if (r.right > sw || r.bottom > sh) {
                HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
                RECT right{std::max<LONG>(r.left, sw), r.top, r.right, r.bottom};
                RECT below{r.left, std::max<LONG>(r.top, sh), r.right, r.bottom};
                FillRect(dc, &right, white);
                FillRect(dc, &below, white);
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!g_door) return DefWindowProcW(hwnd, msg, wp, lp);
    return g_door->handle(hwnd, msg, wp, lp);
}

LRESULT CALLBACK helper_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRun) {
        (*reinterpret_cast<std::function<void()>*>(lp))();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

DWORD WINAPI serve_windows(void* door) {
    static_cast<Win32Door*>(door)->serve();
    return 0;
}

// Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down: the close query, at the
// program's next pump. A program that has not begun to end by then, because it never calls the
// library, ends as Windows ends it.
BOOL WINAPI console_handler(DWORD) {
    if (!g_door) return FALSE;
    g_door->push_quit();
    if (WaitForSingleObject(g_ending, 500) != WAIT_OBJECT_0) return FALSE;
    Sleep(5000); // its own end comes first
    return FALSE;
}

} // namespace

platform::Door& door() {
    static Win32Door d;
    return d;
}

} // namespace kb::win32
