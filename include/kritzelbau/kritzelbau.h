// Kritzelbau: a teaching graphics library. A program opens its window with a Bildschirm,
// draws with a Stift or Buntstift, and polls the mouse and the keyboard with Maus and Tastatur.
//
//   Bildschirm* b = new Bildschirm;   // first: the window
//   Buntstift* s = new Buntstift;     // pens need the window
//   s->Senken(); s->Gehe(100);        // a line of 100 pixels to the right
//   delete s; delete b;               // shows "Beenden"
#pragma once

#include "bildschirm.h"
#include "buntstift.h"
#include "maus.h"
#include "stift.h"
#include "tastatur.h"
#include "version.h"
