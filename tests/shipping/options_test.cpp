// The settings screen in the main window's client area with real controls on the installed
// OPTIONS.DBF, its save, its read that ends at a close event, its buttons; the mail-text
// editor on the template files and the test mail's row and body files.
#include "shipping/editemail.h"
#include "shipping/etiketten.h"
#include "shipping/options.h"
#include "shipping/versandordner.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/io/io.h"
#include "platform/file/file.h"
#include "platform/gui/errorhandler.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shell/gestartet.h"
#include "shell/kolliwerk.h"
#include "shell/sdimenu.h"
#include "support/child/fork_holder.h"
#include "support/files.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <unistd.h>

namespace {

namespace db = rt::db;
namespace gui = rt::gui;
namespace t = rt::text;
namespace tg = kw::testgui;
using namespace kwtest;

using kw::testgui::Script;

// Every part below p, depth first in creation order.
void alle(gui::XbpPart *p, std::vector<gui::XbpPart *> &out) {
    for (gui::XbpPart *c : p->childList()) {
        out.push_back(c);
        if (!dynamic_cast<gui::XbpCombobox *>(c))
            alle(c, out);
    }
}

template <class T>
std::vector<T *> teile(gui::XbpPart *p) {
    std::vector<gui::XbpPart *> all;
    alle(p, all);
    std::vector<T *> out;
    for (gui::XbpPart *c : all)
        if (auto *x = dynamic_cast<T *>(c))
            out.push_back(x);
    return out;
}


// For a test of a user without write permission: as root (who may write anything) the
// effective user is "nobody" until the end of the scope, and the test folder is opened to it.
class OhneSchreibrecht {
public:
    explicit OhneSchreibrecht(const std::filesystem::path &ordner) {
        if (::geteuid() != 0)
            return;
        // The way to the files for the other user: the drive and the data folder (private).
        for (const auto &weg : {ordner, ordner / "kolliwerk"})
            std::filesystem::permissions(weg, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
        gewechselt_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        EXPECT_TRUE(gewechselt_);
    }
    ~OhneSchreibrecht() {
        if (gewechselt_) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }

private:
    bool gewechselt_ = false;
};

// Dispatches until the answers scheduled have found their boxes (a refused character is told
// once its key is done).
void beantwortet() {
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            if (tg::pendingAnswers() > 0)
                tg::dispatchPending();
            return tg::pendingAnswers() == 0;
        },
        10000))
        << "answers still pending";
}

// The stored settings every screen test starts from.
const Satz kGespeichert = {
    {"etidruck", std::string(CupsRig::kLabel)},
    {"etiart", "Endlosetiketten"},
    {"hochformat", true},
    {"querformat", false},
    {"abschrift", "Courier New"},
    {"abgro", 8},
    {"emschrift", "Arial"},
    {"emgro", 11},
    {"ABSTANDL", 15},
    {"ABSTANDO", 7},
    {"laufdruck", std::string(CupsRig::kLaser)},
    {"SMTP", "smtp.example.org"},
    {"EMAIL", "ich@example.org"},
    {"PASSWORT", "Ge heim7"},
};

class Einstellungen : public shelltest::Gestartet<Versandordner> {
protected:
    void SetUp() override {
        Gestartet::SetUp();
        if (HasFatalFailure())
            return;
        kw::aufgaben().options = kw::options;
        optionen(kGespeichert);
    }
    void TearDown() override {
        db::closeAll();
        beenden();
        tg::dispatchPending();
        Versandordner::TearDown();
    }

    // Builds the screen and runs its read with the steps inside; a last step closes the main
    // window and answers the quit question with No. Answers what options answered.
    gui::XbpDialog *lesen(Script &s) {
        s.then([this] {
            antworten(false);
            gui::postAppEvent(gui::ev::Close, {}, {}, haupt);
        });
        s.start([this] {
            antworten(false);
            gui::postAppEvent(gui::ev::Close, {}, {}, haupt);
        });
        gui::XbpDialog *r = kw::options(haupt);
        s.stop();
        EXPECT_TRUE(s.finished());
        EXPECT_EQ(fragen.size(), 1u);
        if (!fragen.empty()) {
            EXPECT_EQ(fragen.back().text, "Do you really want to quit ?");
        }
        return r;
    }

    gui::XbpPart *area() const { return haupt->drawingArea(); }
    std::vector<gui::XbpCombobox *> listen() const { return teile<gui::XbpCombobox>(area()); }
    std::vector<gui::XbpSLE *> felder() const {
        std::vector<gui::XbpSLE *> out;
        for (auto *s : teile<gui::XbpSLE>(area()))
            if (!dynamic_cast<gui::XbpCombobox *>(s->parent()))
                out.push_back(s);
        return out;
    }
    std::vector<gui::XbpRadioButton *> radios() const { return teile<gui::XbpRadioButton>(area()); }
    gui::XbpPushButton *knopf(const std::string &caption) const {
        for (auto *b : teile<gui::XbpPushButton>(area()))
            if (b->caption() == caption)
                return b;
        ADD_FAILURE() << "no button " << caption;
        return nullptr;
    }
    gui::XbpStatic *statisch(const std::string &caption) const {
        for (auto *s : teile<gui::XbpStatic>(area()))
            if (s->caption() == caption)
                return s;
        ADD_FAILURE() << "no static " << caption;
        return nullptr;
    }

