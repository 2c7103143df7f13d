#pragma once
// A private data folder for the shell tests: drive C in a temporary folder, "c:\kolliwerk\"
// laid out by the installer and made the default folder.
#include "support/data/data_folder.h"

namespace shelltest {

class Datenordner : public kwtest::Testordner {
protected:
    Datenordner() : Testordner("kw-shell") {}
};

} // namespace shelltest
