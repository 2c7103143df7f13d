#include "shell/tabellen.h"

#include "platform/db/index/keyexpr.h"
#include "platform/text/text.h"

#include <algorithm>

namespace kw {

namespace db = rt::db;

std::string ftrim(std::string_view x) {
    std::string s = rt::text::allTrim(x);
    if (!s.empty() && s.size() < 10)
        s = std::string(10 - s.size(), '0') + s;
    return s;
}

void schluesselfunktionenAnmelden() {
    db::KeyFunction fn;
    fn.minArgs = 1;
    fn.maxArgs = 1;
    fn.call = [](std::span<const rt::Value> args) -> rt::Value {
        if (!args[0].isText())
            db::badArgument("FTRIM", 1, "text");
        return ftrim(args[0].text());
    };
    // Keys of at least ten characters, wider when the field is.
    fn.shape = [](const db::ShapeArgs &a) -> std::optional<db::FieldShape> {
        if (a.shapes.empty() || !a.shapes[0] || a.shapes[0]->type != 'C')
            return std::nullopt;
        return db::FieldShape{'C', std::max(a.shapes[0]->width, 10), 0};
    };
    db::registerFunction("ftrim", std::move(fn));
}

void indexeAnmelden() {
    // The order line key: transaktnr.ntx records it on umsatz in the spelling of the import
    // ("umsatz->...") or the plain one (first import, mail run, storno); a damaged file is
    // rebuilt on the plain one, which fits both tables.
    const std::string zeile = "transaktnr+angebotsnr";
    db::defineIndex({"verktemp.ntx", {zeile}});
    db::defineIndex({"transaktnr.ntx", {zeile, "umsatz->transaktnr+umsatz->angebotsnr"}});
    db::defineIndex({"storno.ntx", {zeile}});
    db::defineIndex({"verkauf.ntx", {"email"}});
    // The import builds it on "sku", the routing slip on "ftrim(sku)".
    db::defineIndex({"verkauf2.ntx", {"sku", "ftrim(sku)"}});
    db::defineIndex({"adress1.ntx", {"email"}});
    db::defineIndex({"adress2.ntx", {"sku"}});
    db::defineIndex({"umsdatum.ntx", {"datum"}});
    db::defineIndex({"ana_artikel.ntx", {"artikel"}});
    db::defineIndex({"ana_menge.ntx", {"menge"}, false, true});
}

bool tabelleOeffnen(std::string_view datei, std::string_view alias, const db::OpenOptions &o) {
    [[maybe_unused]] static const bool angemeldet = (schluesselfunktionenAnmelden(), indexeAnmelden(), true);
    return db::useArea(datei, alias, o);
}

} // namespace kw
