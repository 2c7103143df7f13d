#pragma once
// Key codes as the program sees them. A character key arrives as its code in OEM 850 (Tab 9,
// Enter 13, Esc 27, Backspace 8); Ctrl+letter as its control character (Ctrl+A 1 .. Ctrl+Z 26);
// any other key as 65536 + its Windows virtual-key number. Shift adds 131072 to virtual keys
// and to Tab, Enter, Esc and Backspace (not to characters, which carry their case); Alt adds
// 262144; Ctrl adds 524288 to every key that is not a letter (Ctrl+Backspace = 524288 + 127).
#include <QKeyEvent>
#include <QString>

namespace rt::gui::key {

inline constexpr int Virtual = 65536;
inline constexpr int ShiftFlag = 131072;
inline constexpr int AltFlag = 262144;
inline constexpr int CtrlFlag = 524288;

inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;
inline constexpr int ShiftTab = ShiftFlag + Tab;     // 131081
inline constexpr int CtrlBackspace = CtrlFlag + 127; // 524415

inline constexpr int PgUp = Virtual + 0x21;
inline constexpr int PgDn = Virtual + 0x22;
inline constexpr int End = Virtual + 0x23;   // 65571
inline constexpr int Home = Virtual + 0x24;  // 65572
inline constexpr int Left = Virtual + 0x25;  // 65573
inline constexpr int Up = Virtual + 0x26;    // 65574
inline constexpr int Right = Virtual + 0x27; // 65575
inline constexpr int Down = Virtual + 0x28;  // 65576
inline constexpr int Insert = Virtual + 0x2D; // 65581
inline constexpr int Delete = Virtual + 0x2E; // 65582
inline constexpr int F1 = Virtual + 0x70;
inline constexpr int F2 = Virtual + 0x71;
inline constexpr int F3 = Virtual + 0x72;
inline constexpr int F4 = Virtual + 0x73;
inline constexpr int F5 = Virtual + 0x74;
inline constexpr int F6 = Virtual + 0x75;
inline constexpr int F7 = Virtual + 0x76;
inline constexpr int F8 = Virtual + 0x77;
inline constexpr int F9 = Virtual + 0x78;
inline constexpr int F10 = Virtual + 0x79;
inline constexpr int F11 = Virtual + 0x7A;
inline constexpr int F12 = Virtual + 0x7B;

inline constexpr int CtrlHome = CtrlFlag + Home;   // 589860
inline constexpr int CtrlEnd = CtrlFlag + End;     // 589859
inline constexpr int CtrlLeft = CtrlFlag + Left;   // 589861
inline constexpr int CtrlRight = CtrlFlag + Right; // 589863
inline constexpr int CtrlInsert = CtrlFlag + Insert; // 589869
inline constexpr int ShiftLeft = ShiftFlag + Left;   // 196645
inline constexpr int ShiftRight = ShiftFlag + Right; // 196647
inline constexpr int ShiftHome = ShiftFlag + Home;   // 196644
inline constexpr int ShiftEnd = ShiftFlag + End;     // 196643
inline constexpr int ShiftInsert = ShiftFlag + Insert; // 196653
inline constexpr int ShiftDelete = ShiftFlag + Delete; // 196654
inline constexpr int CtrlShiftLeft = CtrlFlag + ShiftFlag + Left;   // 720933
inline constexpr int CtrlShiftRight = CtrlFlag + ShiftFlag + Right; // 720935
inline constexpr int AltF4 = AltFlag + F4;           // 327795

// The program's code for a Qt key event; 0 for a key the program does not see (a modifier
// pressed alone, a character outside code page 850).
int fromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);
inline int fromQt(const QKeyEvent &e) { return fromQt(e.key(), e.modifiers(), e.text()); }

// The Qt key event that produces a program code (used to hand posted keys to a widget and by
// the test helpers). False for a code that no key produces.
struct QtKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};
bool toQt(int code, QtKey &out);

} // namespace rt::gui::key
