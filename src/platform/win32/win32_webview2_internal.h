// What the parts of the WebView2 web view share: win32_webview2.cpp creates
// the engine and sets it up, win32_webview2_channel.cpp keeps the page
// channel, the documents and the scripts run in them,
// win32_webview2_requests.cpp serves the requests the engine hands over.
// Private to those three files.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win32_webview2.h"

namespace marlo::win32 {

namespace webview2_internal {

// "<engine call> failed: HRESULT 0x80004005".
std::string callFailed(std::string_view call, HRESULT result);

// Whether `text` starts with `prefix`, ASCII letters compared without case.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace webview2_internal

// One of the program's schemes, served at "http://<name>.localhost/": the
// engine hands requests to such addresses to WebResourceRequested, and page
// scripts reach them by convertFileSrc's Windows form.
struct Win32WebView2::Scheme {
    std::string prefix;  // "http://ipc.localhost/"
    runtime::SchemeHandler handler;
};

}  // namespace marlo::win32
