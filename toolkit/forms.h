// The window toolkit: application, screen, forms, canvas, pens, brushes, fonts, message
// dialogs and the process end. Delphi-style names, plain C++ objects; no SDL in this header.
//
// Everything runs on the program's thread (a presenter thread of the toolkit's only shows what
// was drawn when the program stops calling; internal.h). Form events fire only inside
// TApplication::ProcessMessages; a modal dialog's loop only repaints the other windows (and
// closing one, or a quit, still ends the program).
#pragma once

#include "basis.h"
#include "internal.h"
#include "keys.h"
#include "runtime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
// What Pixels answers outside the canvas: no colour (drawn as white, its low 24 bits).
constexpr TColor clInvalid = -1;

enum TPenMode : std::uint8_t { pmCopy = 4, pmNotXor = 15 }; // any other value draws as pmCopy
enum TPenStyle : std::uint8_t { psSolid = 0 };
enum TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : std::uint8_t { mbOK };
using TMsgDlgButtons = std::vector<TMsgDlgBtn>;
constexpr int mrOk = 1;

struct TPoint {
    int X = 0, Y = 0;
};

// A handler together with the object it runs on, like a method pointer; the object may be null.
template <class... A> class TEvent {
  public:
    using Code = void (*)(void* self, A...);
    TEvent() = default;
    TEvent(Code code, void* self) : code_(code), self_(self) {}
    template <auto Method, class T> static TEvent Of(T* obj) {
        return TEvent([](void* self, A... a) { (static_cast<T*>(self)->*Method)(a...); }, obj);
    }
    explicit operator bool() const { return code_ != nullptr; }
    void operator()(A... a) const {
        if (code_) code_(self_, a...);
    }
    void* Data() const { return self_; }

  private:
    Code code_ = nullptr;
    void* self_ = nullptr;
};
using TNotifyEvent = TEvent<TObject*>;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;
using TKeyEvent = TEvent<TObject*, std::uint16_t&, TShiftState>;
using TKeyPressEvent = TEvent<TObject*, char&>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;

class TPen : public TObject { // new: black, width 1, psSolid, pmCopy
  public:
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }
    int Width() const { return width_; }
    void SetWidth(int w) { width_ = w < 1 ? 1 : w; }
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode m) { mode_ = m; }
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle s) { style_ = s; }
    void Assign(const TPen& p) { *this = p; }

  private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenMode mode_ = pmCopy;
    TPenStyle style_ = psSolid;
};

class TBrush : public TObject { // new: white, bsSolid
  public:
    TColor Color() const { return color_; }
    void SetColor(TColor c); // a clear brush given a colour turns solid
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle s); // made clear, the colour turns white
    void Assign(const TBrush& b) { *this = b; }

  private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

namespace text {
class Face;
std::string default_family();
} // namespace text

class TFont : public TObject { // new: the system's default font, 8 points, black
  public:
    const std::string& Name() const { return name_; }
    void SetName(const std::string& n);
    int Size() const { return size_; }
    void SetSize(int points);
    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }
    text::Face* Face();   // opened on first use; null only if no font exists at all
    void Prepare() const; // starts opening it in the background, for a Face() soon after

  private:
    std::string name_ = text::default_family();
    int size_ = 8;
    TColor color_ = clBlack;
    std::shared_ptr<text::Face> face_;
    bool tried_ = false; // a failed lookup is not repeated until the name or size changes
};

class Framebuffer;

// Draws into its form's framebuffer, in client coordinates; everything is clipped to it.
class TCanvas : public TObject {
  public:
    explicit TCanvas(Framebuffer& fb) : fb_(fb) {}
    TPen* Pen() { return &pen_; }
    TBrush* Brush() { return &brush_; }
    TFont* Font() { return &font_; }
    void SetPen(const TPen& p) { pen_.Assign(p); }       // copies the attributes
    void SetBrush(const TBrush& b) { brush_.Assign(b); } // copies the attributes
    TPoint PenPos() const { return pos_; }
    void SetPenPos(TPoint p) { pos_ = p; }

    void MoveTo(int x, int y) { pos_ = {x, y}; }
    void LineTo(int x, int y); // leaves out the end point, then stands there
    // LineTo, then SetPixel(x, y, c): the pen's line with both end points, in one entry into
    // the toolkit and one dirty box (the line's holds the pixel).
    void LineToAndSetPixel(int x, int y, TColor c);
    void Rectangle(int x1, int y1, int x2, int y2); // right and bottom edge outside
    void Ellipse(int x1, int y1, int x2, int y2);   // inscribed in the same box
    void FillRect(int x1, int y1, int x2, int y2);  // brush only, no outline
    int TextOut(int x, int y, std::string_view s);  // top-left at (x, y); gives TextWidth(s)
    int TextWidth(std::string_view s);
    int TextHeight(std::string_view s);
    TColor Pixel(int x, int y) const;      // clInvalid outside
    void SetPixel(int x, int y, TColor c); // direct, whatever the pen mode

