/*
 * Builds the printer's font list from fontconfig and keeps it for the life of the process.
 * scalableFaces lists each scalable installed face under its English family and style names,
 * skipping variable-font masters and keeping one file per family and style. buildList groups those
 * faces by family and adds each Windows name from kWindowsFaces whose real face is absent but
 * whose fontconfig match is one of its compatible faces. It then sorts the names
 * case-insensitively and each family's styles by styleKey, and makes one Face per style.
 * defaultFace points into the same static list, at fontconfig's choice for "sans-serif".
 */
#include "platform/print/fonts_p.h"
#include "platform/text/text.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace rt::print::detail {
namespace {

// Faces a program written for Windows asks for, and the installed faces with the same metrics
// that fontconfig's metric aliases may pick for them.
struct WindowsFace {
    const char *name;
    // The only installed families a Windows name may be listed over; a match outside this list
    // adds no entry for that name.
    std::vector<std::string> compatible;
};
const WindowsFace kWindowsFaces[] = {
    {"Courier New", {"Liberation Mono", "Cousine"}},
    {"Arial", {"Liberation Sans", "Arimo"}},
    {"Times New Roman", {"Liberation Serif", "Tinos"}},
};

// The English value of a multi-language fontconfig element, else the first one.
std::string englishValue(FcPattern *p, const char *object, const char *langObject) {
    FcChar8 *value = nullptr;
    // Values and their languages pair by index. With family values "Foo" and "Bar" and languages
    // "ja" and "en", the loop returns "Bar".
    for (int i = 0; FcPatternGetString(p, object, i, &value) == FcResultMatch; ++i) {
        FcChar8 *lang = nullptr;
        if (FcPatternGetString(p, langObject, i, &lang) == FcResultMatch &&
            std::string(reinterpret_cast<char *>(lang)) == "en")
            return reinterpret_cast<char *>(value);
    }
    // With no "en" value, the first value is used; with none at all, the empty string, and
    // scalableFaces then drops the face.
    if (FcPatternGetString(p, object, 0, &value) == FcResultMatch)
        return reinterpret_cast<char *>(value);
    return {};
}

int intValue(FcPattern *p, const char *object, int fallback) {
    int v = 0;
    // The integer form is tried first, then the double form, which is truncated toward zero (80.5
    // gives 80); the fallback applies when neither is present.
    if (FcPatternGetInteger(p, object, 0, &v) == FcResultMatch)
        return v;
    double d = 0;
    if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch)
        return static_cast<int>(d);
    return fallback;
}

bool isRegularStyle(const std::string &style) {
    static const std::set<std::string> names{"Regular", "Book", "Normal", "Roman", "Standard"};
    return names.count(style) > 0;
}

struct Raw {
    std::string family, style, file;
    int fcWeight = FC_WEIGHT_REGULAR, fcSlant = FC_SLANT_ROMAN, fcWidth = FC_WIDTH_NORMAL;
};

std::vector<Raw> scalableFaces() {
    std::vector<Raw> out;
    FcConfig *config = FcConfigGetCurrent();
    if (!config)
        return out;
    FcPattern *pattern = FcPatternCreate();
    // Only scalable (outline) faces are listed, so bitmap faces never appear in the list.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_FILE, FC_INDEX, FC_VARIABLE, nullptr);
    FcFontSet *set = FcFontList(config, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern *p = set->fonts[i];
            // A variable font's master; its named instances come as faces of their own.
            FcBool variable = FcFalse;
            if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
                continue;
            Raw r;
            r.family = englishValue(p, FC_FAMILY, FC_FAMILYLANG);
            r.style = englishValue(p, FC_STYLE, FC_STYLELANG);
            FcChar8 *file = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch)
                r.file = reinterpret_cast<char *>(file);
            r.fcWeight = intValue(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
            r.fcSlant = intValue(p, FC_SLANT, FC_SLANT_ROMAN);
            r.fcWidth = intValue(p, FC_WIDTH, FC_WIDTH_NORMAL);
            if (!r.family.empty())
                out.push_back(std::move(r));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // Two files with the same face and style: keep one, the same one every time.
    std::sort(out.begin(), out.end(), [](const Raw &a, const Raw &b) {
        return std::tie(a.family, a.style, a.file) < std::tie(b.family, b.style, b.file);
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Raw &a, const Raw &b) { return a.family == b.family && a.style == b.style; }),
              out.end());
    return out;
}

// fontconfig's best match for a face name (family and style of the installed face).
std::pair<std::string, std::string> bestMatch(const char *name) {
    std::pair<std::string, std::string> result;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(name));
    if (!pattern)
        return result;
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration and default substitutions run before FcFontMatch so that aliases from the
    // configuration, such as metric aliases, take part in the match.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
        result = {englishValue(match, FC_FAMILY, FC_FAMILYLANG), englishValue(match, FC_STYLE, FC_STYLELANG)};
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

