#pragma once
// Test helpers for GUI code: answer modal windows as a user would, type keys, click, and run
// the runtime's event queue. Link kw_testsupport_gui (it brings main(), which makes the
// QApplication) and declare the test with kw_test(... OWN_MAIN).
//
// Typical use: schedule the answer, then call the code that waits in its own loop:
//     kw::testgui::answerYes();                 // the next modal window gets "Ja"
//     int r = rt::gui::confirmBox(...);
//     EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
// A scheduled answer that finds no modal window within its time fails the test (it does not
// hang); one that cannot find its button fails the test and closes the window; a modal window
// that nobody answers fails the test after 20 s (UnansweredLimit) and is closed.
#include <functional>
#include <ostream>
#include <string>

#include <QWidget>

#include "platform/gui/browse.h"
#include "platform/gui/part.h"

namespace kw::testgui {

// ---- finding windows ------------------------------------------------------------------------
// The modal window the user would have to answer now: a message / confirm / alert box, the
// file dialog, an application-modal dialog, or a dialog that runs modally by disabling the
// other windows. nullptr when there is none.
QWidget *activeModal();
// Processes events until a modal window is there (nullptr after timeoutMs).
QWidget *waitForModal(int timeoutMs = 5000);
// The text and title a box shows (UTF-8).
std::string windowText(QWidget *window);
std::string windowTitle(QWidget *window);

// ---- answering now --------------------------------------------------------------------------
// Clicks the enabled button whose caption (without "&") is text. False when there is none.
bool pressButton(QWidget *window, const std::string &text);
// Fills the file dialog's name field and accepts it.
bool fillFileDialog(QWidget *window, const std::string &path);
// Picks the item with that caption (without "&") in the open context menu.
bool choosePopupItem(const std::string &text);

// ---- answering later (while the code under test waits) ---------------------------------------
// Runs action on the next modal window that appears (one at a time, in the order scheduled).
void whenModal(std::function<void(QWidget *window)> action, int timeoutMs = 5000);
void answerButton(const std::string &text, int timeoutMs = 5000);
// The program's boxes answer in German, whatever the desktop's language.
inline void answerYes(int timeoutMs = 5000) { answerButton("Ja", timeoutMs); }
inline void answerNo(int timeoutMs = 5000) { answerButton("Nein", timeoutMs); }
inline void answerOk(int timeoutMs = 5000) { answerButton("OK", timeoutMs); }
void answerFileDialog(const std::string &path, int timeoutMs = 5000);
void cancelFileDialog(int timeoutMs = 5000);
// The texts of the windows answered so far (UTF-8), oldest first; cleared by clearAnswered().
const std::vector<std::string> &answeredTexts();
void clearAnswered();
// Scheduled answers that have not run yet.
int pendingAnswers();

// ---- input ----------------------------------------------------------------------------------
// Types text into the part's widget (the keys go through the runtime's queue: dispatch them).
void typeText(rt::gui::XbpPart *part, const std::string &utf8);
// Types one key given by its program key code.
void typeKey(rt::gui::XbpPart *part, int keyCode);
void click(rt::gui::XbpPart *part);
void rightClickRow(rt::gui::XbpBrowse *browse, int row, int col = 1);
void clickRow(rt::gui::XbpBrowse *browse, int row, int col = 1);
void doubleClickRow(rt::gui::XbpBrowse *browse, int row, int col = 1);
// A cell of a table view as the screen shows it: its text as far as the column lets it show
// (UTF-8, cut with "…" where it does not fit) and whether it stands right-aligned.
struct ShownCell {
    std::string text;
    bool right = false;
    bool operator==(const ShownCell &) const = default;
};
inline void PrintTo(const ShownCell &c, std::ostream *os) {
    *os << '"' << c.text << '"' << (c.right ? " right-aligned" : " left-aligned");
}
ShownCell shownCell(rt::gui::XbpBrowse *browse, int row, int col);
// Whether a column's heading shows whole.
bool headingWhole(rt::gui::XbpBrowse *browse, int col);
// The Qt widget that takes the keys of a part.
QWidget *keyTarget(rt::gui::XbpPart *part);

// ---- the queue ------------------------------------------------------------------------------
// Fetches and dispatches events until the queue stays empty; answers the number dispatched.
int dispatchPending();

// Installed by main(): records the order in which windows are shown, fails (and closes) a
// modal window that stays unanswered for 20 s, and lets answers still scheduled at the end of
// a test run out within it.
void installWatch();

// While it lives, the watch gives up on an unanswered modal window after ms instead.
class UnansweredLimit {
public:
    explicit UnansweredLimit(int ms);
    ~UnansweredLimit();
    UnansweredLimit(const UnansweredLimit &) = delete;
    UnansweredLimit &operator=(const UnansweredLimit &) = delete;

private:
    int before_;
};

} // namespace kw::testgui