    // Presses a button as the user would and dispatches what follows; the message box a save
    // shows is answered with OK.
    void druecken(const std::string &caption) {
        tg::click(knopf(caption));
        tg::dispatchPending();
    }
    // Chooses an entry of a list as the user would.
    static void waehlen(gui::XbpCombobox *c, const std::string &item) {
        const int i = c->comboBox()->findText(QString::fromStdString(t::oemToUtf8(item)));
        ASSERT_GE(i, 0) << item;
        c->comboBox()->setCurrentIndex(i);
        emit c->comboBox()->activated(i);
        tg::dispatchPending();
    }
    static void tippen(gui::XbpSLE *s, const std::string &text) {
        s->clear();
        tg::typeText(s, text);
        tg::dispatchPending();
    }

    Satz gespeichert() {
        auto rows = saetze("OPTIONS.DBF");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Satz{} : rows[0];
    }
};

// A field of a record read back (field names compare case-blind).
rt::Value feld(const Satz &s, const std::string &name) {
    for (const auto &[n, v] : s)
        if (t::upper(n) == t::upper(name))
            return v;
    ADD_FAILURE() << "no field " << name;
    return {};
}

std::string feldText(const Satz &s, const std::string &name) {
    const rt::Value v = feld(s, name);
    return v.isText() ? t::trim(v.text()) : std::string("<not a text>");
}

TEST_F(Einstellungen, ScreenInTheClientAreaShowsTheStoredSettingsAndTheReadEndsAtAClose) {
    Script s;
    s.then([&] {
        // Group boxes and buttons belong to the client area, the rest to their group box.
        for (const char *g : {"Etikettenkonfiguration", "Laufzettel Druckerauswahl", "Emailversand Konfiguration", "Auswahl"})
            EXPECT_EQ(statisch(g)->parent(), area()) << g;
        EXPECT_EQ(statisch("Auswahl")->currentPos(), (gui::Point{72, 240}));
        EXPECT_EQ(statisch("Schrift Empf\x84nger:")->parent(), statisch("Etikettenkonfiguration"));
        EXPECT_EQ(statisch("Drucker:")->parent(), statisch("Laufzettel Druckerauswahl"));
        EXPECT_EQ(statisch("Drucker")->options(), gui::TextRight | gui::TextVCenter);
        for (const char *b : {"Testetikette drucken", "Speichern", "Email Details", "Test-Email verschicken"}) {
            EXPECT_EQ(knopf(b)->parent(), area()) << b;
            EXPECT_TRUE(knopf(b)->tabStop()) << b;
        }
        EXPECT_EQ(knopf("Speichern")->currentPos(), (gui::Point{336, 252}));

        const auto l = listen();
        ASSERT_EQ(l.size(), 7u);
        // etidruck, etiart, abschrift, abgro, emschrift, emgro, laufdruck
        const std::vector<std::string> werte{CupsRig::kLabel, "Endlosetiketten", "Courier New", " 8", "Arial", "11",
                                             CupsRig::kLaser};
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i]->editValue().text(), werte[i]) << i;
            EXPECT_EQ(l[i]->type(), gui::ComboDropDownList);
        }
        EXPECT_EQ(l[0]->currentPos(), (gui::Point{96, 180}));
        // Both printer lists offer the installed printers, both font lists the printer's fonts.
        const kw::optionen::Listen erwartet = kw::optionen::listen();
        ASSERT_FALSE(erwartet.drucker.empty());
        ASSERT_FALSE(erwartet.schriften.empty());
        for (int i : {0, 6}) {
            ASSERT_EQ(l[i]->numItems(), static_cast<int>(erwartet.drucker.size()));
            for (int k = 1; k <= l[i]->numItems(); ++k)
                EXPECT_EQ(l[i]->getItem(k), erwartet.drucker[k - 1]);
        }
        EXPECT_NE(std::find(erwartet.drucker.begin(), erwartet.drucker.end(), CupsRig::kLabel), erwartet.drucker.end());
        for (int i : {2, 4})
            EXPECT_EQ(l[i]->numItems(), static_cast<int>(erwartet.schriften.size()));
        EXPECT_EQ(l[1]->getItem(1), "DIN A4 Blatt mit 16 Stck.");
        for (int i : {3, 5}) {
            ASSERT_EQ(l[i]->numItems(), 8);
            EXPECT_EQ(l[i]->getItem(1), " 8");
            EXPECT_EQ(l[i]->getItem(8), "18");
        }

        const auto r = radios();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(r[0]->selection());
        EXPECT_FALSE(r[1]->selection());

        const auto f = felder();
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(t::val(f[0]->editBuffer()), 15);
        EXPECT_EQ(t::val(f[1]->editBuffer()), 7);
        EXPECT_EQ(f[0]->bufferLength(), 3);
        EXPECT_EQ(f[2]->editBuffer(), "smtp.example.org");
        EXPECT_EQ(f[3]->editBuffer(), "ich@example.org");
        EXPECT_EQ(f[4]->bufferLength(), 50);
        // The password is there as stored, but the field shows only mask characters.
        EXPECT_EQ(f[4]->editBuffer(), "Ge heim7");
        EXPECT_TRUE(f[4]->unReadable());
        ASSERT_NE(f[4]->lineEdit(), nullptr);
        EXPECT_EQ(f[4]->lineEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f[4]->lineEdit()->displayText().indexOf("heim"), -1);
        // Copy and cut keys do not carry it to the clipboard.
        gui::setClipboardText("vorher");
        f[4]->setMarked({1, 9});
        tg::typeKey(f[4], 3);  // Ctrl+C
        tg::typeKey(f[4], 24); // Ctrl+X
        tg::dispatchPending();
        EXPECT_EQ(gui::clipboardText().value_or(""), "vorher");

        // read(2): the focus starts on the second edit control, the label kind.
        EXPECT_EQ(gui::setAppFocus(), l[1]);
        EXPECT_EQ(db::alias(), "OPTIONS");
    });
    EXPECT_EQ(lesen(s), haupt);
    // The quit question answered No: the screen and the settings table stay.
    EXPECT_EQ(db::alias(), "OPTIONS");
    EXPECT_TRUE(statisch("Etikettenkonfiguration")->isVisible());
}

