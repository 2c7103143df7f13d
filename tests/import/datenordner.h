#pragma once
// A private data folder for the import tests: drive C in a temporary folder, "c:\kolliwerk\"
// as the default folder, the tables of the import laid out empty.
#include "support/data/data_folder.h"

#include <fstream>

namespace kwtest {

class Datenordner : public Testordner {
protected:
    Datenordner() : Testordner("kw-import") {}

    // Writes a file into the data folder and gives its program name ("c:\kolliwerk\name").
    std::string datei(const std::string &name, const std::string &bytes) {
        std::ofstream(daten / name, std::ios::binary) << bytes;
        return "c:\\kolliwerk\\" + name;
    }

    // Every record of a table in record order, field names in lower case, with "_deleted"
    // telling the delete mark.
    std::vector<Satz> saetze(const std::string &tabelle) {
        return Testordner::saetze(tabelle, {.klein = true, .loeschmarke = true});
    }
    // Appends records to a table; a field the table lacks is left out.
    void anhaengen(const std::string &tabelle, const std::vector<Satz> &zeilen) {
        Testordner::anhaengen(tabelle, zeilen, {.nurVorhandene = true});
    }
};

} // namespace kwtest
