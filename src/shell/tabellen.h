#pragma once
// The program's tables as every subsystem opens them: the functions that their index keys
// call, made known before the first open, so that every index file of the program opens
// whatever key it records (verkauf2.ntx records "ftrim(sku)" after a routing slip, and the
// review window, the labels and any test open it). Needs no Qt.
#include "platform/db/db.h"

#include <string>
#include <string_view>

namespace kw {

// The routing slip's sort key: the SKU without its blanks, filled to ten characters with
// leading "0" (an empty or longer text is only trimmed).
std::string ftrim(std::string_view x);

// Makes the program's key functions (ftrim) known to key expressions under their names. Every
// open through tabelleOeffnen does it first; calling it again does no harm.
void schluesselfunktionenAnmelden();

// Makes the program's index files known to the engine (rt::db::defineIndex): file name, key
// expression(s), unique, descending, so that a damaged one is rebuilt as the program builds it.
// Every open through tabelleOeffnen does it first; calling it again does no harm.
void indexeAnmelden();

// Opens a table (rt::db::useArea) with the program's key functions and index files known. False when the open
// was refused (another program holds the table, and the error handling let the open fail).
bool tabelleOeffnen(std::string_view datei, std::string_view alias, const rt::db::OpenOptions &o);

} // namespace kw
