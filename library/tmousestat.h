#pragma once

#include "forms.h"

#include <cstdint>

// Records what the window's mouse events report. Its handlers only store.
class TMouseStat : public kb::TObject {
  public:
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool Pressed[3] = {};       // by kb::TMouseButton: the button is down
    bool Released[3] = {};      // released at least once; never cleared
    bool DoubleClicked = false; // cleared only by the mouse's double-click query

    void HandleMouseDown(kb::TObject* Sender, kb::TMouseButton Button, kb::TShiftState Shift, int X,
                         int Y);
    void HandleMouseMove(kb::TObject* Sender, kb::TShiftState Shift, int X, int Y);
    void HandleMouseUp(kb::TObject* Sender, kb::TMouseButton Button, kb::TShiftState Shift, int X,
                       int Y);
    void HandleDblClick(kb::TObject* Sender);
};
