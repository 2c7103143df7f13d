// The customer form and the record-dialog helpers on a real customer table in a host dialog.
#include <gtest/gtest.h>

#include "forms/customer.h"
#include "forms/formordner.h"
#include "forms/recdialog.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "support/gui/gui_test.h"

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;
using formtest::Satz;

namespace {

// Tests the customer form and the record-dialog helpers against a three-record customer table that
// the Formordner fixture opens under a host dialog. SetUp creates the table with its index on
// CUSTNO; formular builds the form on the current record and waits until the window is active so
// focus checks can hold. liste gathers every part with a keyboard slot in creation order, the
// focus list that the enum below indexes, while an reports whether the part teil finds for a
// number is enabled. The tests call the Dlg helpers directly, sometimes through simulated keys and
// clicks, and check field texts, stored values, the enabling of the key field and buttons, and the
// texts of answered message boxes.
class Kundenformular : public formtest::Formordner {
protected:
    void SetUp() override {
        Formordner::SetUp();
        // Field type letters with widths; key values are right-aligned to width 6, and the notes
        // keep trailing blanks and a line break to show memos are not trimmed.
        tabelle("customer",
                {{"CUSTNO", 'C', 6}, {"BLOCKED", 'L', 1}, {"TOTALSALES", 'N', 10, 2}, {"MR_MRS", 'C', 20},
                 {"LASTNAME", 'C', 20}, {"FIRSTNAME", 'C', 20}, {"STREET", 'C', 30}, {"ZIP", 'C', 5},
                 {"CITY", 'C', 30}, {"NOTES", 'M', 10}, {"PHONE", 'C', 15}, {"FAX", 'C', 15}},
                "CUSTNO",
                {{{"CUSTNO", "     1"}, {"LASTNAME", "Adler"}, {"TOTALSALES", 1234.5}, {"NOTES", "zwei\r\nZeilen  "}},
                 {{"CUSTNO", "     2"}, {"LASTNAME", "Berg"}},
                 {{"CUSTNO", "    42"}, {"LASTNAME", "Zander"}}});
    }

    // Builds the form on the record shown.
    void formular() {
        host();
        kw::Customer(dlg);
        // Focus checks only work once the window is active.
        ASSERT_TRUE(warte([&] { return dlg->widget()->isActiveWindow(); }));
    }

