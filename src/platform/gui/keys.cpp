/*
 * Converts between Qt key events and the program's integer key codes, in both directions. fromQt
 * tries, in order, the virtual-key table, the control-character table, Ctrl+letter, and then the
 * typed character's OEM code, adding modifier flags as it goes. toQt takes the Ctrl, Alt and Shift
 * flags off again. It then walks the same tables backwards to rebuild a key, its modifiers and its
 * text. A key listed in either table therefore converts both ways.
 */
#include "platform/gui/keys.h"

#include <utility>

#include "platform/text/text.h"

namespace rt::gui::key {

namespace {

// Qt keys that arrive as Windows virtual keys.
constexpr std::pair<int, int> kVirtual[] = {
    {Qt::Key_Pause, 0x13},    {Qt::Key_CapsLock, 0x14}, {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},      {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},     {Qt::Key_Print, 0x2C},    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},   {Qt::Key_Menu, 0x5D},     {Qt::Key_F1, 0x70},
    {Qt::Key_F2, 0x71},       {Qt::Key_F3, 0x72},       {Qt::Key_F4, 0x73},
    {Qt::Key_F5, 0x74},       {Qt::Key_F6, 0x75},       {Qt::Key_F7, 0x76},
    {Qt::Key_F8, 0x77},       {Qt::Key_F9, 0x78},       {Qt::Key_F10, 0x79},
    {Qt::Key_F11, 0x7A},      {Qt::Key_F12, 0x7B},      {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
};

// Keys that arrive as a control character.
constexpr std::pair<int, int> kControl[] = {
    {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},     {Qt::Key_Backtab, 9},
    {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},  {Qt::Key_Escape, 27},
};

bool isModifierKey(int k) {
    return k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta ||
           k == Qt::Key_AltGr || k == Qt::Key_Super_L || k == Qt::Key_Super_R;
}

// withShift false is for characters, whose case already carries Shift: Shift+a arrives as text "A"
// and yields 'A' with no ShiftFlag, while Shift+F1 yields 65536 + 0x70 + 131072.
int flags(Qt::KeyboardModifiers m, bool withShift) {
    int f = 0;
    if (withShift && (m & Qt::ShiftModifier))
        f += ShiftFlag;
    if (m & Qt::AltModifier)
        f += AltFlag;
    if (m & Qt::ControlModifier)
        f += CtrlFlag;
    return f;
}

} // namespace

int fromQt(int qtKey, Qt::KeyboardModifiers m, const QString &text) {
    if (isModifierKey(qtKey) || qtKey == 0 || qtKey == Qt::Key_unknown)
        return 0;
    for (auto [q, vk] : kVirtual)
        if (q == qtKey)
            return Virtual + vk + flags(m, true);
    // Qt reports Shift+Tab as Backtab, so Shift is forced on here to give ShiftTab (131081) even
    // when Qt left the modifier out.
    if (qtKey == Qt::Key_Backtab)
        m |= Qt::ShiftModifier;
    for (auto [q, c] : kControl) {
        if (q != qtKey)
            continue;
        // Ctrl+Backspace has a code of its own, CtrlFlag + 127 = 524415; Ctrl is taken out of the
        // remaining flags so it is not added twice.
        if (qtKey == Qt::Key_Backspace && (m & Qt::ControlModifier))
            return CtrlFlag + 127 + flags(m & ~Qt::ControlModifier, true);
        return c + flags(m, true);
    }
    const bool ctrl = m & Qt::ControlModifier;
    const bool alt = m & Qt::AltModifier;
    // Ctrl+letter: the control character (Shift does not change it).
    if (ctrl && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return (qtKey - Qt::Key_A + 1) + (alt ? AltFlag : 0);
    // Characters: their OEM code; Ctrl / Alt with a non-letter character add their flags.
    QString ch = text;
    // Ctrl and Alt combinations often carry no printable text, so the character is rebuilt from
    // the key code, lowercased unless Shift is down.
    if (ch.isEmpty() || ch.at(0).unicode() < 32 || ch.at(0).unicode() == 127) {
        if (qtKey >= 32 && qtKey < 0x10000 && qtKey != 127)
            ch = QChar(qtKey);
        else
            return 0;
        if (!(m & Qt::ShiftModifier))
            ch = ch.toLower();
    }
    // Alt+letter is always uppercase, so Alt+a and Alt+Shift+a give the same code.
    if (alt && ch.at(0).isLetter())
        ch = ch.toUpper();
    const std::string oem = rt::text::utf8ToOem(QString(ch.at(0)).toStdString());
    if (oem.size() != 1)
        return 0;
    const unsigned char code = static_cast<unsigned char>(oem[0]);
    // The conversion gives the substitute byte for a character code page 850 lacks; only a real
    // '?' may come through as that byte.
    if (code == static_cast<unsigned char>(rt::text::kSubstitute) && ch.at(0) != QChar('?'))
        return 0;
    return code + flags(m, false);
}

// Flags are tested and subtracted from the highest down. Example: 589860 (CtrlHome) minus CtrlFlag
// leaves 65572; its Virtual bit gives vk 0x24, which the table maps to Home.
bool toQt(int code, QtKey &out) {
    out = QtKey{};
    if (code <= 0)
        return false;
    int rest = code;
    Qt::KeyboardModifiers m;
    if (rest & CtrlFlag) {
        m |= Qt::ControlModifier;
        rest -= CtrlFlag;
    }
    if (rest & AltFlag) {
        m |= Qt::AltModifier;
        rest -= AltFlag;
    }
    if (rest & ShiftFlag) {
        m |= Qt::ShiftModifier;
        rest -= ShiftFlag;
    }
    out.modifiers = m;
    if (rest & Virtual) {
        const int vk = rest - Virtual;
        for (auto [q, v] : kVirtual)
            if (v == vk) {
                out.key = q;
                return true;
            }
        return false;
    }
    if (rest > 255)
        return false;
    // 127 is a key only together with Ctrl; a bare 127 is rejected below.
    if (rest == 127 && (m & Qt::ControlModifier)) {
        out.key = Qt::Key_Backspace;
        return true;
    }
    switch (rest) {
    case 8: out.key = Qt::Key_Backspace; out.text = QString(QChar(8)); return true;
    case 9:
        out.key = (m & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        out.text = QString(QChar(9));
        return true;
    case 13: out.key = Qt::Key_Return; out.text = QString(QChar(13)); return true;
    case 27: out.key = Qt::Key_Escape; out.text = QString(QChar(27)); return true;
    default: break;
    }
    // Codes 1..26 are Ctrl+letter, which carry no CtrlFlag, so the Ctrl modifier is added back
    // here.
    if (rest >= 1 && rest <= 26) { // Ctrl+letter
        out.key = Qt::Key_A + rest - 1;
        out.modifiers |= Qt::ControlModifier;
        out.text = QString(QChar(rest));
        return true;
    }
    if (rest < 32 || rest == 127)
        return false;
    const std::string utf8 = rt::text::oemToUtf8(std::string(1, static_cast<char>(rest)));
    const QString s = QString::fromStdString(utf8);
    if (s.isEmpty())
        return false;
    const QChar c = s.at(0);
    out.text = s;
    out.key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    // An uppercase letter gets Shift so the event looks like a shifted key; with Alt, fromQt
    // uppercases letters anyway, so no Shift is implied.
    if (c.isLetter() && c.isUpper() && !(m & Qt::AltModifier))
        out.modifiers |= Qt::ShiftModifier;
    return true;
}

} // namespace rt::gui::key
