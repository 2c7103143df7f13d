#pragma once
// The parts of the import that work on values alone: one report line turned into one sales
// line, the shipment number text, the per-buyer line count and the closing message.
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// The staged report line: columns 1 to 26 (fields a to z of the staging table).
using Berichtszeile = std::array<std::string, 26>;

// One line of the sales table as the conversion fills it (texts in OEM; the converted ones
// without the blanks the staging table padded them with).
struct Verkaufszeile {
    std::string transaktnr, datum, zeit, artikel, sku;
    double preis = 0, versand = 0, menge = 0, total = 0;
    std::string email, name, empfaenger, adresse1, adresse2, stadt, plz, land, kommentar;
    bool steuer = false;
    std::string angebotsnr;
    double anzahl = 1;
    std::string sendung; // blank until the numbering
};

// The column map: column 4 gives date (characters 1-6 and 9-10) and time (12-16); the price,
// postage and total go through make_number, the quantity through the plain conversion; names
// and address lines through convert and gross; title, country and comment through convert.
// The one conversion of a report line: the import and the first import store what it gives,
// the merge adding up its quantities and amounts.
Verkaufszeile verkaufszeile(const Berichtszeile &spalten, bool steuer);
// The same from views of the columns, into a line kept from call to call (its texts' storage
// is reused).
using Berichtsfelder = std::array<std::string_view, 26>;
void verkaufszeile(const Berichtsfelder &spalten, bool steuer, Verkaufszeile &zeile);

// Shipment number text: "0001" .. "9999". Beyond 9999 the last four digits go on ("0000",
// "0001", ...), so that neighbouring buyers in e-mail order never share a number.
std::string transzahl(long x);

// The per-buyer line count over the sales lines in record order. A line whose count is 1 when
// its turn comes starts a count of itself and the later lines of its address; when that count
// is above 1 it is written to all of them. Lines that already carry another count (from an
// earlier import) start nothing. setze(i, n) writes n to line i and answers false when its
// lock was refused (the line then keeps its value).
// Grows with n log n (one sort of the addresses).
void zaehleProKaeufer(const std::vector<std::string_view> &emails, const std::vector<double> &anzahl,
                      const std::function<bool(std::size_t, double)> &setze);
// The same with the lines already in the order of their addresses (record order among equal
// ones), as a stable sort on the addresses gives it.
void zaehleProKaeufer(std::span<const std::string_view> emails, std::span<const std::size_t> folge,
                      std::span<const double> anzahl, const std::function<bool(std::size_t, double)> &setze);

// "   12 Datensätze erfolgreich importiert" (OEM).
std::string meldungImportiert(long zaehler);

// Address of the order-details page without the order number; the host is the installation's
// ("orderhost=" in kolliwerk.ini of the data folder).
std::string bestellseite();

} // namespace kw
