/*
 * Implements the shared helpers of the shell test fixture. `states` turns a list of menu ids into
 * one letter each, reading the enabled state from both the menu item and its Qt action, and fails
 * the test when the two differ. An id holds the menu number in its hundreds and the item within
 * that menu below them. `choose` presses an item the way a user would and then dispatches the
 * events this causes, so a test sees what the routine did before it checks anything.
 */
#include "shell/shell_test.h"

#include "platform/gui/gui.h"
#include "shell/kolliwerk.h"
#include "shell/sdimenu.h"
#include "support/gui/gui_test.h"

#include <QAction>

namespace gui = rt::gui;

namespace shelltest {

std::string Programm::states(const std::vector<int> &ids) const {
    std::string s;
    for (int id : ids) {
        // The hundreds select the menu and the rest selects the item, so 304 means item 4 of menu
        // 3.
        gui::XbpMenu *m = menu(id / 100);
        QAction *a = action(id);
        if (!m || !a) {
            ADD_FAILURE() << "no menu item " << id;
            // An item that does not exist adds '?', so the string keeps one letter per id and any
            // comparison with an expected string fails.
            s += '?';
            continue;
        }
        const bool on = m->isItemEnabled(id % 100);
        EXPECT_EQ(on, a->isEnabled()) << "item " << id << ": menu and window disagree";
        s += on ? 'E' : 'D';
    }
    return s;
}

std::string Programm::fixedStates() const {
    // The ids come in the order the letters of `kFixed` in the menu tests are checked against.
    return states({201, 202, 305, 401, 402, 404, 405, 501, 502, 504, 505});
}

void Programm::choose(int id) {
    QAction *a = action(id);
    ASSERT_NE(a, nullptr) << id;
    // A disabled item could not be pressed by a user, so choosing one fails the test rather than
    // triggering its action.
    ASSERT_TRUE(a->isEnabled()) << "item " << id << " cannot be chosen";
    a->trigger();
    // Triggering only queues part of the work; without this dispatch the routine's records and the
    // menu states would not be ready when the caller checks them.
    kw::testgui::dispatchPending();
}

} // namespace shelltest
