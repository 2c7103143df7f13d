#pragma once
// Message, confirmation and alert boxes, the tone and the clipboard. Texts are OEM 850.
// The boxes are modal: they return when the user has answered.
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/types.h"

namespace rt::gui {

// A message with one OK button. An empty title gives the default title.
void msgBox(const std::string &text, const std::string &title = {});

// Buttons of confirmBox.
inline constexpr int MbOk = 0;
inline constexpr int MbOkCancel = 1;
inline constexpr int MbAbortRetryIgnore = 2;
inline constexpr int MbYesNoCancel = 3;
inline constexpr int MbYesNo = 4;
inline constexpr int MbRetryCancel = 5;
// Style: the icon (bits 0xF0); other bits (such as 0x20000) are accepted and
// change nothing.
inline constexpr int MbCritical = 0x10;
inline constexpr int MbQuestion = 0x20;
inline constexpr int MbWarning = 0x30;
inline constexpr int MbInformation = 0x40;
// Answers.
inline constexpr int MbRetOk = 1;
inline constexpr int MbRetCancel = 2;
inline constexpr int MbRetAbort = 3;
inline constexpr int MbRetRetry = 4;
inline constexpr int MbRetIgnore = 5;
inline constexpr int MbRetYes = 6;
inline constexpr int MbRetNo = 7;

// Asks a question; answers the button pressed (MbRetYes ...). Closing the box without a button
// (Esc) answers Cancel where there is one, otherwise No where there is one, else OK.
// owner may be nullptr (the application window).
int confirmBox(XbpPart *owner, const std::string &text, const std::string &title = {},
               int buttons = MbOk, int style = 0);

// An alert: ";" in the text breaks the line; answers the number (from 1) of the button
// pressed, 0 when the box was closed without one.
int alert(const std::string &text, const std::vector<std::string> &buttons = {"OK"});

// A short beep where the machine can make one; never blocks or fails. duration in ms
// (0: the default length).
void tone(int frequency, int durationMs = 0);

// The clipboard's text (OEM), nothing when it holds no text.
std::optional<std::string> clipboardText();
void setClipboardText(const std::string &text);

} // namespace rt::gui
