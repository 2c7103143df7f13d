#pragma once
// The language of what the runtime draws itself: the standard buttons, the file and print
// dialogs, the web view's own pages, the number and date forms of Qt's widgets. The program's
// own texts are German, so the runtime speaks the desktop's language where Qt has its texts
// for it, and German otherwise. It is chosen when the QApplication starts.
#include <string>
#include <string_view>

namespace rt::gui {

// Switches to a language ("de", "fr_FR"; empty: the desktop's): loads Qt's texts for it and
// makes it the default locale. False when Qt has no texts for it; then German is taken.
bool useLanguage(std::string_view locale = {});

// The language in use as a BCP 47 name ("de", "fr").
std::string uiLanguage();

} // namespace rt::gui
