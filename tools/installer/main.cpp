// kolliwerk-install: lays out the data folder, leaving every existing file as it is.
#include "installer/install.h"

#include <exception>
#include <iostream>

// Any argument prints the usage and exits with 2 without installing anything.
int main(int argc, char **argv) {
    if (argc > 1) {
        std::cerr << "usage: " << argv[0] << "\n"
                  << "Lays out the data folder c:\\kolliwerk\\ (under $KOLLIWERK_DRIVE_C, default $HOME);\n"
                  << "existing files are never overwritten.\n";
        return 2;
    }
    try {
        kw::install::Result r = kw::install::installDataFolder();
        // Prints nothing when nothing was made, so a run on a complete folder has empty output.
        if (!r.created.empty()) {
            std::cout << "kolliwerk-install: " << r.folder.string() << ":";
            for (const std::string &name : r.created)
                std::cout << " " << name;
            std::cout << "\n";
        }
    } catch (const std::exception &e) {
        // Any error is printed with the program's name and ends the run with exit code 1.
        std::cerr << "kolliwerk-install: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
