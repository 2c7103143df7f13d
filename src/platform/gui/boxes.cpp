/*
 * Shows modal Qt message boxes for the runtime's message, confirmation and alert calls, and passes
 * the beep and the system clipboard through to Qt. Each box gets its parent window from
 * parentWidgetFor and its title from titleOr. Each box is created without buttons and gets them
 * afterwards: setButtons adds standard buttons and gives them German captions, while alert adds
 * its own. confirmBox turns the runtime's button-set code into Qt standard buttons and the pressed
 * button back into an Mb answer code. Texts pass through detail::qtText on the way in and
 * detail::oemText on the way out.
 */
#include "platform/gui/boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

#include "platform/gui/internal.h"
#include "platform/gui/part.h"

namespace rt::gui {

namespace {

// Without an owner this falls back to the part setAppWindow() answers. It returns the top-level
// window holding the part's widget, or nullptr when there is no part or no widget, and then the
// box has no parent.
QWidget *parentWidgetFor(XbpPart *owner) {
    if (!owner)
        owner = setAppWindow();
    QWidget *w = owner ? owner->widget() : nullptr;
    return w ? w->window() : nullptr;
}

QMessageBox::Icon iconOf(int style) {
    // Only the icon bits count: style 0x20020 & 0xF0 gives 0x20, a question icon, while 0 or 0x50
    // give no icon.
    switch (style & 0xF0) {
    case MbCritical: return QMessageBox::Critical;
    case MbQuestion: return QMessageBox::Question;
    case MbWarning: return QMessageBox::Warning;
    case MbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A box without a title of its own carries the program's: the application window's title.
QString titleOr(const std::string &title) {
    if (!title.empty())
        return detail::qtText(title);
    // Fallback order: the argument, then the application window's title when it is not empty, then
    // Qt's application display name.
    if (QWidget *app = parentWidgetFor(nullptr); app && !app->windowTitle().isEmpty())
        return app->windowTitle();
    return QGuiApplication::applicationDisplayName();
}

// The buttons read as the program's own texts do, German, with or without Qt's translations.
QString caption(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Yes: return QStringLiteral("&Ja");
    case QMessageBox::No: return QStringLiteral("&Nein");
    case QMessageBox::Cancel: return QStringLiteral("Abbrechen");
    case QMessageBox::Abort: return QStringLiteral("&Abbrechen");
    case QMessageBox::Retry: return QStringLiteral("&Wiederholen");
    case QMessageBox::Ignore: return QStringLiteral("&Ignorieren");
    default: return QStringLiteral("OK");
    }
}

// The captions can only be set after setStandardButtons, because that call creates the buttons;
// standardButton(b) maps each button back to its enum value for caption().
void setButtons(QMessageBox &box, QMessageBox::StandardButtons buttons) {
    box.setStandardButtons(buttons);
    for (QAbstractButton *b : box.buttons())
        b->setText(caption(box.standardButton(b)));
}

} // namespace

void msgBox(const std::string &text, const std::string &title) {
    QMessageBox box(QMessageBox::NoIcon, titleOr(title), detail::qtText(text),
                    QMessageBox::NoButton, parentWidgetFor(nullptr));
    setButtons(box, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

int confirmBox(XbpPart *owner, const std::string &text, const std::string &title, int buttons,
               int style) {
    QMessageBox box(iconOf(style), titleOr(title), detail::qtText(text),
                    QMessageBox::NoButton, parentWidgetFor(owner));
    box.setWindowModality(Qt::ApplicationModal);
    struct B {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<B> list;
    // Any unknown code, MbOk included, gives a single OK button.
    switch (buttons) {
    case MbOkCancel: list = {{QMessageBox::Ok, MbRetOk}, {QMessageBox::Cancel, MbRetCancel}}; break;
    case MbAbortRetryIgnore:
        list = {{QMessageBox::Abort, MbRetAbort}, {QMessageBox::Retry, MbRetRetry},
                {QMessageBox::Ignore, MbRetIgnore}};
        break;
    case MbYesNoCancel:
        list = {{QMessageBox::Yes, MbRetYes}, {QMessageBox::No, MbRetNo},
                {QMessageBox::Cancel, MbRetCancel}};
        break;
    case MbYesNo: list = {{QMessageBox::Yes, MbRetYes}, {QMessageBox::No, MbRetNo}}; break;
    case MbRetryCancel: list = {{QMessageBox::Retry, MbRetRetry}, {QMessageBox::Cancel, MbRetCancel}}; break;
    default: list = {{QMessageBox::Ok, MbRetOk}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const B &b : list)
        set |= b.button;
    setButtons(box, set);
    // The first button in the list takes Enter: OK, Abort, Yes or Retry.
    box.setDefaultButton(list.front().button);
    // Esc / the close button: Cancel where there is one, else No, else OK.
    QMessageBox::StandardButton esc = list.front().button;
    // The second pass runs after the first, so Cancel wins over No: YesNoCancel ends on Cancel,
    // YesNo on No, and AbortRetryIgnore keeps Abort.
    for (const B &b : list)
        if (b.button == QMessageBox::No)
            esc = b.button;
    for (const B &b : list)
        if (b.button == QMessageBox::Cancel)
            esc = b.button;
    box.setEscapeButton(esc);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // When no button was recorded as clicked, the escape button's answer is given.
    const auto chosen = clicked ? box.standardButton(clicked) : esc;
    for (const B &b : list)
        if (b.button == chosen)
            return b.answer;
    // 0 only when the chosen button is not in the list.
    return 0;
}

int alert(const std::string &text, const std::vector<std::string> &buttons) {
    QString body = detail::qtText(text);
    // "Name;Street" shows as two lines.
    body.replace(';', '\n');
    QMessageBox box(QMessageBox::Warning, titleOr({}), body, QMessageBox::NoButton,
                    parentWidgetFor(nullptr));
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<QAbstractButton *> added;
    for (const std::string &b : buttons)
        added.push_back(box.addButton(detail::qtText(b), QMessageBox::AcceptRole));
    // With an empty list the box still gets one OK button so it can be answered; that button
    // answers 1.
    if (added.empty())
        added.push_back(box.addButton(caption(QMessageBox::Ok), QMessageBox::AcceptRole));
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // The answer is the clicked button's place in added, counted from 1; it is 0 when nothing
    // matches.
    for (size_t i = 0; i < added.size(); ++i)
        if (added[i] == clicked)
            return static_cast<int>(i + 1);
    return 0;
}

// Frequency and duration are ignored.
void tone(int, int) {
    // The only sound a desktop session offers portably; silent where there is none.
    QApplication::beep();
}

std::optional<std::string> clipboardText() {
    QClipboard *c = QGuiApplication::clipboard();
    const QMimeData *m = c ? c->mimeData() : nullptr;
    // Nothing is answered when there is no clipboard, no data or no text in it; text comes back
    // converted to OEM.
    if (!m || !m->hasText())
        return std::nullopt;
    return detail::oemText(m->text());
}

void setClipboardText(const std::string &text) {
    if (QClipboard *c = QGuiApplication::clipboard())
        c->setText(detail::qtText(text));
}

} // namespace rt::gui
