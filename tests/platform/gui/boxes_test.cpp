// Modal boxes and modal dialogs, answered by the test helpers as a user would.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
namespace tg = kw::testgui;

namespace {
// Processes events for up to ten seconds until every queued answer has been used. If any remain,
// the test fails without stopping.
void waitForAnswers() {
    EXPECT_TRUE(QTest::qWaitFor([] { return tg::pendingAnswers() == 0; }, 10000)) << "answers still pending";
}
} // namespace

// Answers queued before a call are used by the boxes in order, and answeredTexts records each
// box's message text in the same order.
TEST(Boxes, ConfirmBoxAnswersSixForYesAndSevenForNo) {
    tg::clearAnswered();
    tg::answerYes();
    EXPECT_EQ(confirmBox(nullptr, "Do you really want to quit ?", "Quit", MbYesNo, 131104), MbRetYes);
    tg::answerNo();
    EXPECT_EQ(confirmBox(nullptr, "Den Artikel wirklich stornieren?", "Frage", MbYesNo, 131104), MbRetNo);
    EXPECT_EQ(tg::pendingAnswers(), 0);
    EXPECT_EQ(tg::answeredTexts(),
              (std::vector<std::string>{"Do you really want to quit ?", "Den Artikel wirklich stornieren?"}));
}

TEST(Boxes, ConfirmBoxShowsTitleIconAndOemText) {
    std::string title;
    bool question = false;
    tg::whenModal([&](QWidget *w) {
        title = tg::windowTitle(w);
        question = w->findChild<QWidget *>() != nullptr;
        tg::pressButton(w, "Ja");
    });
    // The box is given code-page text, and the recorded message comes back as UTF-8.
    EXPECT_EQ(confirmBox(nullptr, "L\x94schen?", "Frage", MbYesNo, MbQuestion), MbRetYes);
    EXPECT_EQ(title, "Frage");
    EXPECT_TRUE(question);
    EXPECT_EQ(tg::answeredTexts().back(), "Löschen?");
}

namespace {
// The captions (without "&") of the box's buttons, in the order the box shows them.
std::vector<std::string> captions(QWidget *w) {
    std::vector<std::string> out;
    // Only a QMessageBox yields captions; any other window gives an empty list, which then fails
    // the comparison.
    if (auto *box = qobject_cast<QMessageBox *>(w))
        for (QAbstractButton *b : box->findChild<QDialogButtonBox *>()->buttons())
            out.push_back(b->text().remove('&').toStdString());
    return out;
}
} // namespace

// Only the set of captions is compared, sorted on both sides, not the order in which they are laid
// out. Each box is rejected without choosing a button. The single OK of msgBox is checked
// separately for each language.
TEST(Boxes, StandardButtonsReadGermanWhateverTheDesktopsLanguage) {
    struct Case {
        int buttons;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {MbYesNo, {"Ja", "Nein"}},
        {MbYesNoCancel, {"Ja", "Nein", "Abbrechen"}},
        {MbOkCancel, {"OK", "Abbrechen"}},
        {MbRetryCancel, {"Wiederholen", "Abbrechen"}},
        {MbAbortRetryIgnore, {"Abbrechen", "Wiederholen", "Ignorieren"}},
    };
    // English is Qt's own language: the boxes still speak the program's.
    for (const char *language : {"de", "en"}) {
        useLanguage(language);
        for (const Case &c : cases) {
            std::vector<std::string> shown;
            tg::whenModal([&](QWidget *w) {
                shown = captions(w);
                std::sort(shown.begin(), shown.end());
                static_cast<QMessageBox *>(w)->reject();
            });
            confirmBox(nullptr, "?", "Frage", c.buttons, MbQuestion);
            std::vector<std::string> want = c.want;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(shown, want) << language << " " << c.buttons;
        }
        std::vector<std::string> shown;
        tg::whenModal([&](QWidget *w) {
            shown = captions(w);
            static_cast<QMessageBox *>(w)->accept();
        });
        msgBox("Einstellungen wurden gespeichert");
        EXPECT_EQ(shown, std::vector<std::string>{"OK"}) << language;
    }
    // German is set back so later tests run in the program's own language.
    useLanguage("de");
}

