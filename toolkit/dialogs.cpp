// MessageDlg and MessageDlgPos: small modal windows of our own, drawn with our own canvas.
#include "forms.h"
#include "framebuffer.h"
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace kb {

namespace {

constexpr TColor kFace = 0xF0F0F0, kButton = 0xE1E1E1, kFocus = 0xD77800, kPressed = 0xF7E4CC,
                 kIconRed = 0x2311E8;
// At 96 dots per inch, and as much larger as the system's text is (TFont's text_scale). Small
// enough that "Beenden" at (client width - 110, client height - 80) fits on the screen at 96.
constexpr int kSide = 11, kMargin = 10, kIcon = 32, kButtonW = 88, kButtonH = 24;

int scaled(int px) { return static_cast<int>(px * g_toolkit.text_scale + 0.5); }

struct Layout {
    int width, height;
    int text_x, text_y;
    TPoint button; // top-left
    int button_w, button_h, side, margin, icon;
};

Layout layout(TCanvas& c, const std::string& msg, bool icon) {
    // Capped, so the sums below stay in range even for an absurdly long message.
    const int tw = std::min(c.TextWidth(msg), 1 << 20), th = std::max(c.TextHeight(msg), 1);
    Layout l{};
    l.side = scaled(kSide);
    l.margin = scaled(kMargin);
    l.icon = scaled(kIcon);
    l.button_w = scaled(kButtonW);
    l.button_h = scaled(kButtonH);
    const int body = icon ? std::max(th, l.icon) : th;
    l.text_x = l.side + (icon ? l.icon + scaled(12) : 0);
    l.text_y = l.margin + (body - th) / 2;
    l.width = std::max(l.text_x + tw + l.side, l.button_w + 2 * l.side);
    l.height = l.margin + body + l.margin + l.button_h + l.margin;
    l.button = {(l.width - l.button_w) / 2, l.height - l.margin - l.button_h};
    return l;
}

void paint(TCanvas& c, const Layout& l, const std::string& msg, bool icon, bool pressed) {
    c.Pen()->SetColor(kFace);
    c.Brush()->SetColor(kFace);
    c.Brush()->SetStyle(bsSolid);
    c.Rectangle(0, 0, l.width, l.height);
    if (icon) {
        const int x = l.side, y = l.margin, n = l.icon, in = scaled(10);
        c.Pen()->SetColor(kIconRed);
        c.Brush()->SetColor(kIconRed);
        c.Ellipse(x, y, x + n, y + n);
        c.Pen()->SetColor(clWhite);
        c.Pen()->SetWidth(scaled(3));
        c.MoveTo(x + in, y + in);
        c.LineTo(x + n - in, y + n - in);
        c.MoveTo(x + n - in, y + in);
        c.LineTo(x + in, y + n - in);
        c.Pen()->SetWidth(1);
    }
    c.Font()->SetColor(clBlack);
    c.Brush()->SetStyle(bsClear);
    c.TextOut(l.text_x, l.text_y, msg);
    const TPoint b = l.button;
    c.Pen()->SetColor(kFocus);
    c.Brush()->SetColor(pressed ? kPressed : kButton);
    c.Rectangle(b.X, b.Y, b.X + l.button_w, b.Y + l.button_h);
    const std::string ok = "OK";
    c.Brush()->SetStyle(bsClear);
    c.TextOut(b.X + (l.button_w - c.TextWidth(ok)) / 2, b.Y + (l.button_h - c.TextHeight(ok)) / 2,
              ok);
}

bool on_button(const Layout& l, int x, int y) {
    return x >= l.button.X && x < l.button.X + l.button_w && y >= l.button.Y &&
           y < l.button.Y + l.button_h;
}

// What the dialog says and where it goes: centred on the screen, then moved as asked.
platform::Dialog describe(const std::string& msg, TMsgDlgType type, const Layout& l,
                          bool positioned, int x, int y) {
    platform::Dialog d;
    d.type = type == mtError ? "mtError" : type == mtCustom ? "mtCustom" : "mtInformation";
    d.caption = type == mtError ? "Fehler" : Application->Title();
    d.text = msg;
    d.buttons = {"OK"};
    d.width = l.width;
    d.height = l.height;
    const platform::Bounds screen = g_toolkit.door->display();
    d.left = screen.x + (screen.w - l.width) / 2;
    d.top = screen.y + (screen.h - l.height) / 2;
    if (positioned) {
        if (x >= 0) d.left = x;
        if (y >= 0) d.top = y;
        // Where the system's text is larger than at 96 dots per inch, so is the dialog: kept on
        // the screen, as it is at 96.
        if (g_toolkit.text_scale > 1) {
            d.left = std::max(screen.x, std::min(d.left, screen.x + screen.w - l.width));
            d.top = std::max(screen.y, std::min(d.top, screen.y + screen.h - l.height));
        }
    }
    return d;
}

// How often a dialog looks for its input: a key's answer comes within it.
constexpr long long kDialogTick = 10'000'000; // ns

// Until the button, Enter, Esc, Space or the close box dismisses it. Keys typed before the
// dialog could be seen do not answer it. True when a key did.
bool run_modal(platform::WindowId id, Framebuffer& fb, TCanvas& canvas, const Layout& l,
               const std::string& msg, bool icon) {
    platform::Door& door = *g_toolkit.door;
    const std::uint32_t opened = door.now_ms();
    bool pressed = false;
    for (;;) {
        platform::Event e;
        if (!door.wait(e, 0)) { // nothing yet: a dialog's tick in the one place to wait
            platform::yield(kDialogTick);
            continue;
        }
        using E = platform::Event;
        if (e.kind == E::KeyDown) {
            if (e.time < opened) continue;
            // Keys reach the dialog whichever of our windows the system gave them to.
            if (e.vk == key::Return || e.vk == key::Escape || e.vk == key::Space) return true;
        } else if (e.window == id) {
            if (e.kind == E::Close) return false;
            if (e.kind == E::Exposed) {
                door.present(id, fb.image(), fb.bounds());
            } else if (e.kind == E::MouseDown && e.button == 0 && on_button(l, e.x, e.y)) {
                pressed = true;
            } else if (e.kind == E::MouseUp && e.button == 0) {
                if (pressed && on_button(l, e.x, e.y)) return false;
                pressed = false;
            } else {
                continue;
            }
            paint(canvas, l, msg, icon, pressed);
            door.present(id, fb.image(), fb.bounds());
        } else if (e.kind == E::Exposed || e.kind == E::Resized || e.kind == E::Quit ||
                   e.kind == E::Close) {
            dispatch(e); // other windows only repaint; closing one or a quit may end the program
        }
    }
}

int show(const std::string& msg, TMsgDlgType type, bool positioned, int x, int y) {
    InToolkit held; // the dialog's own framebuffer counts as drawing too
    need_video();
    platform::Door& door = *g_toolkit.door;
    const bool icon = type == mtError;
    Framebuffer fb(1, 1, to_pixel(kFace));
    TCanvas canvas(fb);
    const Layout l = layout(canvas, msg, icon);
    const platform::Dialog d = describe(msg, type, l, positioned, x, y);
    // An error also reaches the console, for whoever runs the program from a script.
    if (type == mtError)
        std::fprintf(stderr, "%s: %s\n", Application->Title().c_str(), msg.c_str());
    present_due(); // the drawing is on screen before the dialog takes over
    if (g_toolkit.stand_in && g_toolkit.stand_in->answer_dialog(d)) return mrOk;

    std::string why;
    const TForm* owner = Screen->ActiveForm() ? Screen->ActiveForm() : Application->MainForm();
    const platform::WindowId id = door.create_dialog(d.caption, {d.left, d.top, l.width, l.height},
                                                     owner ? owner->WindowId() : 0, &why);
    if (!id) return mrOk; // nothing to show it in: answered as if dismissed
    fb.show_in(id);
    fb.resize(l.width, l.height, to_pixel(kFace));
    paint(canvas, l, msg, icon, false);
    door.show(id);
    door.move(id, d.left, d.top);
    door.settle(id);
    door.focus(id);
    door.present(id, fb.image(), fb.bounds());
    if (run_modal(id, fb, canvas, l, msg, icon)) door.drop_text();
    door.destroy(id);
    if (TForm* a = Screen->ActiveForm()) door.focus(a->WindowId());
    return mrOk;
}

} // namespace

int MessageDlg(const std::string& msg, TMsgDlgType type, const TMsgDlgButtons&, int) {
    return show(msg, type, false, 0, 0);
}

int MessageDlgPos(const std::string& msg, TMsgDlgType type, const TMsgDlgButtons&, int, int x,
                  int y) {
    return show(msg, type, true, x, y);
}

} // namespace kb
