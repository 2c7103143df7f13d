#pragma once
// A private data folder for the shipping tests: drive C in a temporary folder with the
// installed tables, "c:\kolliwerk\" as the default folder, the test CUPS scheduler, and the
// settings record pointed at its queues (routing slip on KwLaser, labels on KwLabel).
#include "shell/publics.h"
#include "shipping/druckprobe.h"
#include "support/data/data_folder.h"
#include "support/scoped_value.h"

namespace kwtest {

class Versandordner : public Testordner {
protected:
    Versandordner() : Testordner("kw-versand") {}

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Appends sales lines (anzahl 1 unless given), then builds verkauf.ntx and verkauf2.ntx
    // on "email" and "sku" as the import leaves them.
    void verkauf(const std::vector<Satz> &zeilen) { Testordner::verkauf(zeilen, {.vorgabe = {{"anzahl", 1}}}); }
    // Lays verkauf.dbf out anew with another width of its sku field.
    void skuBreite(int breite);

    // Answers the next question box with Yes or No as a user would, noting its title and text.
    struct Frage {
        std::string titel, text;
    };
    void antworten(bool ja);
    std::vector<Frage> fragen;

    // Jobs a queue has received so far.
    static std::size_t jobs(const std::string &queue) { return CupsRig::shared().jobs(queue).size(); }

private:
    Gesetzt<std::string> absender_{kw::E_ABSENDER}; // SetUp sets the installation's sender
};

} // namespace kwtest
