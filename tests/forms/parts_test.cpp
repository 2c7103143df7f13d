// The parts form, the picture control and the bitmap file picker on a real parts table.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileDialog>

#include <fstream>
#include <QImage>
#include <QWidget>

#include "forms/bitmapref.h"
#include "forms/formordner.h"
#include "forms/parts.h"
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

// The erase colour: every check for "no picture here" compares against this value.
const QRgb kGrau = gui::graColor(gui::gra::PaleGray);

// BMP bytes of a one-coloured picture.
std::string bild(int w, int h, QRgb farbe) {
    // A 32-bit RGB image filled with one colour, encoded by Qt as BMP into an in-memory buffer.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(farbe);
    gui::XbpBitmap b;
    std::string out;
    QByteArray bytes;
    {
        // The buffer lives only in this block, so it is closed before the bytes are copied out.
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "BMP");
    }
    // The copy is sized, so zero bytes inside the BMP data are kept.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

class Teileformular : public formtest::Formordner {
protected:
    void SetUp() override {
        Formordner::SetUp();
        // A 200 by 100 red picture, stored in the first record's memo field and kept for
        // comparisons.
        rot = bild(200, 100, qRgb(255, 0, 0));
        // Two records: ABC with name, purchase price, margin and picture; XYZ with only number and
        // name, so its picture field stays empty. The PARTNO index makes ABC the top record the
        // form opens on.
        tabelle("parts",
                {{"PARTNO", 'C', 8}, {"PARTNAME", 'C', 20}, {"PARTTYPE", 'C', 20}, {"PURCHASE", 'N', 8, 2},
                 {"SELLPRICE", 'N', 8, 2}, {"MARGIN", 'N', 4, 1}, {"BMPIMAGE", 'M', 10}},
                "PARTNO",
                {{{"PARTNO", "ABC"}, {"PARTNAME", "Schraube"}, {"PURCHASE", 12.5}, {"MARGIN", 7.0},
                  {"BMPIMAGE", rt::Bytes{rot}}},
                 {{"PARTNO", "XYZ"}, {"PARTNAME", "Mutter"}}});
    }

    // The controls that take keys, in creation order (the form's focus list).
    std::vector<gui::XbpPart *> liste() {
        // All descendants are collected first, then only those with keyboard set are kept, still
        // in creation order.
        std::vector<gui::XbpPart *> teile, out;
        formtest::alle(dlg, teile);
        for (gui::XbpPart *p : teile)
            if (p->keyboard)
                out.push_back(p);
        return out;
    }
    // Index 7 of the focus list is where the form puts its picture control; the cast gives null if
    // another control is there.
    kw::BitmapRef *picture() { return dynamic_cast<kw::BitmapRef *>(liste()[7]); }
    // Callers pass only indexes that hold single-line edits.
    std::string text(int i) { return dynamic_cast<gui::XbpSLE *>(liste()[i])->editBuffer(); }

    std::string rot;
};

TEST_F(Teileformular, BuildsOnceWithFormatsFocusAndPicture) {
    host();
    kw::Parts(dlg);
    std::vector<gui::XbpPart *> l = liste();
    // Thirteen key-taking controls, with push buttons at 6 and 12 and the picture at 7; l[0] and
    // l[8] are the controls named 4 and 6.
    ASSERT_EQ(l.size(), 13u);
    EXPECT_EQ(l[0], teil(4));
    EXPECT_EQ(l[6]->className(), "XbpPushButton");
    ASSERT_NE(picture(), nullptr);
    EXPECT_EQ(l[8], teil(6));
    EXPECT_EQ(l[12]->className(), "XbpPushButton");
    EXPECT_EQ(text(0), "ABC");
    EXPECT_EQ(text(1), "Schraube");
    // Numeric fields show their defined decimals: PURCHASE (8,2) shows 12.5 as "12.50", MARGIN
    // (4,1) shows 7 as "7.0".
    EXPECT_EQ(text(3), "12.50");
    EXPECT_EQ(text(5), "7.0");
    // On an existing record the part number, control 4, cannot be edited, and controls 7 and 8
    // start disabled.
    EXPECT_FALSE(teil(4)->isEnabled());
    EXPECT_FALSE(teil(7)->isEnabled());
    EXPECT_FALSE(teil(8)->isEnabled());
    // Focus goes to the second control once events are processed, the first being disabled.
    EXPECT_TRUE(warte([&] { return l[1]->hasInputFocus(); }));
    EXPECT_FALSE(picture()->isEmpty());
    // The pixel lies inside the area where the 200 by 100 picture is drawn; on the second record
    // the same point shows the erase colour.
    EXPECT_EQ(picture()->presSpace().image().pixel(147, 119), qRgb(255, 0, 0));

    // Calling Parts a second time on the same dialog must not add or replace any control: the two
    // descendant lists are compared pointer by pointer.
    std::vector<gui::XbpPart *> vorher, nachher;
    formtest::alle(dlg, vorher);
    kw::Parts(dlg);
    formtest::alle(dlg, nachher);
    EXPECT_EQ(vorher, nachher);

    // The second record has no picture; the control shows nothing and stores nothing.
    kw::DlgSkip(dlg, 1);
    EXPECT_TRUE(picture()->isEmpty());
    EXPECT_EQ(picture()->presSpace().image().pixel(147, 119), kGrau);
}

