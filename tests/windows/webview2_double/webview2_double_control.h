// The test controls of the recording WebView2 loader double
// (webview2_double.c), bound from the DLL that stands beside the test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace marlo::win32 {

// The double's test controls.
struct Double {
    // These signatures have to match the DLL's exports by hand: bind casts each address to the
    // slot's type, so neither the compiler nor the loader notices a mismatch.
    void (*reset)();
    const char* (*log)();
    void (*failOn)(const char*, HRESULT);
    void (*setRuntimeMissing)(int);
    void (*setRuntime)(LPCWSTR, int);
    void (*holdControllers)(int);
    void (*completeHeld)();
    int (*webMessage)(LPCWSTR, LPCWSTR);
    int (*newWindow)(LPCWSTR);
    int (*navigationStarting)(LPCWSTR, UINT64, BOOL);
    int (*contentLoading)(LPCWSTR, UINT64, BOOL);
    int (*navigationCompleted)(UINT64, BOOL, int, int);
    int (*processFailed)(int, int);
    // The full-screen tests require a result of 1 and read it as the web view having a listener
    // for the event.
    int (*containsFullScreen)(BOOL);
    void* (*resourceRequest)(LPCWSTR, LPCWSTR, LPCWSTR, const void*, size_t);
    void* (*resourceRequestFrom)(int, LPCWSTR, LPCWSTR, LPCWSTR, const void*, size_t);
    int (*responseReceived)(LPCWSTR, LPCWSTR, int);
    // The three int pointers receive, in this order, deferrals, completions and status, as
    // outcomeOf passes them.
    void (*resourceOutcome)(void*, int*, int*, int*);
    LPCWSTR (*responseHeaders)(void*);
    LPCWSTR (*responseReason)(void*);
    const char* (*responseBody)(void*, size_t*);
    void (*release)(void*);
};

// Returns void because ASSERT_NE needs that. A missing export ends only this call: the test is
// marked failed, the slot stays null, and theDouble goes on to bind the next one.
template <class F>
inline void bind(HMODULE module, F& slot, const char* name) {
    // The step through void* lets the one generic FARPROC become whatever function type F is
    // deduced to, without a compiler warning about unrelated function types.
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    ASSERT_NE(slot, nullptr) << name;
}

// The table is filled once, on the first call, and shared by the tests of the process. The module
// is not freed here, so the pointers stay usable. The lambda returns a value, hence EXPECT_NE and
// not ASSERT_NE for the load.
inline const Double& theDouble() {
    static Double d = [] {
        Double out{};
        HMODULE module = LoadLibraryW(L"WebView2Loader.dll");
        EXPECT_NE(module, nullptr) << "the double must stand beside the test";
        bind(module, out.reset, "webview2_double_reset");
        bind(module, out.log, "webview2_double_log");
        bind(module, out.failOn, "webview2_double_fail");
        bind(module, out.setRuntimeMissing, "webview2_double_set_runtime_missing");
        bind(module, out.setRuntime, "webview2_double_set_runtime");
        bind(module, out.holdControllers, "webview2_double_hold_controllers");
        bind(module, out.completeHeld, "webview2_double_complete_held");
        bind(module, out.webMessage, "webview2_double_raise_web_message");
        bind(module, out.newWindow, "webview2_double_raise_new_window");
        bind(module, out.navigationStarting, "webview2_double_raise_navigation_starting");
        bind(module, out.contentLoading, "webview2_double_raise_content_loading");
        bind(module, out.navigationCompleted, "webview2_double_raise_navigation_completed");
        bind(module, out.processFailed, "webview2_double_raise_process_failed");
        bind(module, out.containsFullScreen, "webview2_double_raise_contains_full_screen");
        bind(module, out.resourceRequest, "webview2_double_raise_resource_request");
        bind(module, out.resourceRequestFrom, "webview2_double_raise_resource_request_from");
        bind(module, out.responseReceived, "webview2_double_raise_response_received");
        bind(module, out.resourceOutcome, "webview2_double_resource_outcome");
        bind(module, out.responseHeaders, "webview2_double_response_headers");
        bind(module, out.responseReason, "webview2_double_response_reason");
        bind(module, out.responseBody, "webview2_double_response_body");
        bind(module, out.release, "webview2_double_release");
        return out;
    }();
    return d;
}

// An empty log gives an empty vector, and a newline at the end adds no empty last entry: "a\nb\n"
// gives "a" and "b". An empty line in the middle is kept.
inline std::vector<std::string> lines(const char* log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Without a space, find gives npos and substr returns the whole line, so an entry with no
// arguments is its own name.
inline std::string nameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// The double records a request it sent to the network because the program
// left it without a response; that is never right.
inline void expectNothingSentToNetwork(const Double& d) {
    // Copied once, so the text printed on failure is the very text that was searched.
    const std::string log = d.log();
    EXPECT_EQ(log.find("WebResourceRequested.SentToNetwork"), std::string::npos) << log;
}

// Runs the thread's messages until none is left (the double's and the
// view's completions are messages of this thread).
inline void drainMessages() {
    MSG message;
    // PeekMessageW does not wait: messages posted by the handlers run here are still taken, but
    // work that arrives after the queue is empty needs another call.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// How the program left one resource request the double raised.
struct ResourceOutcome {
    int deferrals = 0;
    int completions = 0;
    int status = 0;
    std::wstring headers;
    std::wstring reason;
    std::string body;
};

// Copies everything into the result, which therefore does not depend on the double's pointers
// afterwards. The handle is not released here. A null header, reason or body leaves its string
// empty, so null and empty look the same to the caller.
inline ResourceOutcome outcomeOf(const Double& d, void* handle) {
    ResourceOutcome out;
    d.resourceOutcome(handle, &out.deferrals, &out.completions, &out.status);
    if (LPCWSTR headers = d.responseHeaders(handle)) out.headers = headers;
    if (LPCWSTR reason = d.responseReason(handle)) out.reason = reason;
    std::size_t size = 0;
    // Assigned with its size because a body may hold zero bytes, at which a plain C string copy
    // would stop.
    if (const char* body = d.responseBody(handle, &size)) out.body.assign(body, size);
    return out;
}

}  // namespace marlo::win32
