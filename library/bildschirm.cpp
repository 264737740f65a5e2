/*
 * Opens the drawing window and wires its events: mouse events go to a recorder made for this
 * window, keys to the one buffer the whole process shares. The handlers are connected before the
 * window is shown, so its first input is already stored. Maus and Tastatur read that state later.
 */
#include "bildschirm.h"
#include "forms.h"
#include "version.h"

#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

using namespace kb;

Bildschirm::Bildschirm() {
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
    f->OnMouseDown = TMouseEvent::Of<&TMouseStat::HandleMouseDown>(Mauszustand);
    f->OnMouseMove = TMouseMoveEvent::Of<&TMouseStat::HandleMouseMove>(Mauszustand);
    f->OnMouseUp = TMouseEvent::Of<&TMouseStat::HandleMouseUp>(Mauszustand);
    f->OnDblClick = TNotifyEvent::Of<&TMouseStat::HandleDblClick>(Mauszustand);
    f->OnKeyDown = TKeyEvent::Of<&Tastaturpuffer::BeiTastendruck>(Eingabepuffer);
    f->OnKeyPress = TKeyPressEvent::Of<&Tastaturpuffer::BeiZeichen>(Eingabepuffer);
    f->OnCloseQuery = TCloseQueryEvent(&Bildschirm::FensterSchliessen, AktuellerBildschirm);
    f->Show();
    f->Repaint();
    f->Update();
    AktuellerBildschirm = this;
}

Bildschirm::~Bildschirm() {
    // With a client area of 1000 by 700 the box is asked for at (890, 620), near the lower right
    // corner.
    const int x = Innenbreite() - 110;
    const int y = Innenhoehe() - 80;
    MessageDlgPos("Beenden", mtCustom, {mbOK}, 0, x, y);
}

std::int32_t Bildschirm::Innenbreite() { return Zeichenfenster->ClientWidth(); }
std::int32_t Bildschirm::Innenhoehe() { return Zeichenfenster->ClientHeight(); }

// Closing the window ends the whole program with status 0, from inside whichever call was
// processing messages.
void Bildschirm::FensterSchliessen(void*, TObject*, bool& CanClose) {
    CanClose = true;
    Halt(0);
}
