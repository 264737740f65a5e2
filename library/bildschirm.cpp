/*
 * Opens the drawing window and connects it to the state the library's queries read. Each creation
 * publishes a fresh mouse recorder through Mauszustand, then builds the form, binds its mouse
 * events to that recorder and its key events to the shared Eingabepuffer, and shows it. A close
 * query and the program's own close call both end in Halt(0).
 */
#include "forms.h"
#include "kritzelbau_c.h"
#include "version.h"

#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

using namespace kb;

namespace {

// The close query's handler, bound with the Bildschirm that was the newest before (or none).
void FensterSchliessen(void*, TObject*, bool& CanClose) {
    CanClose = true;
    Halt(0);
}

} // namespace

extern "C" {

void kritzelbau_bildschirm_anlegen(void* bildschirm) noexcept {
    // An earlier recorder stays, unread.
    Mauszustand = Mausrekorder.emplace_back(std::make_unique<TMouseStat>()).get();
    Application->Initialize();
    Application->CreateForm(Zeichenfenster);
    TForm* f = Zeichenfenster;
    f->SetCaption("Kritzelbau Version " KRITZELBAU_VERSION);
    f->SetTop(5);
    f->SetLeft(5);
    f->SetHeight(Screen->Height() - 74);
    f->SetWidth(Screen->Width() - 20);
    f->SetWindowState(wsMaximized);
    f->SetAlign(alClient);
    f->SetColor(clWhite);
    // Mauszustand must already point to the new recorder here, since the handlers keep the pointer
    // they are bound with.
    f->OnMouseDown = TMouseEvent::Of<&TMouseStat::HandleMouseDown>(Mauszustand);
    f->OnMouseMove = TMouseMoveEvent::Of<&TMouseStat::HandleMouseMove>(Mauszustand);
    f->OnMouseUp = TMouseEvent::Of<&TMouseStat::HandleMouseUp>(Mauszustand);
    f->OnDblClick = TNotifyEvent::Of<&TMouseStat::HandleDblClick>(Mauszustand);
    f->OnKeyDown = TKeyEvent::Of<&Tastaturpuffer::BeiTastendruck>(Eingabepuffer);
    f->OnKeyPress = TKeyPressEvent::Of<&Tastaturpuffer::BeiZeichen>(Eingabepuffer);
    f->OnCloseQuery = TCloseQueryEvent(&FensterSchliessen, AktuellerBildschirm);
    // Pens find their canvas through Screen->ActiveForm(), so the form has to be showing before
    // one is constructed.
    f->Show();
    f->Repaint();
    f->Update();
    AktuellerBildschirm = bildschirm;
}

void kritzelbau_bildschirm_freigeben() noexcept {
    // A client area of 1000 by 700 puts the dialog at (890, 620).
    const int x = kritzelbau_bildschirm_innenbreite() - 110;
    const int y = kritzelbau_bildschirm_innenhoehe() - 80;
    MessageDlgPos("Beenden", mtCustom, {mbOK}, 0, x, y);
}

std::int32_t kritzelbau_bildschirm_innenbreite() noexcept { return Zeichenfenster->ClientWidth(); }
std::int32_t kritzelbau_bildschirm_innenhoehe() noexcept { return Zeichenfenster->ClientHeight(); }

void kritzelbau_bildschirm_fensterschliessen() noexcept { Halt(0); }

} // extern "C"
