#include "import/zeile.h"

#include "platform/file/file.h"
#include "platform/text/text.h"
#include "shell/textfunktionen.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace kw {

namespace t = rt::text;

namespace {

// Host of the seller site whose order pages the review window shows: "orderhost=" in the
// installation's settings file, this one when the file names none.
constexpr const char *kSellerHost = "sellercentral.amazon.de";

std::string sellerHost() {
    std::optional<std::string> ini = rt::file::memoRead("c:\\kolliwerk\\kolliwerk.ini");
    if (!ini)
        return kSellerHost;
    std::size_t start = 0;
    while (start < ini->size()) {
        std::size_t end = ini->find('\n', start);
        if (end == std::string::npos)
            end = ini->size();
        std::string line = t::allTrim(std::string_view(*ini).substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("orderhost=", 0) == 0) {
            std::string host = t::allTrim(line.substr(10));
            if (!host.empty())
                return host;
        }
        start = end + 1;
    }
    return kSellerHost;
}

// The staged texts are blank-padded to their field's width; the blanks at the end come out of
// both conversions unchanged, so they are left out of the work.
std::string text(std::string_view s) { return convert(t::unpadded(s)); }
std::string name(std::string_view s) { return gross(convert(t::unpadded(s))); }

// Characters from..from+n-1 (counted from 0) as far as the text has them, padded to n.
void teil(std::string &ziel, std::string_view s, std::size_t von, std::size_t n) {
    std::string_view t = von < s.size() ? s.substr(von, n) : std::string_view();
    ziel.append(t);
    ziel.append(n - t.size(), ' ');
}

} // namespace

Verkaufszeile verkaufszeile(const Berichtszeile &s, bool steuer) {
    Berichtsfelder felder;
    for (std::size_t i = 0; i < s.size(); ++i)
        felder[i] = s[i];
    Verkaufszeile v;
    verkaufszeile(felder, steuer, v);
    return v;
}

void verkaufszeile(const Berichtsfelder &s, bool steuer, Verkaufszeile &v) {
    v.transaktnr.assign(s[1]);
    v.datum.clear();
    teil(v.datum, s[3], 0, 6);
    teil(v.datum, s[3], 8, 2);
    v.zeit.clear();
    teil(v.zeit, s[3], 11, 5);
    v.artikel = text(s[5]);
    v.angebotsnr.assign(s[6]);
    v.sku.assign(s[7]);
    v.preis = make_number(s[8]);
    v.versand = make_number(s[9]); // like the price: "3,50" is 3.50
    v.menge = t::val(s[10]);
    v.total = make_number(s[11]);
    v.email.assign(s[14]);
    v.name = name(s[15]);
    v.empfaenger = name(s[16]);
    v.adresse1 = name(s[17]);
    v.adresse2 = name(s[18]);
    v.stadt = name(s[19]);
    v.plz.assign(s[21]);
    v.land = text(s[22]);
    v.kommentar = text(s[23]);
    v.steuer = steuer;
    v.anzahl = 1;
    v.sendung.clear();
}

std::string transzahl(long x) {
    if (x > 9999 || x < 0)
        x = ((x % 10000) + 10000) % 10000;
    return t::padL(std::to_string(x), 4, '0');
}

void zaehleProKaeufer(const std::vector<std::string_view> &emails, const std::vector<double> &anzahl,
                      const std::function<bool(std::size_t, double)> &setze) {
    // The lines of every address, in record order within it. Only the first line whose count
    // is still 1 starts a count; it covers itself and every later line of the address, so each
    // address is settled in one pass over its own lines.
    std::vector<std::size_t> folge(emails.size());
    std::iota(folge.begin(), folge.end(), std::size_t{0});
    std::stable_sort(folge.begin(), folge.end(), [&](std::size_t a, std::size_t b) { return emails[a] < emails[b]; });
    zaehleProKaeufer(emails, folge, anzahl, setze);
}

void zaehleProKaeufer(std::span<const std::string_view> emails, std::span<const std::size_t> folge,
                      std::span<const double> anzahl, const std::function<bool(std::size_t, double)> &setze) {
    std::vector<double> wert;
    for (std::size_t von = 0; von < folge.size();) {
        std::size_t bis = von + 1;
        while (bis < folge.size() && emails[folge[bis]] == emails[folge[von]])
            ++bis;
        wert.clear();
        for (std::size_t k = von; k < bis; ++k)
            wert.push_back(anzahl[folge[k]]);
        // A refused lock leaves a line at 1, which then starts a count of its own at its turn.
        for (std::size_t j = 0; j < wert.size(); ++j) {
            if (wert[j] != 1)
                continue;
            double zahl = static_cast<double>(wert.size() - j);
            if (zahl <= 1)
                continue;
            for (std::size_t m = j; m < wert.size(); ++m)
                if (setze(folge[von + m], zahl))
                    wert[m] = zahl;
        }
        von = bis;
    }
}

std::string meldungImportiert(long zaehler) {
    return t::str(static_cast<double>(zaehler), 5) + " Datens\x84tze erfolgreich importiert";
}

std::string bestellseite() {
    return "https://" + sellerHost() +
           "/gp/seller-account/orders/orderDetails.html?ie=UTF8&ordersLinkEncoded=&orderID=";
}

} // namespace kw