    // Null when the part at that position is not a single-line field.
    gui::XbpSLE *feld(int i) { return dynamic_cast<gui::XbpSLE *>(liste()[i]); }
    // The controls that take keys, in creation order (the form's focus list).
    std::vector<gui::XbpPart *> liste() {
        std::vector<gui::XbpPart *> teile, out;
        formtest::alle(dlg, teile);
        for (gui::XbpPart *p : teile)
            if (p->keyboard)
                out.push_back(p);
        return out;
    }
    std::string text(int i) { return feld(i)->editBuffer(); }
    // Reads from the current record of the selected work area.
    std::string wert(const char *f) { return db::fieldGet(f).text(); }
    bool an(long name) { return teil(name)->isEnabled(); }
};

// Focus list positions.
enum { CustNo, Blocked, Sales, MrMrs, Lastname, Firstname, Street, Zip, City, Notes, Phone, Fax,
       Previous, Next, Save, Undo, Help };

TEST_F(Kundenformular, BuildsOnceAndShowsTheRecord) {
    formular();
    std::vector<gui::XbpPart *> l = liste();
    // Twelve fields and five buttons make 17.
    ASSERT_EQ(l.size(), 17u);
    for (gui::XbpPart *p : l)
        EXPECT_EQ(p->className().find("XbpStatic"), std::string::npos);
    EXPECT_EQ(l[CustNo], teil(4));
    EXPECT_EQ(l[Next], teil(5));
    // Previous comes before Next in the focus list, though its number is the higher one.
    EXPECT_EQ(l[Previous], teil(6));
    EXPECT_EQ(l[Save], teil(7));
    EXPECT_EQ(l[Undo], teil(8));
    // Leading blanks of the key are kept.
    EXPECT_EQ(text(CustNo), "     1"); // only trailing blanks go
    EXPECT_EQ(text(Lastname), "Adler");
    EXPECT_EQ(rt::text::val(text(Sales)), 1234.5);
    EXPECT_EQ(dynamic_cast<gui::XbpMLE *>(l[Notes])->editBuffer(), "zwei\r\nZeilen  ");
    // On an existing, unchanged record the key field and the save and undo buttons are disabled.
    EXPECT_FALSE(an(4));
    EXPECT_FALSE(an(7));
    EXPECT_FALSE(an(8));
    EXPECT_FALSE(l[Sales]->isEnabled());
    EXPECT_TRUE(warte([&] { return l[Lastname]->hasInputFocus(); }));

    // A second call adds nothing and keeps the record pair.
    dlg->cargo = kw::RecordPair{7, 9};
    std::vector<gui::XbpPart *> vorher;
    formtest::alle(dlg, vorher);
    kw::Customer(dlg);
    std::vector<gui::XbpPart *> nachher;
    formtest::alle(dlg, nachher);
    EXPECT_EQ(vorher, nachher);
    EXPECT_EQ(std::any_cast<kw::RecordPair>(dlg->cargo), (kw::RecordPair{7, 9}));
}

TEST_F(Kundenformular, OnTheGhostRecordTheKeyFieldIsOpenAndFocused) {
    // Skipping past the last record lands on the ghost record at end of file.
    db::goBottom();
    db::skip(1);
    ASSERT_TRUE(db::eof());
    formular();
    EXPECT_TRUE(an(4));
    EXPECT_TRUE(warte([&] { return teil(4)->hasInputFocus(); }));
}

TEST_F(Kundenformular, TypingEnablesSaveAndUndoTheCheckBoxOnlyUndo) {
    formular();
    // A click on the check box is a change that can be undone but does not enable saving.
    tg::click(liste()[Blocked]);
    tg::dispatchPending();
    EXPECT_TRUE(an(8));
    EXPECT_FALSE(an(7));

    // Skipping by 0 reloads the shown record, which drops the change and disables undo again.
    kw::DlgSkip(dlg, 0);
    EXPECT_FALSE(an(8));
    tg::typeText(feld(Lastname), "s");
    ASSERT_TRUE(warte([&] { return an(7) && an(8); }));
    tg::click(teil(7));
    tg::dispatchPending();
    // "s" typed after "Adler" is saved as "Adlers"; both buttons are disabled afterwards.
    EXPECT_EQ(rt::text::trim(wert("LASTNAME")), "Adlers");
    EXPECT_FALSE(an(7));
    EXPECT_FALSE(an(8));
}

TEST_F(Kundenformular, PagingWalksTheRecordsOntoTheGhostRecordAndBack) {
    formular();
    struct Schritt {
        int taste;
        const char *nachname; // shown afterwards
        bool eof, bof;
        bool prev, next, key;
    } schritte[] = {
        {gui::key::PgUp, "Adler", false, true, false, true, false},  // before the first: stays
        {gui::key::PgDn, "Berg", false, false, true, true, false},
        {gui::key::PgDn, "Zander", false, false, true, true, false},
        {gui::key::PgDn, "", true, false, true, false, true},        // the ghost record
        {gui::key::PgDn, "", true, false, true, false, true},        // stays on it
        {gui::key::PgUp, "Zander", false, false, true, true, false},
    };
    // Each row gives the key, the last name shown after it, the eof and bof flags, and whether
    // Previous, Next and the key field are enabled. On the ghost record the last name is empty and
    // only the key field opens; a second PgDn stays there.
    for (const Schritt &s : schritte) {
        gui::XbpPart *focus = feld(Lastname);
        kw::DlgKeyHandler(s.taste, focus, liste(), dlg);
        const std::string was = std::to_string(s.taste) + " -> " + s.nachname;
        EXPECT_EQ(text(Lastname), s.nachname) << was;
        EXPECT_EQ(db::eof(), s.eof) << was;
        EXPECT_EQ(db::bof(), s.bof) << was;
        EXPECT_EQ(an(6), s.prev) << was;
        EXPECT_EQ(an(5), s.next) << was;
        EXPECT_EQ(an(4), s.key) << was;
        // The first element of the record pair follows the record pointer.
        EXPECT_EQ(std::any_cast<kw::RecordPair>(dlg->cargo)[0], db::recNo()) << was;
    }
}

TEST_F(Kundenformular, EditsGoWithTheMove) {
    formular();
    feld(City)->setData(rt::Value("Ulm"));
    tg::typeText(feld(City), "x");
    ASSERT_TRUE(warte([&] { return feld(City)->changed(); }));
    // The change is written with the move: record 1's city becomes "Ulm" plus the typed "x".
    kw::DlgSkip(dlg, 1);
    EXPECT_EQ(text(Lastname), "Berg");
    db::goTo(1);
    EXPECT_EQ(rt::text::trim(wert("CITY")), "Ulmx");
}

TEST_F(Kundenformular, NewRecordIsAppendedRightAlignedAndATakenKeyRefused) {
    formular();
    // "7" is a free key; "42" is taken by the third record.
    for (const char *nummer : {"7", "42"}) {
        SCOPED_TRACE(nummer);
        const std::uint32_t vorher = db::lastRec();
        kw::DlgNew(dlg);
        ASSERT_TRUE(db::eof());
        EXPECT_TRUE(an(4));
        EXPECT_TRUE(an(8));
        EXPECT_FALSE(an(7));
        EXPECT_EQ(text(CustNo), "");
        ASSERT_TRUE(warte([&] { return teil(4)->hasInputFocus(); }));
        tg::typeText(feld(CustNo), nummer);
        tg::typeText(feld(Lastname), "Neu");
        ASSERT_TRUE(warte([&] { return an(7); }));
        // A taken key raises a message whose OK answer must be queued before saving.
        const bool frei = std::string(nummer) == "7";
        if (!frei)
            tg::answerOk();
        kw::DlgSave(dlg);
        EXPECT_EQ(tg::pendingAnswers(), 0);
        if (frei) {
            EXPECT_EQ(db::lastRec(), vorher + 1);
            // The typed key is stored right-aligned to the field width of 6.
            EXPECT_EQ(wert("CUSTNO"), "     7");
            EXPECT_EQ(rt::text::trim(wert("LASTNAME")), "Neu");
            EXPECT_FALSE(an(4));
            EXPECT_TRUE(an(6));
            kw::DlgSkip(dlg, 0);
            EXPECT_EQ(text(CustNo), "     7");
        } else {
            ASSERT_EQ(tg::answeredTexts().size(), 1u);
            // The taken key is refused with a message, and nothing is appended.
            EXPECT_EQ(tg::answeredTexts().back(), "Invalid data");
            EXPECT_EQ(db::lastRec(), vorher);
            EXPECT_TRUE(db::eof());
            // Undo goes back to the record shown before the new entry.
            kw::DlgUndo(dlg);
            EXPECT_EQ(wert("CUSTNO"), "     7");
        }
    }
}

TEST_F(Kundenformular, RefusedLocksKeepTheRecordAndDeleteAsks) {
    formular();
    const int meins = db::select();
    // A second area on the same table holds the lock on record 1, so writes through the form's
    // area are refused.
    ASSERT_TRUE(db::useArea("customer", "ANDERE", db::inNewArea()));
    ASSERT_TRUE(db::rlock());
    db::selectArea(meins);

    tg::typeText(feld(Firstname), "Eva");
    ASSERT_TRUE(warte([&] { return feld(Firstname)->changed(); }));
    // The queued answers are consumed in order: the failed write, the delete question, the
    // delete's lock failure, and DlgNew's failed write.
    tg::answerOk();
    EXPECT_FALSE(kw::DlgWriteData(dlg));
    tg::answerYes();
    tg::answerOk();
    kw::DlgDelete(dlg);
    // DlgNew stops when the edits cannot be written.
    tg::answerOk();
    kw::DlgNew(dlg);
    EXPECT_EQ(tg::pendingAnswers(), 0);
    EXPECT_EQ(tg::answeredTexts(),
              (std::vector<std::string>{"Record is currently locked", "Delete this record ?",
                                        "Record is currently locked!", "Record is currently locked"}));
    EXPECT_EQ(db::recNo(), 1u);
    EXPECT_FALSE(db::deleted());
    EXPECT_EQ(text(Firstname), "Eva");
    // The typed text stays on screen while the table keeps its old value.
    EXPECT_EQ(rt::text::trim(wert("FIRSTNAME")), "");

    db::selectArea("ANDERE");
    db::unlock();
    db::selectArea(meins);
    tg::clearAnswered();
    // Once unlocked, a No answer leaves the record as it is, and Yes deletes it.
    tg::answerNo();
    kw::DlgDelete(dlg);
    EXPECT_FALSE(db::deleted());
    tg::answerYes();
    kw::DlgDelete(dlg);
    EXPECT_EQ(tg::pendingAnswers(), 0);
    EXPECT_TRUE(db::deleted());
}

TEST_F(Kundenformular, EnterMovesToTheNextEnabledControlPressesButtonsAndStaysInNotes) {
    formular();
    std::vector<gui::XbpPart *> l = liste();
    auto enter = [&](gui::XbpPart *p) {
        gui::setAppFocus(p);
        EXPECT_TRUE(warte([&] { return p->hasInputFocus(); }));
        tg::typeKey(p, gui::key::Enter);
        tg::dispatchPending();
    };
    enter(l[MrMrs]);
    // Enter in a single-line field moves to the next field.
    EXPECT_TRUE(warte([&] { return l[Lastname]->hasInputFocus(); }));
    // From the last field past the disabled buttons and the disabled key field, wrapping.
    for (int i : {Previous, Next, Help})
        l[i]->disable();
    // From the last field Enter passes the disabled buttons (Save and Undo are disabled on an
    // unchanged record), wraps, and skips the disabled key field, landing on Blocked.
    enter(l[Fax]);
    EXPECT_TRUE(warte([&] { return l[Blocked]->hasInputFocus(); }));
    enter(l[Notes]);
    // Enter in the notes memo stays there.
    EXPECT_TRUE(l[Notes]->hasInputFocus());
    l[Next]->enable();
    enter(l[Next]);
    // Enter on the enabled Next button presses it, showing the second record.
    EXPECT_EQ(text(Lastname), "Berg");
}

TEST_F(Kundenformular, IndexTestLeavesOrderAndPointerAndFileTestStopsEarly) {
    db::goTo(2);
    for (const char *key : {"     1", "    99"}) {
        // The check answers true only when no record has the key, and leaves the record pointer
        // and the order as they were.
        EXPECT_EQ(kw::IsIndexUnique(1, rt::Value(key)), std::string(key) == "    99");
        EXPECT_EQ(db::recNo(), 2u);
        EXPECT_EQ(db::ordNumber(), 1);
    }
    db::ordSetFocus(0);
    EXPECT_FALSE(kw::IsIndexUnique(1, rt::Value("    42")));
    // Order 0 was in effect before the check and is in effect again afterwards.
    EXPECT_EQ(db::ordNumber(), 0);

    EXPECT_TRUE(kw::AllFilesExist({}));
    EXPECT_TRUE(kw::AllFilesExist({"customer.dbf", "c:\\kolliwerk\\customer.dbf"}));
    // A single missing file makes the answer false; an empty list counts as all present.
    EXPECT_FALSE(kw::AllFilesExist({"customer.dbf", "fehlt.dbf", "customer.dbf"}));
}

TEST_F(Kundenformular, AnErrorInOneControlLeavesTheOthersToTheWalk) {
    host();
    auto *kaputt = new gui::XbpSLE(dlg->drawingArea(), nullptr, {10, 10}, {80, 22});
    // A link and a check that read a field the table does not have; both fail when called.
    kaputt->setDataLink([](const std::optional<rt::Value> &) -> rt::Value { return db::fieldGet("FEHLT"); });
    kaputt->setValidate([](gui::DataRef &) -> bool { return db::fieldGet("FEHLT").logical(); });
    kaputt->create();
    auto *gut = new gui::XbpSLE(dlg->drawingArea(), nullptr, {10, 40}, {80, 22});
    gut->setDataLink([](const std::optional<rt::Value> &v) -> rt::Value {
        return v ? *v : rt::Value(rt::text::trim(db::fieldGet("LASTNAME").text()));
    });
    gut->create();
    kw::DlgReadData(dlg);
    // The failing control does not stop the others from being loaded.
    EXPECT_EQ(gut->editBuffer(), "Adler");
    // The failing check does not change the result, which stays true.
    EXPECT_TRUE(kw::DlgValidateData(dlg)); // the failing check leaves the result as it was
}

} // namespace
