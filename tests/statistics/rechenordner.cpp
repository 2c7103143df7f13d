/*
 * Sets up the statistics tests' data folder with exclusive opening, puts the engines back after
 * each test, and reads a table back only after every table is closed.
 */
#include "statistics/rechenordner.h"

#include "platform/db/db.h"
#include "platform/text/text.h"

namespace db = rt::db;

namespace kwtest {

void Rechenordner::SetUp() {
    Testordner::SetUp();
    // The exclusive setting is left alone when the base setup already failed fatally.
    if (HasFatalFailure())
        return;
    db::setExclusive(true);
}

void Rechenordner::TearDown() {
    Testordner::TearDown();
    db::resetEngines(); // a test may have taken engines away
    db::dbeStandardSetup();
    db::setExclusive(true);
}

std::vector<Satz> Rechenordner::saetze(const std::string &tabelle) {
    db::closeAll();
    return Testordner::saetze(tabelle);
}

std::string text(const rt::Value &v) { return v.isText() ? rt::text::trim(v.text()) : std::string("<not text>"); }
// A value that is not a number gives -999999, so a wrong field type fails an equality check with a
// visible number.
double zahl(const rt::Value &v) { return v.isNumber() ? v.number() : -999999; }

} // namespace kwtest
