#pragma once
// The one entry point of the web view module (libkolliwerk-webview.so), which holds everything
// that needs WebEngine. The program loads it when it makes its first web view; the view is
// driven through its Qt properties "url" and "title".
#include <functional>

class QWidget;

namespace rt::web {

// Makes a web view under `parent`; `loading` is told true when a page starts loading and false
// when it has loaded or failed.
using MakeWebView = QWidget *(*)(QWidget *parent, std::function<void(bool)> loading);
inline constexpr const char *kMakeWebView = "kolliwerk_make_web_view";

} // namespace rt::web
