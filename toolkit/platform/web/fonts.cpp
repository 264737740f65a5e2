// The page's one font, for the text engine's few fontconfig calls (fontconfig/fontconfig.h).
// The font lies in the program's file system, where the page's build embedded it.
#include "fontconfig/fontconfig.h"

#include <cstring>

struct FcPattern {
    bool match = false; // a match answers with the font; a request only collects
};

namespace {
const char kFile[] = "/kritzelbau/DejaVuSans.ttf";
const char kFamily[] = "DejaVu Sans";
} // namespace

extern "C" {

FcBool FcInit(void) { return FcTrue; }
FcPattern* FcPatternCreate(void) { return new FcPattern; }
void FcPatternDestroy(FcPattern* p) { delete p; }
FcBool FcPatternAddString(FcPattern*, const char*, const FcChar8*) { return FcTrue; }
FcBool FcPatternAddBool(FcPattern*, const char*, FcBool) { return FcTrue; }
FcBool FcPatternAddDouble(FcPattern*, const char*, double) { return FcTrue; }
FcBool FcConfigSubstitute(FcConfig*, FcPattern*, FcMatchKind) { return FcTrue; }
void FcDefaultSubstitute(FcPattern*) {}

FcPattern* FcFontMatch(FcConfig*, FcPattern*, FcResult* result) {
    auto* p = new FcPattern;
    p->match = true;
    if (result) *result = FcResultMatch;
    return p;
}

// Nothing beyond the one font: the engine's fall-back walk finds no other.
FcFontSet* FcFontSort(FcConfig*, FcPattern*, FcBool, void*, FcResult* result) {
    if (result) *result = FcResultNoMatch;
    return nullptr;
}

void FcFontSetDestroy(FcFontSet* s) { delete s; }

FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
    if (!p || !p->match || n != 0) return FcResultNoMatch;
    const char* value = std::strcmp(object, FC_FILE) == 0     ? kFile
                        : std::strcmp(object, FC_FAMILY) == 0 ? kFamily
                                                              : nullptr;
    if (!value) return FcResultNoMatch;
    *s = reinterpret_cast<FcChar8*>(const_cast<char*>(value));
    return FcResultMatch;
}

FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
    if (!p || !p->match || n != 0 || std::strcmp(object, FC_INDEX) != 0) return FcResultNoMatch;
    *i = 0;
    return FcResultMatch;
}
}
