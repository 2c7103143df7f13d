#include "import/stagen.h"

#include "import/bericht.h"
#include "import/stapeltabellen.h"
#include "import/zeile.h"
#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/file/file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kw::stapel {

namespace db = rt::db;

namespace detail {

namespace {

// The staging table's fields, one per report column.
const std::array<const char *, 26> kSpalten = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                               "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                               "s", "t", "u", "v", "w", "x", "y", "z"};

// Whether the file may be an order report (see istBericht), with the number of its lines (the
// line feeds in it, and one more); nullopt when it is none.
std::optional<std::size_t> berichtInhalt(std::string_view bericht) {
    std::ifstream in(rt::file::resolve(bericht), std::ios::binary);
    if (!in)
        return 0; // the reader meets the failure and says so
    // A report is text: no NUL byte anywhere, and a header line of TAB-separated columns. The
    // blocks are small enough to stay in the processor's cache for the searches.
    std::vector<char> puffer(128 << 10);
    bool inErsterZeile = true, tab = false;
    std::size_t zeilen = 1;
    for (;;) {
        in.read(puffer.data(), static_cast<std::streamsize>(puffer.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n == 0)
            break;
        if (std::memchr(puffer.data(), '\0', n))
            return std::nullopt;
        for (const char *lf = puffer.data(), *ende = lf + n;
             (lf = static_cast<const char *>(std::memchr(lf, '\n', static_cast<std::size_t>(ende - lf)))); ++lf)
            ++zeilen;
        if (inErsterZeile) {
            const char *anfang = puffer.data();
            const char *lf = static_cast<const char *>(std::memchr(anfang, '\n', n));
            const char *bis = lf ? lf : anfang + n;
            tab = std::find(anfang, bis, '\t') != bis;
            inErsterZeile = !lf && !tab;
        }
    }
    if (!tab)
        return std::nullopt;
    return zeilen;
}

} // namespace

std::optional<std::size_t> berichtZeilen(std::string_view bericht, const Meldung &meldung) {
    std::optional<std::size_t> zeilen = berichtInhalt(bericht);
    if (!zeilen)
        meldung(std::string(bericht) + " ist kein Amazon-Bestellbericht");
    return zeilen;
}

} // namespace detail

bool istBericht(std::string_view bericht, const Meldung &meldung) {
    return detail::berichtZeilen(bericht, meldung).has_value();
}

bool stagen(std::string_view bericht, const Meldung &meldung, const Gestaged &weiter) {
    try {
        detail::stapelOeffnen("import.dbf", "import", detail::Modus::Exklusiv);
        db::zap();
        db::closeArea();
        detail::stapelOeffnen("import.dbf", "import");
    } catch (const detail::Verweigert &) {
        return false;
    }
    std::array<detail::Feld, 26> spalten{};
    for (std::size_t i = 0; i < detail::kSpalten.size(); ++i)
        spalten[i] = detail::feld(detail::kSpalten[i]);

    FileRecord aFile = F_Use(bericht);
    F_GoTop(aFile);
    // The fields of a line are read into texts kept from line to line, put from there and
    // handed on as views of them.
    Berichtszeile werte;
    std::string rest;
    std::array<std::string_view, 26> zeile{};
    while (!F_Eof(aFile)) {
        db::appendBlank();
        std::size_t i = 0;
        for (; i < spalten.size(); ++i) {
            feldimport(aFile, werte[i]);
            if (spalten[i].pos)
                db::fieldPutText(spalten[i].pos, werte[i]);
            if (weiter)
                zeile[i] = spalten[i].pos
                               ? std::string_view(werte[i]).substr(0, static_cast<std::size_t>(spalten[i].breite))
                               : std::string_view();
            if (aFile.lineEnded)
                break;
        }
        while (!aFile.lineEnded)
            feldimport(aFile, rest);
        if (weiter) {
            for (++i; i < spalten.size(); ++i)
                zeile[i] = {};
            weiter(zeile);
        }
    }
    // A read that failed inside the report ended it early: the lines staged are not the whole
    // report, and a run on them would import part of it as if it were all.
    const int lesefehler = aFile.readFailed ? rt::file::lastError() : 0;
    if (!rt::file::close(aFile.nFileHandle))
        meldung("An error occurred when closing the file: " + std::to_string(rt::file::lastError()));
    if (aFile.readFailed)
        throw rt::RuntimeError(rt::ErrorKind::Read, "read error", rt::file::resolve(bericht).string(), lesefehler);
    return true;
}

} // namespace kw::stapel