TEST_F(Einstellungen, OpenedListsShowEveryPrinterAndFontNameWhole) {
    Script s;
    s.then([&] {
        const auto l = listen();
        ASSERT_EQ(l.size(), 7u);
        const int breiten[] = {312, 312, 144, 72, 144, 72, 324};
        for (std::size_t i = 0; i < l.size(); ++i) {
            QComboBox *c = l[i]->comboBox();
            c->showPopup();
            QAbstractItemView *list = c->view();
            for (int row = 0; row < c->count(); ++row)
                EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(list->model()->index(row, 0)).width())
                    << c->itemText(row).toStdString();
            c->hidePopup();
            EXPECT_EQ(c->width(), breiten[i]) << i;
        }
    });
    lesen(s);
}

TEST_F(Einstellungen, SaveWritesAllFourteenFieldsAsTheScreenShowsThem) {
    Script s;
    s.then([&] {
        // Someone changes every field behind the screen's back: the save writes all 14 again.
        db::selectArea("OPTIONS");
        ASSERT_TRUE(db::rlock());
        for (const char *n : {"etidruck", "etiart", "abschrift", "emschrift", "laufdruck", "SMTP", "EMAIL", "PASSWORT"})
            db::fieldPut("OPTIONS", n, "x");
        for (const char *n : {"abgro", "emgro", "ABSTANDL", "ABSTANDO"})
            db::fieldPut("OPTIONS", n, 99);
        db::fieldPut("OPTIONS", "hochformat", false);
        db::fieldPut("OPTIONS", "querformat", true);
        tg::answerOk();
        druecken("Speichern");
        ASSERT_FALSE(tg::answeredTexts().empty());
        EXPECT_EQ(tg::answeredTexts().back(), "Einstellungen wurden gespeichert");
        for (const auto &[name, wert] : kGespeichert) {
            const rt::Value v = db::fieldGet("OPTIONS", name);
            if (wert.isText())
                EXPECT_EQ(t::trim(v.text()), wert.text()) << name;
            else
                EXPECT_TRUE(v.exactEquals(wert)) << name;
        }
    });
    s.then([&] {
        // Edits: landscape, another printer and size, margins, a new password.
        tg::click(radios()[1]);
        tg::dispatchPending();
        EXPECT_FALSE(radios()[0]->selection());
        waehlen(listen()[0], CupsRig::kLaser);
        waehlen(listen()[3], "14");
        waehlen(listen()[1], "DIN A4 Blatt mit 16 Stck.");
        tippen(felder()[0], "120");
        tippen(felder()[1], "x5"); // not a number: stores 0
        tippen(felder()[4], "neu pw");
        tippen(felder()[3], "1234567890123456789012345678901234567890123456789012345"); // 50 at most
        tg::answerOk();
        druecken("Speichern");
    });
    lesen(s);
    db::closeAll();
    const Satz r = gespeichert();
    EXPECT_FALSE(feld(r, "hochformat").logical());
    EXPECT_TRUE(feld(r, "querformat").logical());
    EXPECT_EQ(feldText(r, "etidruck"), CupsRig::kLaser);
    EXPECT_EQ(feldText(r, "etiart"), "DIN A4 Blatt mit 16 Stck.");
    EXPECT_EQ(feld(r, "abgro").number(), 14);
    EXPECT_EQ(feld(r, "emgro").number(), 11);
    EXPECT_EQ(feld(r, "ABSTANDL").number(), 120);
    EXPECT_EQ(feld(r, "ABSTANDO").number(), 0);
    EXPECT_EQ(feldText(r, "PASSWORT"), "neu pw");
    EXPECT_EQ(feldText(r, "EMAIL"), "12345678901234567890123456789012345678901234567890");
    EXPECT_EQ(feldText(r, "laufdruck"), CupsRig::kLaser);
    EXPECT_EQ(feldText(r, "SMTP"), "smtp.example.org");
}