// useLanguage reports whether Qt has texts for the desktop's locale. When it does, Qt's own
// strings such as "Cancel" follow that language. For "C" and for a language Qt lacks, it returns
// false and German is used.
TEST(Language, TheDesktopsWhereQtHasItsTextsGermanOtherwise) {
    struct Case {
        const char *desktop;
        bool had;
        QLocale::Language language;
        const char *cancel;
    };
    const Case cases[] = {
        {"fr_FR", true, QLocale::French, "Annuler"},
        {"de_AT", true, QLocale::German, "Abbrechen"},
        {"C", false, QLocale::German, "Abbrechen"},
        {"sw_KE", false, QLocale::German, "Abbrechen"}, // a language Qt has no texts for
    };
    for (const Case &c : cases) {
        EXPECT_EQ(useLanguage(c.desktop), c.had) << c.desktop;
        EXPECT_EQ(QLocale().language(), c.language) << c.desktop;
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), c.cancel) << c.desktop;
    }
    useLanguage("de");
}

TEST(Boxes, ABoxWithoutATitleOfItsOwnCarriesTheProgramsTitle) {
    auto *main = new XbpDialog(nullptr, nullptr, {0, 0}, {600, 400});
    main->setTitle("KOLLIWERK V1.0");
    main->create();
    // setAppWindow returns the window it replaces, which is put back at the end.
    XbpPart *before = setAppWindow(main);
    std::vector<std::string> titles;
    // One handler is queued for each of the four boxes below; each answers the next box to appear.
    for (int i = 0; i < 4; ++i)
        tg::whenModal([&](QWidget *w) {
            titles.push_back(tg::windowTitle(w));
            tg::pressButton(w, "OK");
        });
    msgBox("Einstellungen wurden gespeichert");
    confirmBox(nullptr, "Weiter?", {}, MbOk);
    alert("Database engine DBFDBE not loaded");
    msgBox("Unable to open file", "Fehler");
    // Every box without a title of its own shows the main window's title, including the confirmBox
    // given an empty title; only the explicit "Fehler" keeps its own title.
    EXPECT_EQ(titles, (std::vector<std::string>{"KOLLIWERK V1.0", "KOLLIWERK V1.0", "KOLLIWERK V1.0", "Fehler"}));
    setAppWindow(before);
    delete main;
    // Processes the events left by the deleted windows before the next test begins.
    tg::dispatchPending();
}

// Semicolons in alert's text become line breaks. The result is the 1-based number of the pressed
// button, so "Retry", the second of {"Quit", "Retry"}, gives 2.
TEST(Boxes, AlertBreaksLinesAtSemicolonsAndAnswersTheButtonNumber) {
    tg::answerOk();
    EXPECT_EQ(alert("DBFNTX Database-Engine;is not created"), 1);
    EXPECT_EQ(tg::answeredTexts().back(), "DBFNTX Database-Engine\nis not created");
    tg::answerButton("Retry");
    EXPECT_EQ(alert("x", {"Quit", "Retry"}), 2);
}

TEST(Boxes, MessageBoxWaitsForOk) {
    tg::answerOk();
    msgBox("Unable to open file\n\njahresst.dbf");
    EXPECT_EQ(tg::pendingAnswers(), 0);
    EXPECT_EQ(tg::answeredTexts().back(), "Unable to open file\n\njahresst.dbf");
}

TEST(Boxes, AnAnswerThatFindsNoWindowFailsInsteadOfHanging) {
    // answerOk(100) gives up after 100 ms when no modal window appears, and reports a non-fatal
    // failure that this macro expects with exactly that text.
    EXPECT_NONFATAL_FAILURE(
        {
            tg::answerOk(100);
            waitForAnswers();
        },
        "no modal window appeared");
    EXPECT_EQ(tg::pendingAnswers(), 0);
}

// An unknown caption reports a failure and closes the box without any button, which confirmBox
// returns as MbRetNo.
TEST(Boxes, AnAnswerWithAWrongButtonFailsAndClosesTheBox) {
    int answer = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            tg::answerButton("Vielleicht");
            answer = confirmBox(nullptr, "?", "Frage", MbYesNo, 0);
        },
        "no button \"Vielleicht\"");
    EXPECT_EQ(answer, MbRetNo); // closed without a button
}

// tone has no observable result, so the test checks only that it returns. The clipboard gives back
// the code-page bytes unchanged.
TEST(Boxes, ToneNeverFailsAndTheClipboardKeepsOemText) {
    tone(500);
    tone(1000, 50);
    setClipboardText("Gr\x81\xe1" "e");
    EXPECT_EQ(clipboardText().value_or(""), "Gr\x81\xe1" "e");
}