Face makeFace(const Raw &r, const std::string &listFamily) {
    Face f;
    f.listFamily = listFamily;
    f.family = r.family;
    f.style = r.style;
    // "Courier New" with style "Bold Italic" shows as "Courier New Bold Italic"; with "Regular" or
    // no style it shows as "Courier New".
    f.compound = isRegularStyle(r.style) || r.style.empty() ? listFamily : listFamily + " " + r.style;
    // Converts from fontconfig's scale to OpenType: FC_WEIGHT_BOLD becomes 700. Any slant other
    // than roman, oblique included, counts as italic.
    f.weight = FcWeightToOpenType(r.fcWeight);
    f.italic = r.fcSlant != FC_SLANT_ROMAN;
    f.stretch = r.fcWidth;
    return f;
}

// Weight class of a style: 0 regular, 1 bold, 2 any other weight. The style name decides
// first, since foundries give their regular faces different weights ("C059 Roman" is medium).
int weightClass(const Raw &r) {
    std::string weight;
    std::istringstream words(r.style);
    // Only the weight words are kept: "Bold Italic" gives "Bold" (class 1), "Italic" gives ""
    // (class 0), and "Semibold Italic" gives "Semibold", which the fontconfig weight then decides.
    for (std::string w; words >> w;)
        if (w != "Italic" && w != "Oblique")
            weight += weight.empty() ? w : " " + w;
    if (weight.empty() || isRegularStyle(weight))
        return 0;
    if (weight == "Bold")
        return 1;
    if (r.fcWeight == FC_WEIGHT_REGULAR || r.fcWeight == FC_WEIGHT_BOOK)
        return 0;
    return r.fcWeight == FC_WEIGHT_BOLD ? 1 : 2;
}

// Order of the styles of one face: regular, bold, italic, bold italic, then the other weights,
// then the other widths.
auto styleKey(const Raw &r) {
    const int cls = weightClass(r);
    // Tuples compare in order. Regular (false,100,false,false,0) comes before Bold (…,false,1),
    // which comes before Italic (…,true,0). Semibold (class 2) follows all four, and condensed
    // widths come last. The trailing fields only break ties.
    return std::make_tuple(r.fcWidth != FC_WIDTH_NORMAL, r.fcWidth, cls == 2, r.fcSlant != FC_SLANT_ROMAN, cls,
                           r.fcWeight, r.fcSlant, r.style);
}

std::vector<Face> buildList() {
    FcInit();
    const std::vector<Raw> raw = scalableFaces();
    // The pointers refer into raw, which outlives every use here, since makeFace copies the
    // strings.
    std::map<std::string, std::vector<const Raw *>> byFamily;
    for (const Raw &r : raw)
        byFamily[r.family].push_back(&r);

    // Face names as listed -> installed face behind them.
    std::vector<std::pair<std::string, std::string>> families;
    std::set<std::string> installedLower;
    for (const auto &[family, styles] : byFamily) {
        families.emplace_back(family, family);
        installedLower.insert(rt::text::lowerAscii(family));
    }
    for (const WindowsFace &w : kWindowsFaces) {
        // The check is case-insensitive, so an installed "arial" also keeps the alias out.
        if (installedLower.count(rt::text::lowerAscii(w.name)))
            continue; // the real face is installed and listed under its own name
        const std::string target = bestMatch(w.name).first;
        // Suppose fontconfig matched "Arial" to a face not in its compatible list; then no "Arial"
        // entry would be added.
        if (byFamily.count(target) &&
            std::find(w.compatible.begin(), w.compatible.end(), target) != w.compatible.end())
            families.emplace_back(w.name, target);
    }
    std::sort(families.begin(), families.end(), [](const auto &a, const auto &b) {
        const std::string la = rt::text::lowerAscii(a.first), lb = rt::text::lowerAscii(b.first);
        // Names equal apart from case fall back to byte order, so their order stays fixed.
        return la != lb ? la < lb : a.first < b.first;
    });

    std::vector<Face> list;
    for (const auto &[listFamily, family] : families) {
        // Every family here is a key of byFamily, either listed from it or checked with count, so
        // this lookup inserts nothing.
        std::vector<const Raw *> styles = byFamily[family];
        std::sort(styles.begin(), styles.end(), [](const Raw *a, const Raw *b) { return styleKey(*a) < styleKey(*b); });
        for (const Raw *r : styles)
            list.push_back(makeFace(*r, listFamily));
    }
    return list;
}

} // namespace

const std::vector<Face> &installedFaces() {
    static const std::vector<Face> list = buildList();
    return list;
}

const Face *defaultFace() {
    // Runs once; the pointer stays valid because the static list is never changed.
    static const Face *face = []() -> const Face * {
        const std::vector<Face> &list = installedFaces();
        const auto [family, style] = bestMatch("sans-serif");
        // Alias entries are skipped (listFamily differs from family). The family and style match
        // is tried first, then any style of the family, then the first entry, and nullptr only for
        // an empty list.
        for (const Face &f : list)
            if (f.listFamily == f.family && f.family == family && f.style == style)
                return &f;
        for (const Face &f : list)
            if (f.listFamily == f.family && f.family == family)
                return &f;
        return list.empty() ? nullptr : &list.front();
    }();
    return face;
}

} // namespace rt::print::detail