TEST_F(Teileformular, ATakenPartNumberFailsTheCheck) {
    // goBottom then skip(1) moves past the last record to eof, the position of a new record, which
    // is why the part number is editable here.
    db::goBottom();
    db::skip(1);
    host();
    kw::Parts(dlg);
    EXPECT_TRUE(teil(4)->isEnabled());
    EXPECT_TRUE(warte([&] { return teil(4)->hasInputFocus(); }));
    auto *nummer = dynamic_cast<gui::XbpSLE *>(teil(4));
    // ABC is held by the first record and fails; AB1 is free and passes. After each check the
    // table is still at eof, so the lookup puts the record pointer back.
    for (auto [eingabe, gut] : {std::pair{"ABC", false}, {"AB1", true}}) {
        nummer->setData(rt::Value(eingabe));
        EXPECT_EQ(kw::DlgValidateData(dlg), gut) << eingabe;
        EXPECT_TRUE(db::eof());
    }
    // Index 3 is the purchase price; the text starts with a letter, and the wait confirms that
    // typing enables control 7.
    tg::typeText(dynamic_cast<gui::XbpSLE *>(liste()[3]), "x1,5");
    ASSERT_TRUE(warte([&] { return teil(7)->isEnabled(); }));
    kw::DlgSave(dlg);
    EXPECT_EQ(rt::text::trim(db::fieldGet("PARTNO").text()), "AB1");
    EXPECT_EQ(db::fieldGet("PURCHASE").number(), 0.0); // no number at the start of the text
}

// ---- the picture control --------------------------------------------------------------------

class Bildfeld : public formtest::Formordner {
protected:
    // Each call shows a new host and puts a picture control of size s at (10,10) in its drawing
    // area; only the last host is left for TearDown, so a loop deletes dlg itself.
    kw::BitmapRef *feld(gui::Size s) {
        host();
        auto *b = new kw::BitmapRef(dlg->drawingArea(), nullptr, {10, 10}, s);
        b->create();
        return b;
    }
    // Pixel in the control's own coordinates (bottom-left origin).
    static QRgb px(kw::BitmapRef *b, int x, int y) {
        const QImage img = b->presSpace().image();
        // QImage rows count from the top, so y is flipped: in a 100-high image y = 0 reads row 99.
        return img.pixel(x, img.height() - 1 - y);
    }
};

TEST_F(Bildfeld, ScalesKeepingTheAspectAndCentres) {
    const QRgb rot = qRgb(255, 0, 0);
    // A case gives the control and picture sizes, the scaling mode and points marked as picture or
    // erased.
    struct Fall {
        const char *name;
        gui::Size control, picture;
        bool autoScale;
        std::vector<std::pair<gui::Point, bool>> punkte; // true: picture, false: erased
    } faelle[] = {
        {"wide", {300, 300}, {200, 100}, true,
         {{{150, 150}, true}, {{2, 77}, true}, {{297, 222}, true}, {{150, 73}, false}, {{150, 226}, false}}},
        {"tall", {300, 300}, {100, 200}, true,
         {{{150, 150}, true}, {{77, 2}, true}, {{222, 297}, true}, {{73, 150}, false}, {{226, 150}, false}}},
        {"square", {300, 200}, {50, 50}, true, {{{150, 2}, true}, {{150, 197}, true}, {{49, 100}, false}}},
        // Wider than the control's ratio: full width, the top part cut off, no vertical centring.
        {"cut", {300, 100}, {200, 100}, true, {{{2, 2}, true}, {{297, 98}, true}}},
        {"natural small", {300, 300}, {50, 40}, false,
         {{{150, 150}, true}, {{120, 150}, false}, {{150, 125}, false}, {{150, 135}, true}}},
        {"natural large", {100, 100}, {300, 300}, false, {{{2, 2}, true}, {{98, 98}, true}}},
    };
    // Worked case "wide": 200 by 100 scaled into 300 by 300 becomes 300 by 150, centred from y 75
    // to 224, so (2,77) and (297,222) are inside and (150,73) and (150,226) fall just outside.
    // "natural small" keeps 50 by 40 centred, x 125 to 174 and y 130 to 169.
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        kw::BitmapRef *b = feld(f.control);
        b->autoScale = f.autoScale;
        // Bytes handed to setData are drawn at once; the checks read pixels without calling draw.
        b->setData(rt::Value(rt::Bytes{bild(f.picture.width, f.picture.height, rot)}));
        for (const auto &[p, imBild] : f.punkte)
            EXPECT_EQ(px(b, p.x, p.y), imBild ? rot : kGrau) << p.x << "," << p.y;
        // Each case deletes its host and clears dlg, so TearDown does not delete that dialog
        // again.
        delete dlg;
        dlg = nullptr;
    }
}