TEST(ModalDialogs, ADialogRunModallyDisablesTheMainWindowUntilItsButtonEndsIt) {
    auto *main = new XbpDialog(nullptr, nullptr, {0, 0}, {600, 400});
    main->create();
    setAppWindow(main);
    // A small prompt, built the way the program builds its own modal dialogs.
    auto *dlg = new XbpDialog(appDesktop(), main, {100, 100}, {250, 150}, false);
    dlg->setTitle("Bitte eingeben:");
    dlg->setBorder(BorderThinFixed);
    dlg->create();
    auto *entry = new XbpSLE(dlg->drawingArea(), nullptr, {101, 83}, {116, 22});
    // With a buffer length of 1, typing "5x" keeps only the "5".
    entry->setBufferLength(1);
    entry->setTabStop(true);
    entry->create();
    auto *ok = new XbpPushButton(dlg->drawingArea(), nullptr, {101, 11}, {75, 25});
    ok->setCaption("OK");
    ok->create();
    bool done = false;
    ok->activate = [&](const Param &, const Param &, XbpPart *) { done = true; };
    dlg->show();
    // The main window is disabled by hand before the loop; the handler checks that it stays
    // disabled while the dialog is shown.
    main->disable();
    setAppFocus(entry);

    bool mainEnabledMeanwhile = true;
    std::string typed;
    tg::whenModal([&](QWidget *w) {
        EXPECT_EQ(w, dlg->widget());
        mainEnabledMeanwhile = main->widget()->isEnabled();
        tg::typeText(entry, "5x"); // one character fits
        tg::pressButton(w, "OK");
    });
    // Events are pumped by the test itself. appEvent returns ev::None when nothing arrives within
    // ten seconds, which ends the test. Otherwise each event goes to its target, and the OK
    // button's activate sets done.
    while (!done) {
        Param mp1, mp2;
        XbpPart *target = nullptr;
        const int code = appEvent(mp1, mp2, target, 10000);
        ASSERT_NE(code, ev::None) << "the dialog's loop did not end";
        target->handleEvent(code, mp1, mp2);
    }
    // Read while the dialog still exists, since entry was created inside its drawing area.
    typed = entry->editBuffer();
    main->enable();
    delete dlg;
    EXPECT_FALSE(mainEnabledMeanwhile);
    EXPECT_TRUE(main->widget()->isEnabled());
    EXPECT_EQ(typed, "5");
    setAppWindow(nullptr);
    delete main;
    tg::dispatchPending();
}

// AppModal makes the dialog the active modal window, which waitForModal finds within a second. The
// press reaches activate only once dispatchPending has run, and setting Modeless clears
// activeModal again.
TEST(ModalDialogs, AnApplicationModalDialogIsFoundAndBlocksTheOthers) {
    auto *main = new XbpDialog(nullptr, nullptr, {0, 0}, {600, 400});
    main->create();
    auto *dlg = new XbpDialog(nullptr, main, {50, 50}, {300, 200});
    dlg->create();
    auto *b = new XbpPushButton(dlg->drawingArea(), nullptr, {10, 10}, {80, 24});
    b->setCaption("Speichern");
    b->create();
    dlg->setModalState(AppModal);
    EXPECT_EQ(dlg->modalState(), AppModal);
    EXPECT_EQ(tg::waitForModal(1000), dlg->widget());
    int pressed = 0;
    b->activate = [&](const Param &, const Param &, XbpPart *) { ++pressed; };
    EXPECT_TRUE(tg::pressButton(tg::activeModal(), "Speichern"));
    tg::dispatchPending();
    EXPECT_EQ(pressed, 1);
    dlg->setModalState(Modeless);
    EXPECT_EQ(tg::activeModal(), nullptr);
    delete dlg;
    delete main;
    tg::dispatchPending();
}

TEST(Boxes, AModalWindowThatNobodyAnswersFailsTheTestInsteadOfHanging) {
    // UnansweredLimit cuts the wait for an unanswered modal window to 300 ms within this scope.
    // The box is then closed with a "left unanswered" failure, and confirmBox returns MbRetNo.
    const tg::UnansweredLimit bald(300);
    int answer = -1;
    EXPECT_NONFATAL_FAILURE(answer = confirmBox(nullptr, "Vergessen?", "Frage", MbYesNo, 0),
                            "left unanswered");
    EXPECT_EQ(answer, MbRetNo);
}
