// A marker shown on top of a form when it is presented, never drawn into its framebuffer: the
// visible pen of the teaching aids. Pixel reads and recorded pictures of the drawing are
// unchanged; only the screen shows it.
#pragma once

#include "raster.h"

namespace kb {

class TForm;

struct Marker {
    TForm* form = nullptr; // where it shows
    bool shown = false;
    double x = 0, y = 0;            // client pixels
    double heading = 0;             // degrees, 0 right, 90 up
    raster::Rect drawn{0, 0, 0, 0}; // what the screen last got of it, to be covered again
};

raster::Rect marker_box(const Marker& m); // the pixels it covers; empty when not shown
void draw_marker(raster::Image& img, raster::Rect clip, const Marker& m);
// Presents `r` of `f` with g_toolkit.marker on top, and whatever the marker covered before.
bool present_marked(TForm& f, raster::Rect r);

} // namespace kb
