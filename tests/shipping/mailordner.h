#pragma once
// What the tests of the mail run share, without Qt: the templates written into the data
// folder, sales lines of a shipment, and reading back the tables and the body files.
#include "platform/text/text.h"
#include "support/data/data_folder.h"
#include "support/files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kwtest {

inline const char *const kV1 = "<P>Vielen Dank f\xFCr Ihre Bestellung.</P>";
inline const char *const kV2 = "<P>Mit freundlichen Gr\xFC\xDF" "en</P>";
inline const char *const kV3 = "<P><SMALL>Widerruf</SMALL></P>";

// A sales line as the import leaves it.
inline Satz zeile(const std::string &sendung, const std::string &email, const std::string &name,
                  const std::string &artikel, double menge, double preis, double versand,
                  const std::string &transaktnr, const std::string &angebotsnr) {
    return {{"sendung", sendung}, {"email", email},     {"name", name},
            {"artikel", artikel}, {"menge", menge},     {"preis", preis},
            {"versand", versand}, {"total", preis * menge + versand},
            {"transaktnr", transaktnr}, {"angebotsnr", angebotsnr}, {"datum", "14.12.26"},
            {"zeit", "09:30"},    {"sku", "4711"},      {"steuer", true},
            {"empfaenger", name}, {"stadt", "Bremen"},  {"plz", "28195"}, {"land", "Deutschland"}};
}

// A data folder (Ordner, a Testordner) with the three mail templates kV1 to kV3.
template <class Ordner>
class Mailordner : public Ordner {
protected:
    using Ordner::Ordner;

    void SetUp() override {
        Ordner::SetUp();
        if (this->HasFatalFailure())
            return;
        writeFile(this->daten / "Vorlage1.htm", kV1);
        writeFile(this->daten / "Vorlage2.htm", kV2);
        writeFile(this->daten / "Vorlage3.htm", kV3);
    }

    std::filesystem::path mail(const std::string &datei) const { return this->daten / "email" / datei; }

    // What a mail run left of its work in the data folder and the mail folder (work files, its
    // mark), one name a line; "" when nothing.
    std::string arbeitsdateien() const {
        std::string s;
        for (const std::filesystem::path &ordner : {this->daten, this->daten / "email"}) {
            std::error_code ec;
            for (const auto &e : std::filesystem::directory_iterator(ordner, ec)) {
                const std::string x = e.path().extension().string();
                if (x == ".neu" || x == ".leer" || x == ".tmp" || x == ".offen")
                    s += e.path().filename().string() + "\n";
            }
        }
        return s;
    }

    // Sales lines (anzahl 1) with verkauf.ntx and verkauf2.ntx as the import leaves them.
    void verkauf(const std::vector<Satz> &zeilen) { Testordner::verkauf(zeilen, {.vorgabe = {{"anzahl", 1}}}); }
    // Appends records to a table as they are (no index built); a field the table lacks is left out.
    void anhaengen(const std::string &tabelle, const std::vector<Satz> &saetze) {
        Testordner::anhaengen(tabelle, saetze, {.nurVorhandene = true});
    }
    // Every record of a table, field names in lower case.
    std::vector<Satz> saetze(const std::string &tabelle) { return Testordner::saetze(tabelle, {.klein = true}); }
    static std::string text(const Satz &s, const char *feld) { return rt::text::trim(s.at(feld).text()); }
};

} // namespace kwtest
