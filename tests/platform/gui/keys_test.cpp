// The key-code table: Qt key events to the program's codes and back.
#include <gtest/gtest.h>

#include "platform/gui/keys.h"

using namespace rt::gui;

namespace {

// One row of the table: a Qt key, its modifiers, the text Qt reports with it, and the program code
// expected for them.
struct Case {
    int qtKey;
    Qt::KeyboardModifiers mods;
    const char *text; // UTF-8
    // The expected program code, written as a fixed number.
    int code;
};

// Both tests that follow run over every entry. Return and keypad Enter both give 13, and Shift+Tab
// arrives as Key_Backtab with empty text. Control letters carry their control character as text
// and give that character's value as their code.
const Case kCases[] = {
    {Qt::Key_Tab, Qt::NoModifier, "\t", 9},
    {Qt::Key_Backtab, Qt::ShiftModifier, "", 131081},
    {Qt::Key_Return, Qt::NoModifier, "\r", 13},
    {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
    {Qt::Key_Escape, Qt::NoModifier, "\x1b", 27},
    {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
    {Qt::Key_Backspace, Qt::ControlModifier, "", 524415},
    {Qt::Key_Home, Qt::ControlModifier, "", 589860},
    {Qt::Key_End, Qt::ControlModifier, "", 589859},
    {Qt::Key_Left, Qt::NoModifier, "", 65573},
    {Qt::Key_Right, Qt::NoModifier, "", 65575},
    {Qt::Key_Up, Qt::NoModifier, "", 65574},
    {Qt::Key_Down, Qt::NoModifier, "", 65576},
    {Qt::Key_Home, Qt::NoModifier, "", 65572},
    {Qt::Key_End, Qt::NoModifier, "", 65571},
    {Qt::Key_Insert, Qt::NoModifier, "", 65581},
    {Qt::Key_Delete, Qt::NoModifier, "", 65582},
    {Qt::Key_Right, Qt::ShiftModifier, "", 196647},
    {Qt::Key_Left, Qt::ShiftModifier, "", 196645},
    {Qt::Key_End, Qt::ShiftModifier, "", 196643},
    {Qt::Key_Home, Qt::ShiftModifier, "", 196644},
    {Qt::Key_Insert, Qt::ShiftModifier, "", 196653},
    {Qt::Key_Delete, Qt::ShiftModifier, "", 196654},
    {Qt::Key_Insert, Qt::ControlModifier, "", 589869},
    {Qt::Key_Left, Qt::ControlModifier, "", 589861},
    {Qt::Key_Right, Qt::ControlModifier, "", 589863},
    {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "", 720933},
    {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "", 720935},
    {Qt::Key_F4, Qt::AltModifier, "", 327795},
    {Qt::Key_F1, Qt::NoModifier, "", 65648},
    {Qt::Key_U, Qt::ControlModifier, "\x15", 21},
    {Qt::Key_C, Qt::ControlModifier, "\x03", 3},
    {Qt::Key_V, Qt::ControlModifier, "\x16", 22},
    {Qt::Key_X, Qt::ControlModifier, "\x18", 24},
    {Qt::Key_T, Qt::ControlModifier, "\x14", 20},
    {Qt::Key_Y, Qt::ControlModifier, "\x19", 25},
    {Qt::Key_A, Qt::NoModifier, "a", 'a'},
    {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
    {Qt::Key_5, Qt::NoModifier, "5", '5'},
    {Qt::Key_Space, Qt::NoModifier, " ", 32},
    {Qt::Key_Comma, Qt::NoModifier, ",", ','},
    {Qt::Key_Adiaeresis, Qt::NoModifier, "\xc3\xa4", 0x84},   // ä in code page 850
    {Qt::Key_Odiaeresis, Qt::ShiftModifier, "\xc3\x96", 0x99}, // Ö
    {Qt::Key_ssharp, Qt::NoModifier, "\xc3\x9f", 0xE1},        // ß
};

} // namespace

// The text is built from UTF-8. On failure the message shows the Qt key in hex and its modifiers.
TEST(KeyCodes, QtKeysGiveTheProgramsCodes) {
    for (const Case &c : kCases)
        EXPECT_EQ(key::fromQt(c.qtKey, c.mods, QString::fromUtf8(c.text)), c.code)
            << "Qt key 0x" << std::hex << c.qtKey << " modifiers 0x" << int(c.mods);
}

// toQt must succeed for every code, and the key it produces must give back the same code. Because
// 13 appears twice in the table, only the code has to round-trip, not the Qt key.
TEST(KeyCodes, EveryCodeTurnsBackIntoAKeyWithTheSameCode) {
    for (const Case &c : kCases) {
        key::QtKey k;
        ASSERT_TRUE(key::toQt(c.code, k)) << c.code;
        EXPECT_EQ(key::fromQt(k.key, k.modifiers, k.text), c.code) << c.code;
    }
}

// Pressing a modifier key alone gives code 0.
TEST(KeyCodes, ModifierKeysAloneAndUnknownCodesGiveNothing) {
    EXPECT_EQ(key::fromQt(Qt::Key_Shift, Qt::ShiftModifier, ""), 0);
    EXPECT_EQ(key::fromQt(Qt::Key_Control, Qt::ControlModifier, ""), 0);
    key::QtKey k;
    // toQt refuses code 0 and a code it has no key for.
    EXPECT_FALSE(key::toQt(0, k));
    EXPECT_FALSE(key::toQt(key::Virtual + 0xFF, k));
}

// The named constants must equal the fixed numbers used in the table.
TEST(KeyCodes, NamedConstantsMatchTheFixedNumbers) {
    EXPECT_EQ(key::ShiftTab, 131081);
    EXPECT_EQ(key::CtrlHome, 589860);
    EXPECT_EQ(key::CtrlEnd, 589859);
    EXPECT_EQ(key::AltF4, 327795);
    EXPECT_EQ(key::CtrlBackspace, 524415);
    EXPECT_EQ(key::CtrlShiftRight, 720935);
}
