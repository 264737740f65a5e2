/*
 * Turns window events into state that Maus polls later; a release clears Pressed but leaves a
 * lasting mark in Released.
 */
#include "tmousestat.h"
#include "forms.h"

using namespace kb;

void TMouseStat::HandleMouseDown(TObject*, TMouseButton Button, TShiftState, int x, int y) {
    X = x;
    Y = y;
    // The array has three elements: a button beyond mbMiddle updates the position only.
    if (Button <= mbMiddle) Pressed[Button] = true;
}

void TMouseStat::HandleMouseMove(TObject*, TShiftState, int x, int y) {
    X = x;
    Y = y;
}

void TMouseStat::HandleMouseUp(TObject*, TMouseButton Button, TShiftState, int x, int y) {
    X = x;
    Y = y;
    if (Button <= mbMiddle) {
        Pressed[Button] = false;
        Released[Button] = true;
    }
}

void TMouseStat::HandleDblClick(TObject*) { DoubleClicked = true; }