  private:
    Framebuffer& fb_;
    TPen pen_;
    TBrush brush_;
    TFont font_;
    TPoint pos_;
};

class TForm : public TObject {
  public:
    explicit TForm(TObject* owner);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& s);
    int Left() const;
    void SetLeft(int v);
    int Top() const;
    void SetTop(int v);
    int Width() const; // outer size, borders included
    void SetWidth(int v);
    int Height() const;
    void SetHeight(int v);
    int ClientWidth() const;
    int ClientHeight() const;
    TWindowState WindowState() const { return state_; }
    void SetWindowState(TWindowState s);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);
    TColor Color() const { return color_; }
    void SetColor(TColor c); // paints the whole client area in it
    bool Visible() const { return visible_; }
    TCanvas* Canvas() { return canvas_.get(); }

    void Show();    // visible and the active form
    void Hide();    // no longer shown; the main form becomes the active one
    void Repaint(); // presents the whole client area now
    void Update();  // presents what was drawn since the last present

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnDblClick;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TCloseQueryEvent OnCloseQuery;

    // Toolkit internals.
    std::uint32_t WindowId() const { return window_id_; }
    kb::Framebuffer& Framebuffer() { return *fb_; }
    // Dirty: what was drawn since, shown before it returns; Whole: the whole window so; Drawing:
    // what was drawn, the pump's present while the program draws on (the door need not wait).
    enum class Presenting : std::uint8_t { Dirty, Whole, Drawing };
    void Present(Presenting what);
    void Fit(); // alClient + maximized + visible: cover the work area
    void ClientResized(int w, int h);

  private:
    std::string caption_;
    int left_ = 0, top_ = 0, width_ = 320, height_ = 240;
    TWindowState state_ = wsNormal;
    TAlign align_ = alNone;
    TColor color_ = 0xF0F0F0;
    bool visible_ = false;
    bool shows_all_ = false; // the last whole present reached the window
    std::uint32_t window_id_ = 0;
    std::unique_ptr<kb::Framebuffer> fb_;
    std::unique_ptr<TCanvas> canvas_;
};

class TApplication : public TObject {
  public:
    void Initialize();
    // Creates a form owned by the application; the first one becomes the main form.
    template <class F> void CreateForm(F*& ref) {
        ref = new F(this);
        Adopt(ref);
    }
    // The pump: processes every pending message and presents drawing when due, and returns; never
    // waits. Asks the system at most once per kPollInterval, answering calls in between from what
    // it already has. Inline (below): the pens call it in every operation.
    void ProcessMessages();
    const std::string& Title() const; // defaults to the program file's name
    void SetTitle(const std::string& t) { title_ = t; }
    TForm* MainForm() const { return main_form_; }

    // Toolkit internals.
    void Adopt(TForm* f);
    void Forget(TForm* f);
    TForm* FindForm(std::uint32_t window_id) const;
    const std::vector<TForm*>& Forms() const { return forms_; }
    void DestroyForms();

  private:
    std::string title_;
    TForm* main_form_ = nullptr;
    std::vector<TForm*> forms_;
};

class TScreen : public TObject {
  public:
    int Width() const; // the primary display
    int Height() const;
    TForm* ActiveForm() const { return active_; }
    void SetActiveForm(TForm* f) { active_ = f; }
    void WorkArea(int& left, int& top, int& width, int& height) const; // minus the task bar

  private:
    TForm* active_ = nullptr;
};

extern TApplication* Application; // set by the toolkit's start-up
extern TScreen* Screen;

// Modal; centred on the screen. mtCustom: no icon, the application's title as caption;
// mtError: caption "Fehler" and an error icon. Returns mrOk however it is dismissed.
int MessageDlg(const std::string& msg, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int help_ctx);
// Centred first, then Left := x if x >= 0 and Top := y if y >= 0 (screen pixels).
int MessageDlgPos(const std::string& msg, TMsgDlgType type, const TMsgDlgButtons& buttons,
                  int help_ctx, int x, int y);

// Ends the process: the registered exit procedures (the library's shut-down), then the
// toolkit's shut-down, then the end with `status`. Never returns; the program's own objects,
// static ones included, are not destroyed. Returning from main ends through the same
// shut-downs, after the static objects.
[[noreturn]] void Halt(int status = 0);
// Runs at the process end before the toolkit shuts down, last added first; `name` says what
// it shuts down.
void AddExitProc(void (*proc)(), const char* name);
// The toolkit's start-up: Application and Screen exist afterwards. Idempotent.
void ToolkitStartup();

// The pump's hot path, most calls: no tick and nothing drawn since the last look, so neither the
// clock nor the system is asked.
inline void TApplication::ProcessMessages() {
    PumpState& p = g_pump;
    if (++p.pumps != p.look_at && !p.attention.load(std::memory_order_relaxed)) return;
    poll_and_present();
}

} // namespace kb
