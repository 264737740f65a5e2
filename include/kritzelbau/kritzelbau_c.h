/* Kritzelbau's binary interface: what the shared library (libkritzelbau.so, libkritzelbau.dll)
 * exports, and all it exports. Plain C, so that any compiler and any language can call it: the
 * C++ classes of <kritzelbau.h> are a header layer over these functions.
 *
 * Names: kritzelbau_<klasse>_<operation>, the class and its operation's name in lower case
 * (kritzelbau_stift_gehezu is Stift::GeheZu); functions of no class are kritzelbau_<name>.
 * Types: int32_t, double, bool, const char* with a length, colours as int32_t 0x00BBGGRR.
 * Nothing of C++ crosses: no class, no exception (a failure inside ends the program, as every
 * failure of the library does), no long double. The pens' arithmetic runs inside in x86's
 * extended precision, so every caller gets the same pixels, positions and number texts.
 *
 * Objects. A pen's, a coloured pen's and a mouse's fields are the structs below, which the
 * caller owns (in C++ the object itself, as a base); the library reads and changes them only
 * during a call, and reads every field afresh at each use. Canvas, pen and brush of the toolkit
 * are opaque handles the library makes and frees. Window and keyboard hold no state of the
 * caller's.
 *
 * Virtual operations. Where a class's operation calls another of its virtual operations (Gehe
 * calls GeheZu), the library does the rest and the caller makes those calls, so that a derived
 * class's replacement runs; such functions say which calls are the caller's. In C, a pen:
 *
 *     kritzelbau_stift s = {0};
 *     double x, y;
 *     kritzelbau_stift_anlegen(&s);
 *     kritzelbau_stift_normalmodus(&s);     // the constructor's last step
 *     kritzelbau_stift_senken(&s);
 *     kritzelbau_stift_gehe(&s, 100, &x, &y);
 *     kritzelbau_stift_gehezu(&s, x, y);    // Gehe's own GeheZu
 *     kritzelbau_stift_freigeben(&s);
 *
 * A function processes the window's pending messages first unless it says "no messages", so
 * any such call may end the program (ESC, the window closed).
 */
#ifndef KRITZELBAU_C_H
#define KRITZELBAU_C_H

#if defined(_WIN32) && !defined(KRITZELBAU_STATIC)
#ifdef KRITZELBAU_BUILDING
#define KRITZELBAU_API __declspec(dllexport)
#else
#define KRITZELBAU_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KRITZELBAU_API __attribute__((visibility("default")))
#else
#define KRITZELBAU_API
#endif

#ifdef __cplusplus
#include <cstdint>
// In C++ the fields have the toolkit's types; in C opaque pointers and plain integers of the
// same size: one layout.
namespace kb {
class TCanvas;
class TPen;
class TBrush;
class TForm;
enum TBrushStyle : std::uint8_t;
} // namespace kb
typedef kb::TCanvas kritzelbau_leinwand;
typedef kb::TPen kritzelbau_feder;
typedef kb::TBrush kritzelbau_pinsel;
typedef kb::TForm kritzelbau_fenster;
typedef kb::TBrushStyle kritzelbau_fuellstil;
#define KRITZELBAU_NOEXCEPT noexcept
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
typedef struct kritzelbau_leinwand kritzelbau_leinwand; /* the window's canvas */
typedef struct kritzelbau_feder kritzelbau_feder;       /* a toolkit pen */
typedef struct kritzelbau_pinsel kritzelbau_pinsel;     /* a toolkit brush */
typedef struct kritzelbau_fenster kritzelbau_fenster;   /* a window */
typedef uint8_t kritzelbau_fuellstil;                   /* 0 solid, 1 clear, 2 horizontal, 5 diagonal, 6 cross */
#define KRITZELBAU_NOEXCEPT
#endif