TEST_F(Einstellungen, WithoutAnyPrinterASaveKeepsTheStoredPrinters) {
    CupsRig keiner({});
    ASSERT_TRUE(keiner.running()) << keiner.error();
    Script s;
    s.then([&] {
        // The only entry the printer lists have says that there is none; choosing it is no
        // printer name to store.
        for (gui::XbpCombobox *c : listen())
            if (c->comboBox()->count() == 1 && c->comboBox()->itemText(0).toStdString() == kw::optionen::kKeinDrucker)
                waehlen(c, kw::optionen::kKeinDrucker);
        tg::answerOk();
        druecken("Speichern");
    });
    lesen(s);
    db::closeAll();
    const Satz r = gespeichert();
    EXPECT_EQ(feldText(r, "etidruck"), CupsRig::kLabel);
    EXPECT_EQ(feldText(r, "laufdruck"), feld(kGespeichert, "laufdruck").text());
}

TEST_F(Einstellungen, SaveIsOnDiskBeforeItSaysSoAndTheFileStaysTheOwners) {
    const auto modus = [&] { return std::filesystem::status(daten / "OPTIONS.DBF").permissions(); };
    ASSERT_EQ(modus(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Script s;
    s.then([&] {
        tippen(felder()[2], "neu.example.org");
        tippen(felder()[4], "neues Passwort");
        bool aufDerPlatte = false;
        tg::whenModal([&](QWidget *w) {
            EXPECT_EQ(tg::windowText(w), "Einstellungen wurden gespeichert");
            // Another program reads the file while the message is up.
            const std::filesystem::path pfad = daten / "OPTIONS.DBF";
            kwtest::Holder leser([&] {
                const std::string b = readFile(pfad);
                return b.find("neu.example.org") != std::string::npos && b.find("neues Passwort") != std::string::npos;
            });
            aufDerPlatte = leser.ok();
            EXPECT_TRUE(tg::pressButton(w, "OK"));
        });
        druecken("Speichern");
        EXPECT_TRUE(aufDerPlatte);
    });
    lesen(s);
    EXPECT_EQ(modus(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Einstellungen, PasswordFieldRefusesWhatTheTableCannotHold) {
    Script s;
    s.then([&] {
        std::string meldung;
        tg::whenModal([&](QWidget *w) {
            meldung = tg::windowText(w);
            EXPECT_TRUE(tg::pressButton(w, "OK"));
        });
        tippen(felder()[4], "\xC3\xA4\xE2\x82\xAC" "b"); // a-umlaut, euro sign, b
        beantwortet();
        EXPECT_EQ(meldung, "Dieses Zeichen kann im Passwort nicht gespeichert werden.");
        EXPECT_EQ(felder()[4]->editBuffer(), "\x84" "b");
        tg::answerOk();
        druecken("Speichern");
    });
    lesen(s);
    db::closeAll();
    EXPECT_EQ(feldText(gespeichert(), "PASSWORT"), "\x84" "b");
}

TEST_F(Einstellungen, ReadOnlySettingsFileIsShownAndItsSaveSaysNotSaved) {
    namespace fs = std::filesystem;
    fs::permissions(daten / "OPTIONS.DBF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string vorher = readFile(daten / "OPTIONS.DBF");
    Script s;
    s.then([&] {
        EXPECT_EQ(felder()[2]->editBuffer(), "smtp.example.org");
        tippen(felder()[2], "anders.example.org");
        tg::answerOk();
        druecken("Speichern");
        ASSERT_FALSE(tg::answeredTexts().empty());
        EXPECT_EQ(tg::answeredTexts().back(), "Die Einstellungen wurden NICHT gespeichert.\nDie Datei " +
                                                  (daten / "OPTIONS.DBF").string() +
                                                  " konnte nicht geschrieben werden: keine Schreibberechtigung.");
    });
    {
        OhneSchreibrecht nutzer(root);
        lesen(s);
        db::closeAll();
    }
    EXPECT_EQ(readFile(daten / "OPTIONS.DBF"), vorher);
}

TEST_F(Einstellungen, SettingsHeldByAnotherProgramGiveTheStandardMessageAndNoScreen) {
    const std::filesystem::path pfad = daten / "OPTIONS.DBF";
    kwtest::Holder anderer([&] { return db::useArea(pfad.string(), "ANDERER", db::inNewArea(db::Share::Exclusive)); });
    ASSERT_TRUE(anderer.ok());
    const auto vorher = gui::installErrorHandler();
    std::string meldung;
    tg::whenModal([&](QWidget *w) {
        meldung = tg::windowText(w);
        EXPECT_TRUE(tg::pressButton(w, "OK"));
    });
    EXPECT_EQ(kw::options(haupt), haupt);
    rt::setErrorHandler(vorher);
    EXPECT_EQ(meldung.rfind("Die Tabelle OPTIONS.DBF wird gerade von einem anderen Programm benutzt", 0), 0u) << meldung;
    EXPECT_EQ(db::select("OPTIONS"), 0);
    EXPECT_TRUE(area()->childList().empty());
}

TEST_F(Einstellungen, RefusedRecordLockStoresNothingAndSaysSo) {
    db::setExclusive(false); // opened shared, so another open can hold the lock
    Script s;
    s.then([&] {
        ASSERT_TRUE(db::useArea("OPTIONS.DBF", "ANDERER", db::inNewArea()));
        ASSERT_TRUE(db::rlock()); // takes the lock away from the screen's area
        tippen(felder()[2], "anders.example.org");
        tg::answerOk();
        druecken("Speichern");
        ASSERT_FALSE(tg::answeredTexts().empty());
        EXPECT_EQ(tg::answeredTexts().back(),
                  "Die Einstellungen wurden NICHT gespeichert.\nDer Datensatz ist von einem anderen Benutzer gesperrt.");
        EXPECT_EQ(t::trim(db::fieldGet("ANDERER", "SMTP").text()), "smtp.example.org");
        db::closeArea();
        db::selectArea("OPTIONS");
    });
    lesen(s);
    db::setExclusive(true);
}

TEST_F(Einstellungen, ButtonsUseTheSettingsAsStoredAndSaveStillWorksAfterTheRead) {
    const std::size_t vorher = jobs(CupsRig::kLabel), vorherLaser = jobs(CupsRig::kLaser);
    Script s;
    s.then([&] {
        // Unsaved edits do not count for the test label and the test mail.
        waehlen(listen()[0], CupsRig::kLaser);
        tippen(felder()[3], "nicht@gespeichert.org");
        druecken("Testetikette drucken");
        EXPECT_EQ(db::alias(), "OPTIONS");
        druecken("Test-Email verschicken");
        EXPECT_EQ(db::alias(), "OPTIONS");
    });
    lesen(s);
    const auto job = neueJobs(CupsRig::kLabel, vorher, 1);
    ASSERT_EQ(job.size(), 1u);
    ASSERT_EQ(job[0].size(), 1u);
    const auto texte = zeilenTexte(job[0][0]);
    EXPECT_NE(std::find(texte.begin(), texte.end(), "Max Mustermann"), texte.end());
    EXPECT_EQ(jobs(CupsRig::kLaser), vorherLaser);
    const auto mails = saetze("email.dbf");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(feldText(mails[0], "an"), "ich@example.org");

    // The read has ended (quit answered No) and the screen is still there: a save stores what
    // it shows.
    tg::answerOk();
    druecken("Speichern");
    ASSERT_FALSE(tg::answeredTexts().empty());
    EXPECT_EQ(tg::answeredTexts().back(), "Einstellungen wurden gespeichert");
    db::closeAll();
    const Satz r = gespeichert();
    EXPECT_EQ(feldText(r, "EMAIL"), "nicht@gespeichert.org");
    EXPECT_EQ(feldText(r, "etidruck"), CupsRig::kLaser);
}

TEST_F(Einstellungen, FromTheMenuSchliessenClearsTheScreenAndTheReadGoesOnUntilTheClose) {
    Script s;
    bool imLesen = false;
    s.then([&] {
        imLesen = true;
        EXPECT_FALSE(action(101)->isEnabled());
        EXPECT_TRUE(action(104)->isEnabled());
        EXPECT_TRUE(action(205)->isEnabled());
        EXPECT_FALSE(action(301)->isEnabled());
        EXPECT_EQ(db::select("OPTIONS"), 1);
        action(104)->trigger();
        tg::dispatchPending();
    });
    s.then([&] {
        EXPECT_EQ(db::select("OPTIONS"), 0);
        for (gui::XbpPart *c : area()->childList())
            EXPECT_FALSE(c->isVisible()) << c->className();
        EXPECT_TRUE(action(101)->isEnabled());
        EXPECT_FALSE(action(104)->isEnabled());
    });
    s.then([&] {
        antworten(false);
        gui::postAppEvent(gui::ev::Close, {}, {}, haupt);
    });
    s.start([&] {
        antworten(false);
        gui::postAppEvent(gui::ev::Close, {}, {}, haupt);
    });
    action(101)->trigger();
    tg::dispatchPending();
    s.stop();
    EXPECT_TRUE(imLesen);
    EXPECT_TRUE(s.finished());
    ASSERT_EQ(fragen.size(), 1u);
    EXPECT_EQ(fragen[0].titel, "Quit");
}

// ---- the mail-text editor ------------------------------------------------------------------

class Editor : public Einstellungen {
protected:
    void SetUp() override {
        Einstellungen::SetUp();
        // Part 1 carries a euro sign (lacking in code page 850), part 2 umlauts, CR LF lines.
        writeFile(daten / "Vorlage1.htm", "<P>Danke \x80 sehr</P>");
        writeFile(daten / "Vorlage2.htm", "<P>Gr\xFC\xDF" "e\r\nvom Versand \x80</P>");
        writeFile(daten / "Vorlage3.htm", "<P>Widerruf</P>");
    }

    // Opens the editor; inside it, `innen` gets the dialog and its three edits, then
    // "SPEICHERN" is pressed.
    void bearbeiten(std::function<void(gui::XbpDialog *, std::vector<gui::XbpMLE *>)> innen) {
        bool gesehen = false;
        tg::whenModal([&](QWidget *w) {
            auto *dlg = dynamic_cast<gui::XbpDialog *>(gui::XbpPart::fromWidget(w));
            ASSERT_NE(dlg, nullptr);
            gesehen = true;
            EXPECT_EQ(dlg->title(), "Email-Details:");
            EXPECT_FALSE(haupt->isEnabled());
            innen(dlg, teile<gui::XbpMLE>(dlg->drawingArea()));
            EXPECT_TRUE(tg::pressButton(w, "SPEICHERN"));
        });
        EXPECT_EQ(kw::EDITEMAIL(haupt), haupt);
        EXPECT_TRUE(gesehen);
        EXPECT_TRUE(haupt->isEnabled());
    }
};

TEST_F(Editor, ShowsTheTemplatesAsStoredAndWritesOnlyChangedOnesBack) {
    bearbeiten([&](gui::XbpDialog *dlg, std::vector<gui::XbpMLE *> mle) {
        ASSERT_EQ(mle.size(), 3u);
        // Centred on the client area, measured from the main window's corner.
        const gui::Point mitte = kw::optionen::CenterPos({900, 600}, haupt->drawingArea()->currentSize());
        EXPECT_NEAR(dlg->currentPos().x, haupt->currentPos().x + mitte.x, 4);
        EXPECT_NEAR(dlg->currentPos().y, haupt->currentPos().y + mitte.y, 4);
        EXPECT_EQ(dlg->currentSize(), (gui::Size{900, 600}));
        // The parts in their own code page, Windows-1252, euro sign included.
        EXPECT_EQ(mle[0]->editBuffer(), "<P>Danke \x80 sehr</P>");
        EXPECT_EQ(mle[1]->editBuffer(), "<P>Gr\xFC\xDF" "e\r\nvom Versand \x80</P>");
        EXPECT_EQ(mle[1]->textEdit()->toPlainText().toStdString(), "<P>Grüße\nvom Versand €</P>");
        EXPECT_FALSE(mle[0]->wordWrap());
        // A close request, dispatched by the editor's own loop before the keys typed after it,
        // neither ends the editor nor reaches the main window.
        gui::postAppEvent(gui::ev::Close, {}, {}, dlg);
        mle[1]->clear();
        tg::typeText(mle[1], "Sch\xC3\xB6n");
    });
    EXPECT_TRUE(fragen.empty()); // no quit question came up
    EXPECT_EQ(readFile(daten / "Vorlage1.htm"), "<P>Danke \x80 sehr</P>"); // unchanged: not written
    EXPECT_EQ(readFile(daten / "Vorlage2.htm"), "Sch\xF6n");
    EXPECT_EQ(readFile(daten / "Vorlage3.htm"), "<P>Widerruf</P>");
    // Vorlage.htm: the greeting as written, the rest through OEM and back (the euro sign and the
    // OEM-read markers come back as substitutes).
    EXPECT_EQ(readFile(daten / "Vorlage.htm"), "Hallo \xB4Kundenname\xB4,<P>Danke ? sehr</P>"
                                            "?Auflistung der bestellten  Artikel?"
                                            "Sch\xF6n<P>Widerruf</P>");
}

TEST_F(Editor, TypedEuroSignDashesAndQuotesSurviveASaveAndAReloadByteForByte) {
    // The third text with a no-break space and bare LF line ends, which must come back as they are.
    writeFile(daten / "Vorlage3.htm", "<P>Widerruf\xA0jetzt</P>\n<P>Ende</P>");
    const std::string vorher[3] = {readFile(daten / "Vorlage1.htm"), readFile(daten / "Vorlage2.htm"),
                                   readFile(daten / "Vorlage3.htm")};
    bearbeiten([&](gui::XbpDialog *, std::vector<gui::XbpMLE *> mle) {
        ASSERT_EQ(mle.size(), 3u);
        for (gui::XbpMLE *m : mle) {
            m->textEdit()->moveCursor(QTextCursor::End);
            tg::typeText(m, "€–—„“”");
        }
        tg::dispatchPending();
    });
    const std::string getippt = "\x80\x96\x97\x84\x93\x94";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(daten / ("Vorlage" + std::to_string(i + 1) + ".htm")), vorher[i] + getippt) << i;

    // Shown again as stored; left alone, nothing is rewritten.
    bearbeiten([&](gui::XbpDialog *, std::vector<gui::XbpMLE *> mle) {
        ASSERT_EQ(mle.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mle[i]->editBuffer(), i == 2 ? "<P>Widerruf\xA0jetzt</P>\r\n<P>Ende</P>" + getippt
                                                   : vorher[i] + getippt);
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile(daten / ("Vorlage" + std::to_string(i + 1) + ".htm")), vorher[i] + getippt) << i;
}

TEST_F(Editor, ACharacterWindows1252LacksIsRefusedWithAShortMessage) {
    // An arrow (in neither code page) and box drawing (in 850 only), one editor each: a box
    // answered over the editor must be the only one there.
    std::string erwartet = "<P>Danke \x80 sehr</P>";
    for (const char *zeichen : {"→", "╔"}) {
        SCOPED_TRACE(zeichen);
        bearbeiten([&](gui::XbpDialog *, std::vector<gui::XbpMLE *> mle) {
            ASSERT_EQ(mle.size(), 3u);
            tg::clearAnswered();
            tg::answerOk();
            mle[0]->textEdit()->moveCursor(QTextCursor::End);
            tg::typeText(mle[0], std::string("a") + zeichen + "b");
            beantwortet();
            erwartet += "ab";
            EXPECT_EQ(mle[0]->editBuffer(), erwartet);
            EXPECT_EQ(tg::answeredTexts(),
                      std::vector<std::string>{"Dieses Zeichen kann in den Email-Texten nicht gespeichert werden."});
        });
        EXPECT_EQ(readFile(daten / "Vorlage1.htm"), erwartet);
    }
}

TEST_F(Editor, LeavingWithoutEditsWritesNoTemplateButVorlageHtmAgain) {
    std::filesystem::remove(daten / "Vorlage3.htm"); // unreadable: an empty part
    bearbeiten([&](gui::XbpDialog *, std::vector<gui::XbpMLE *> mle) {
        ASSERT_EQ(mle.size(), 3u);
        EXPECT_EQ(mle[2]->editBuffer(), "");
    });
    EXPECT_EQ(readFile(daten / "Vorlage2.htm"), "<P>Gr\xFC\xDF" "e\r\nvom Versand \x80</P>");
    EXPECT_FALSE(std::filesystem::exists(daten / "Vorlage3.htm"));
    EXPECT_EQ(readFile(daten / "Vorlage.htm"), "Hallo \xB4Kundenname\xB4,<P>Danke ? sehr</P>"
                                            "?Auflistung der bestellten  Artikel?"
                                            "<P>Gr\xFC\xDF" "e\r\nvom Versand ?</P>");
}

// A full disk: the save says so, names the file, keeps every old text and goes to the error
// log; once there is room again, the next save writes them.
TEST_F(Editor, AFullDiskKeepsTheOldTextsAndSaysSo) {
    writeFile(daten / "Vorlage.htm", "Vorlage von gestern");
    const char *namen[4] = {"Vorlage1.htm", "Vorlage2.htm", "Vorlage3.htm", "Vorlage.htm"};
    std::string vorher[4];
    for (int i = 0; i < 4; ++i)
        vorher[i] = readFile(daten / namen[i]);
    std::optional<rt::io::FaultScope> voll;
    tg::clearAnswered();
    bearbeiten([&](gui::XbpDialog *, std::vector<gui::XbpMLE *> mle) {
        ASSERT_EQ(mle.size(), 3u);
        mle[0]->clear();
        tg::typeText(mle[0], "Neu");
        tg::dispatchPending();
        voll.emplace(rt::io::FaultPlan{.fault = rt::io::Fault::DiskFull, .at = 1, .writesOnly = true});
        tg::answerOk();
    });
    voll.reset();
    beantwortet();
    ASSERT_FALSE(tg::answeredTexts().empty());
    EXPECT_EQ(tg::answeredTexts().back(), "Die Festplatte ist voll: die Datei " + (daten / "Vorlage1.htm").string() +
                                          " konnte nicht geschrieben werden.\nDie Email-Texte wurden nicht gespeichert; "
                                          "die bisherigen Dateien sind unver\xC3\xA4ndert.");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFile(daten / namen[i]), vorher[i]) << namen[i];
    EXPECT_FALSE(std::filesystem::exists(daten / "Vorlage1.htm.tmp"));
    const std::string log = readFile(daten / "error.log");
    EXPECT_NE(log.find("Vorlage1.htm"), std::string::npos) << log;
    EXPECT_NE(log.find("OS error: 28 "), std::string::npos) << log;

    bearbeiten([&](gui::XbpDialog *, std::vector<gui::XbpMLE *> mle) {
        ASSERT_EQ(mle.size(), 3u);
        mle[0]->clear();
        tg::typeText(mle[0], "Neu");
    });
    EXPECT_EQ(readFile(daten / "Vorlage1.htm"), "Neu");
    EXPECT_EQ(readFile(daten / "Vorlage.htm").rfind("Hallo \xB4Kundenname\xB4,Neu?Auflistung", 0), 0u);
}

TEST_F(Editor, OpenedFromTheSettingsScreenItHandsTheScreenBackToItsRead) {
    Script s;
    s.then([&] {
        tippen(felder()[2], "ungespeichert.example.org");
        bool gesehen = false;
        tg::whenModal([&](QWidget *w) {
            gesehen = true;
            EXPECT_FALSE(haupt->isEnabled());
            EXPECT_TRUE(tg::pressButton(w, "SPEICHERN"));
        });
        druecken("Email Details");
        EXPECT_TRUE(gesehen);
        EXPECT_TRUE(haupt->isEnabled());
        EXPECT_TRUE(std::filesystem::exists(daten / "Vorlage.htm"));
    });
    s.then([&] {
        // The screen goes on with what was typed; a save still reaches the record.
        EXPECT_EQ(felder()[2]->editBuffer(), "ungespeichert.example.org");
        tg::answerOk();
        druecken("Speichern");
    });
    lesen(s);
    EXPECT_EQ(fragen.size(), 1u); // only the quit question of the close
    db::closeAll();
    EXPECT_EQ(feldText(gespeichert(), "SMTP"), "ungespeichert.example.org");
}

// ---- the test mail -------------------------------------------------------------------------

class Testmail : public Versandordner {
protected:
    void vorherigeMails() {
        ASSERT_TRUE(db::useArea("email.dbf", "EM", db::inNewArea(db::Share::Exclusive)));
        for (int i = 1; i <= 2; ++i) {
            db::appendBlank();
            db::fieldPut("an", "kunde@example.org");
            db::fieldPut("htm", "email" + std::to_string(i));
        }
        db::closeArea();
        writeFile(daten / "email" / "email1.htm", "alt");
    }
};

TEST_F(Testmail, OneRowToTheStoredAddressAndTheBodyInBothFiles) {
    vorherigeMails();
    optionen({{"EMAIL", "ich@example.org"}});
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
    ASSERT_TRUE(db::useArea("verkauf.dbf", {}, db::inNewArea()));
    kw::testmail();
    EXPECT_EQ(db::alias(), "OPTIONS");
    db::closeAll();

    const auto mails = saetze("email.dbf");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(feldText(mails[0], "an"), "ich@example.org");
    EXPECT_EQ(feldText(mails[0], "betreff"), "Ihre Amazon Bestellung von TESTEMAIL");
    EXPECT_EQ(feldText(mails[0], "htm"), "emailtest");
    EXPECT_EQ(feldText(mails[0], "txt"), "emailtest");
    const std::string body = "Hallo Testkunde," + readFile(daten / "Vorlage1.htm") +
                             "<P><STRONG> 2x TESTARTIKEL 30,00 \x80</STRONG>"
                             "<P><STRONG> 1x TESTARTIKEL2 15,00 \x80</STRONG>"
                             "<P>zuz\xFCglich Versandkosten   3.00 \x80<P><STRONG>Gesamtsumme:    48.00 \x80</STRONG>" +
                             readFile(daten / "Vorlage2.htm") + readFile(daten / "Vorlage3.htm");
    EXPECT_EQ(readFile(daten / "email" / "emailtest.htm"), body);
    EXPECT_EQ(readFile(daten / "email" / "emailtest.txt"), body);
    // The earlier run's body files stay; only the list forgets them.
    EXPECT_EQ(readFile(daten / "email" / "email1.htm"), "alt");
}

TEST_F(Testmail, BlankAddressEmptiesTheListAndWritesNothing) {
    vorherigeMails();
    optionen({{"EMAIL", "   "}});
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
    kw::testmail();
    EXPECT_EQ(db::alias(), "OPTIONS");
    db::closeAll();
    EXPECT_TRUE(saetze("email.dbf").empty());
    EXPECT_FALSE(std::filesystem::exists(daten / "email" / "emailtest.htm"));
    EXPECT_FALSE(std::filesystem::exists(daten / "email" / "emailtest.txt"));
}

TEST_F(Testmail, BodyThatCannotBeWrittenGetsNoRowAndAMessage) {
    tg::clearAnswered();
    optionen({{"EMAIL", "ich@example.org"}});
    std::filesystem::remove_all(daten / "email");
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
    tg::answerOk();
    kw::testmail();
    EXPECT_EQ(db::alias(), "OPTIONS");
    db::closeAll();
    ASSERT_EQ(tg::answeredTexts().size(), 1u);
    EXPECT_EQ(tg::answeredTexts()[0], "Die Datei " + (daten / "email" / "emailtest.htm").string() +
                                          " konnte nicht geschrieben werden: der Ordner " + (daten / "email").string() +
                                          " fehlt.");
    EXPECT_TRUE(saetze("email.dbf").empty());
}

TEST_F(Testmail, ListHeldByAnotherProgramIsLeftAsItIsAndNoTestMailIsAdded) {
    vorherigeMails();
    optionen({{"EMAIL", "ich@example.org"}});
    ASSERT_TRUE(db::useArea("email.dbf", "POSTKURIER", db::inNewArea(db::Share::Exclusive)));
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
    // The standard handling lets a refused open go on without the table.
    int verweigert = 0;
    auto vorher = rt::setErrorHandler([&](const rt::RuntimeError &e) {
        if (e.kind == rt::ErrorKind::Sharing && e.canDefault) {
            ++verweigert;
            return rt::ErrorAction::Default;
        }
        throw e;
    });
    std::string meldung;
    tg::whenModal([&](QWidget *w) {
        meldung = tg::windowText(w);
        EXPECT_TRUE(tg::pressButton(w, "OK"));
    });
    kw::testmail();
    rt::setErrorHandler(vorher);
    EXPECT_EQ(verweigert, 1);
    // The standard message for the refused open.
    EXPECT_EQ(meldung.rfind("Die Tabelle email.dbf wird gerade von einem anderen Programm benutzt", 0), 0u) << meldung;
    EXPECT_EQ(db::alias(), "OPTIONS");
    db::closeAll();
    const auto mails = saetze("email.dbf");
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(feldText(mails[0], "an"), "kunde@example.org");
    EXPECT_FALSE(std::filesystem::exists(daten / "email" / "emailtest.htm"));
}

} // namespace