TEST_F(Bildfeld, EmptyFieldIsErasedAndNeverStored) {
    kw::BitmapRef *b = feld({120, 80});
    int gelesen = 0, geschrieben = 0;
    // With a value the link is written to, by getData storing; without one it is read, by setData
    // fetching. Reads here return empty bytes.
    b->setDataLink([&](const std::optional<rt::Value> &v) -> rt::Value {
        if (v) {
            ++geschrieben;
            return *v;
        }
        ++gelesen;
        return rt::Value(rt::Bytes{});
    });
    // setData without a value asks the link once; empty bytes leave the control empty, and draw
    // then returns false and leaves the area erased.
    b->setData();
    EXPECT_EQ(gelesen, 1);
    EXPECT_TRUE(b->isEmpty());
    EXPECT_FALSE(b->draw());
    EXPECT_EQ(px(b, 60, 40), kGrau);
    // getData on an empty control never calls the link with a value.
    b->getData();
    EXPECT_EQ(geschrieben, 0);

    // Bytes handed in directly do not ask the link; stored, they read back as the same picture.
    b->setData(rt::Value(rt::Bytes{bild(30, 20, qRgb(0, 0, 255))}));
    // Still one read: bytes passed directly do not ask the link.
    EXPECT_EQ(gelesen, 1);
    rt::Value gespeichert;
    // This link keeps whatever getData writes and hands it back on each read.
    b->setDataLink([&](const std::optional<rt::Value> &v) -> rt::Value {
        if (v)
            gespeichert = *v;
        return gespeichert;
    });
    b->getData();
    ASSERT_TRUE(gespeichert.isBytes());
    // Red is set directly, then setData without a value reads the stored blue picture back over
    // it; the read leaves changed() false.
    b->setData(rt::Value(rt::Bytes{bild(30, 20, qRgb(255, 0, 0))}));
    b->setData();
    EXPECT_EQ(px(b, 60, 40), qRgb(0, 0, 255));
    EXPECT_FALSE(b->changed());
}

TEST_F(Bildfeld, LoadFileMarksAChangeAndAFailedLoadTakesItBack) {
    kw::BitmapRef *b = feld({100, 100});
    // Both files go in the default folder, root/kolliwerk as set up, so loadFile is given bare
    // names.
    std::ofstream(root / "kolliwerk" / "gruen.bmp", std::ios::binary) << bild(10, 10, qRgb(0, 255, 0));
    std::ofstream(root / "kolliwerk" / "kaputt.bmp", std::ios::binary) << "keine Bitmap";
    EXPECT_TRUE(b->loadFile("gruen.bmp"));
    EXPECT_TRUE(b->changed());
    EXPECT_FALSE(b->isEmpty());
    // The undecodable file fails, which clears the changed flag again while the green picture from
    // before stays loaded.
    EXPECT_FALSE(b->loadFile("kaputt.bmp"));
    EXPECT_FALSE(b->changed());
    EXPECT_FALSE(b->isEmpty());
    // loadFile does not draw, so draw is called before the pixel check.
    b->draw();
    EXPECT_EQ(px(b, 50, 50), qRgb(0, 255, 0));
}

