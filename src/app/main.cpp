// kolliwerk: start-up in the order the program relies on: the error handling before anything
// can fail, the table engines before the first open, the main window before the event loop.
#include <QApplication>

#include "app/aufgaben.h"
#include "platform/gui/errorhandler.h"
#include "shell/kolliwerk.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    rt::gui::installErrorHandler();
    kw::dbeSys();
    kw::AppSys();
    kw::aufgabenEintragen();
    kw::Main();
}
