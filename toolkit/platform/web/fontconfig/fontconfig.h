// The few fontconfig calls of the FreeType text engine, for a page that carries one font: every
// family is answered with the font the page carries (fonts.cpp), as fontconfig answers a
// family it lacks with its default sans-serif. The engine's code stays the Linux one, so its
// glyphs are the same pixels.
#pragma once

typedef unsigned char FcChar8;
typedef int FcBool;
#define FcTrue 1
#define FcFalse 0

typedef enum { FcResultMatch, FcResultNoMatch, FcResultTypeMismatch, FcResultNoId } FcResult;
typedef enum { FcMatchPattern, FcMatchFont, FcMatchScan } FcMatchKind;

#define FC_FAMILY "family"
#define FC_FILE "file"
#define FC_INDEX "index"
#define FC_SCALABLE "scalable"
#define FC_SIZE "size"
#define FC_DPI "dpi"

typedef struct FcPattern FcPattern;
typedef struct FcConfig FcConfig;
typedef struct {
    int nfont;
    int sfont;
    FcPattern** fonts;
} FcFontSet;

extern "C" {
FcBool FcInit(void);
FcPattern* FcPatternCreate(void);
void FcPatternDestroy(FcPattern* p);
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s);
FcBool FcPatternAddBool(FcPattern* p, const char* object, FcBool b);
FcBool FcPatternAddDouble(FcPattern* p, const char* object, double d);
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind);
void FcDefaultSubstitute(FcPattern* p);
FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result);
FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, void* csp, FcResult* result);
void FcFontSetDestroy(FcFontSet* s);
FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s);
FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i);
}