/* A pen's fields, in this order. Zero before its constructor runs. */
typedef struct kritzelbau_stift {
    kritzelbau_leinwand* Leinwand; /* the window's, borrowed */
    kritzelbau_feder* Feder;       /* owned; copied onto the canvas before each drawing */
    kritzelbau_pinsel* Pinsel;     /* owned; likewise */
    int32_t Stiftfarbe;
    bool Abgesenkt;
    kritzelbau_fuellstil Fuellstil;
    int32_t Hintergrund;
    int32_t Strichbreite;
    double Kurs;   /* degrees, 0 right, 90 up */
    uint8_t Modus; /* 0 normal, 1 erasing, 2 inverting */
    double X;      /* client pixels, y downwards */
    double Y;
} kritzelbau_stift;

/* The fields a coloured pen adds to a pen's; its operations take both. */
typedef struct kritzelbau_buntstift {
    kritzelbau_fenster* Fenster; /* the window, borrowed */
    int32_t Fuellfarbe;
} kritzelbau_buntstift;

/* A mouse: the copy of the window's mouse record that each query refreshes. */
typedef struct kritzelbau_maus {
    int32_t X;
    int32_t Y;
    bool LinksGedrueckt;
    bool LinksLosgelassen;
    bool LinksDoppelgeklickt;
    bool RechtsGedrueckt;
    bool RechtsLosgelassen;
    bool RechtsDoppelgeklickt;
} kritzelbau_maus;

/* The library's version, "2.3.2". No messages. */
KRITZELBAU_API const char* kritzelbau_version(void) KRITZELBAU_NOEXCEPT;
/* Processes every pending message of the windows; never waits. */
KRITZELBAU_API void kritzelbau_abarbeiten(void) KRITZELBAU_NOEXCEPT;
/* Farbwert: a colour number 0-12 as its colour, any other value as itself. No messages. */
KRITZELBAU_API int32_t kritzelbau_farbwert(int32_t n) KRITZELBAU_NOEXCEPT;
/* The text ZahlAusgeben writes for v (15 significant digits, the locale's separator) into
 * ziel, cut to groesse - 1 bytes and ended by a zero byte; returns the whole text's length.
 * No messages. */
KRITZELBAU_API int32_t kritzelbau_zahltext(double v, char* ziel,
                                           int32_t groesse) KRITZELBAU_NOEXCEPT;

/* Bildschirm. The constructor opens the window (white, over the work area); bildschirm is the
 * caller's object, bound to the window's close query and otherwise never touched. */
KRITZELBAU_API void kritzelbau_bildschirm_anlegen(void* bildschirm) KRITZELBAU_NOEXCEPT;
/* The destructor: shows "Beenden" and waits; the window stays open. No messages first. */
KRITZELBAU_API void kritzelbau_bildschirm_freigeben(void) KRITZELBAU_NOEXCEPT;
/* The newest window's client width and height in pixels. No messages. */
KRITZELBAU_API int32_t kritzelbau_bildschirm_innenbreite(void) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API int32_t kritzelbau_bildschirm_innenhoehe(void) KRITZELBAU_NOEXCEPT;
/* The close query's handler: ends the program at once, status 0. */
KRITZELBAU_API void kritzelbau_bildschirm_fensterschliessen(void) KRITZELBAU_NOEXCEPT;

/* Maus: each query refreshes the copy (Erfassen) first; Unten and Doppelklick twice. Truth
 * values are 0 or 1. Before any window the record is an empty one. */