TEST_F(Bildfeld, RepaintsOnlyTheAskedRectangleThroughThePaintCallback) {
    kw::BitmapRef *b = feld({300, 300});
    b->setData(rt::Value(rt::Bytes{bild(40, 40, qRgb(255, 0, 0))}));
    std::ofstream(root / "kolliwerk" / "blau.bmp", std::ios::binary) << bild(40, 40, qRgb(0, 0, 255));
    ASSERT_TRUE(b->loadFile("blau.bmp")); // loaded, not drawn yet
    EXPECT_EQ(px(b, 15, 15), qRgb(255, 0, 0));
    // Only the rectangle from 10 to 20 in each axis is redrawn with the loaded blue picture; the
    // rest keeps the red drawing from setData.
    EXPECT_TRUE(b->draw(gui::RectF{10, 10, 20, 20}));
    EXPECT_EQ(px(b, 15, 15), qRgb(0, 0, 255));
    EXPECT_EQ(px(b, 21, 21), qRgb(0, 0, 255)); // one pixel around it
    // x = 25 lies outside the rectangle and its one-pixel margin, so it stays red.
    EXPECT_EQ(px(b, 25, 15), qRgb(255, 0, 0));
    EXPECT_EQ(px(b, 150, 150), qRgb(255, 0, 0));

    // The window system's repaint runs the paint callback with its rectangle, then shows it.
    std::vector<std::pair<gui::Point, gui::Point>> rechtecke;
    // The control's own callback is kept so the wrapper can pass each call on and the test can put
    // it back at the end.
    gui::Callback eigener = b->paint;
    b->paint = [&](const gui::Param &mp1, const gui::Param &mp2, gui::XbpPart *obj) {
        rechtecke.push_back({mp1.point(), mp2.point()});
        eigener(mp1, mp2, obj);
    };
    // grab() makes the widget paint, which goes through the paint callback; the last rectangle
    // covers the whole 300 by 300 control, 0,0 to 299,299, so the centre shows blue.
    const QImage schirm = b->widget()->grab().toImage();
    ASSERT_FALSE(rechtecke.empty());
    EXPECT_EQ(rechtecke.back().first, (gui::Point{0, 0}));
    EXPECT_EQ(rechtecke.back().second, (gui::Point{299, 299}));
    EXPECT_EQ(schirm.pixel(150, 150), qRgb(0, 0, 255));
    b->paint = eigener;
}

TEST_F(Bildfeld, PickerStartsInTheFolderOfTheLastChoice) {
    kw::BitmapRef *b = feld({100, 100});
    std::filesystem::create_directories(root / "a");
    std::filesystem::create_directories(root / "b");
    std::ofstream(root / "a" / "EINS.BMP", std::ios::binary) << bild(10, 10, qRgb(0, 255, 0));
    std::ofstream(root / "b" / "ZWEI.BMP", std::ios::binary) << bild(10, 10, qRgb(0, 0, 255));
    std::vector<std::string> ordner;
    // Records the folder each file dialog opens in, or "?" when the modal window is not a
    // QFileDialog.
    auto merke = [&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        ordner.push_back(fd ? fd->directory().absolutePath().toStdString() : "?");
    };
    tg::whenModal([&](QWidget *w) {
        merke(w);
        tg::fillFileDialog(w, (root / "a" / "EINS.BMP").string());
    });
    std::optional<std::string> eins = kw::GetBitmapFile(b);
    ASSERT_TRUE(eins);
    // The chosen file comes back in the program's drive-C form, the test folder as C:, compared in
    // upper case.
    EXPECT_EQ(rt::text::upper(*eins), "C:\\A\\EINS.BMP");
    EXPECT_TRUE(b->changed());
    EXPECT_EQ(px(b, 50, 50), qRgb(0, 255, 0));

    tg::whenModal([&](QWidget *w) {
        merke(w);
        tg::fillFileDialog(w, (root / "b" / "ZWEI.BMP").string());
    });
    ASSERT_TRUE(kw::GetBitmapFile(b));
    EXPECT_EQ(px(b, 50, 50), qRgb(0, 0, 255));
    // The third dialog is closed without a choice.
    tg::whenModal([&](QWidget *w) {
        merke(w);
        w->close();
    });
    // The red picture set just before stays: the closed picker returns no name and leaves
    // changed() false.
    b->setData(rt::Value(rt::Bytes{bild(10, 10, qRgb(255, 0, 0))}));
    EXPECT_FALSE(kw::GetBitmapFile(b));
    EXPECT_FALSE(b->changed());
    EXPECT_EQ(px(b, 50, 50), qRgb(255, 0, 0));
    // Every queued modal answer was used up.
    EXPECT_EQ(tg::pendingAnswers(), 0);
    ASSERT_EQ(ordner.size(), 3u);
    // The first dialog's start folder is not checked; each later one opens in the folder of the
    // previous choice.
    EXPECT_EQ(ordner[1], (root / "a").string());
    EXPECT_EQ(ordner[2], (root / "b").string());
}

} // namespace