KRITZELBAU_API void kritzelbau_maus_erfassen(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API int32_t kritzelbau_maus_linksunten(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API int32_t kritzelbau_maus_unten(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;
/* A double-click since the last one reported; reporting clears it, for every Maus. */
KRITZELBAU_API int32_t kritzelbau_maus_linksdoppelklick(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API int32_t kritzelbau_maus_doppelklick(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API double kritzelbau_maus_posx(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API double kritzelbau_maus_posy(kritzelbau_maus* m) KRITZELBAU_NOEXCEPT;

/* Tastatur: 1 once any key has put a code into the keyboard buffer, for good. */
KRITZELBAU_API int32_t kritzelbau_tastatur_tastevorhanden(void) KRITZELBAU_NOEXCEPT;

/* Stift. The constructor's steps but its last: the caller then runs its own Normalmodus.
 * Without a window: an error dialog, and the program ends. No messages. */
KRITZELBAU_API void kritzelbau_stift_anlegen(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
/* The destructor: frees Feder and Pinsel. */
KRITZELBAU_API void kritzelbau_stift_freigeben(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
/* Gehe: the point d ahead along the heading, into *x and *y; the caller's GeheZu goes there. */
KRITZELBAU_API void kritzelbau_stift_gehe(kritzelbau_stift* s, double d, double* x,
                                          double* y) KRITZELBAU_NOEXCEPT;
/* GeheZu: a lowered pen draws a line, both end points included. */
KRITZELBAU_API void kritzelbau_stift_gehezu(kritzelbau_stift* s, double x,
                                            double y) KRITZELBAU_NOEXCEPT;
/* Drehe: counter-clockwise; reduced below 360, never raised. RichteAus: as given. */
KRITZELBAU_API void kritzelbau_stift_drehe(kritzelbau_stift* s, double w) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_richteaus(kritzelbau_stift* s, double w) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_senken(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_heben(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_normalmodus(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_radiermodus(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_umkehrmodus(kritzelbau_stift* s) KRITZELBAU_NOEXCEPT;
/* Rechteck and Kreis: the figure with the pen's Feder, Pinsel and Fuellstil, w right and h down
 * from the pen, or around it. No messages: the caller processes them, remembers Abgesenkt,
 * calls its Senken, then this, then its Heben if the pen was lifted. */
KRITZELBAU_API void kritzelbau_stift_rechteck(kritzelbau_stift* s, double w,
                                              double h) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_stift_kreis(kritzelbau_stift* s, double r) KRITZELBAU_NOEXCEPT;
/* Beschrifte: writes the text (codes 0-28 as blanks) at the canvas's position, on a box in the
 * colour of the pixel there unless Fuellstil hatches; returns the X past its end. No messages:
 * the caller processes them, remembers Abgesenkt, gives Pinsel Hintergrund, calls its Heben and
 * GeheZu(X, Y), then this, then its GeheZu(result, Y), its Senken or Heben as the pen was, and
 * gives Pinsel Stiftfarbe. */
KRITZELBAU_API double kritzelbau_stift_beschrifte(kritzelbau_stift* s, const char* text,
                                                  int32_t laenge) KRITZELBAU_NOEXCEPT;
/* A toolkit brush's colour; a clear brush given a colour turns solid. No messages. */
KRITZELBAU_API void kritzelbau_pinsel_faerben(kritzelbau_pinsel* p,
                                              int32_t farbe) KRITZELBAU_NOEXCEPT;

/* Buntstift. The constructor after the pen's and its Normalmodus: colour and pattern none
 * (black, not filled), the font's name noted. */
KRITZELBAU_API void kritzelbau_buntstift_anlegen(kritzelbau_stift* s,
                                                 kritzelbau_buntstift* b) KRITZELBAU_NOEXCEPT;
/* Einfaerben: a colour number (kritzelbau_farbwert) or colour for lines, fills and the font. */
KRITZELBAU_API void kritzelbau_buntstift_einfaerben(kritzelbau_stift* s, kritzelbau_buntstift* b,
                                                    int32_t n) KRITZELBAU_NOEXCEPT;
/* Fuellart: 1 solid, 2 cross, 3 diagonal, 4 horizontal, anything else not filled. */
KRITZELBAU_API void kritzelbau_buntstift_fuellart(kritzelbau_stift* s, kritzelbau_buntstift* b,
                                                  int32_t n) KRITZELBAU_NOEXCEPT;
/* Normalmodus and Radiermodus of a coloured pen: the pen's, then the brush follows. */
KRITZELBAU_API void kritzelbau_buntstift_normalmodus(kritzelbau_stift* s,
                                                     kritzelbau_buntstift* b) KRITZELBAU_NOEXCEPT;
KRITZELBAU_API void kritzelbau_buntstift_radiermodus(kritzelbau_stift* s,
                                                     kritzelbau_buntstift* b) KRITZELBAU_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
