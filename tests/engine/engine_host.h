// A real WebKitGTK web view for the page-script tests: the bridge's script
// list installed through the page channel with a test key, fixture pages
// loaded into it, page expressions evaluated, and every text that reaches the
// native side recorded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/page_scripts.h"
#include "platform/gtk/gtk_page_channel.h"

typedef struct _GtkWidget GtkWidget;

namespace marlo::enginetest {

// A Z85 key of the bridge's form, for this test run only.
inline constexpr std::string_view kTestKey = "rT3!kZ9&x.Wq@1mN^bV4";
// The product's web origin, as the base of fixture pages.
inline constexpr std::string_view kProductBase = "https://www.talvorenix.com/";
inline constexpr std::string_view kBlankPage = "<!doctype html><html><head></head><body></body></html>";

// The Linux build's values with the test key.
bridge::PageScriptValues linuxTestValues();

// Serves `html` at `uri` (scheme "marlotest", registered as secure, so an
// https page may frame it) for every web view of this process.
void serveTestPage(const std::string& uri, const std::string& html);

// Runs the main loop until `done` holds or `timeout` passes; false on timeout.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

class EngineHost {
public:
    // `preScripts` run before the channel's scripts (test set-up only).
    explicit EngineHost(bridge::PageScriptValues values = linuxTestValues(),
                        std::vector<std::string> preScripts = {});
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Loads a page and waits until it has finished loading. False (with a
    // test failure) when it fails or takes too long.
    bool loadHtml(std::string_view html, std::string_view baseUri = kProductBase);
    bool loadUri(std::string_view uri);

    // Runs `body` as the body of an async function in the page's main world
    // and returns its result as JSON: a discarded value for undefined, and a
    // test failure with the page's error message when it throws or rejects.
    nlohmann::json run(std::string_view body);

    // The texts that reached the native side, in arrival order.
    const std::vector<std::string>& messages() const { return messages_; }
    nlohmann::json message(std::size_t index) const;
    bool waitForMessages(std::size_t count);
    void clearMessages() { messages_.clear(); }
    // While kept, each text's reply is held here, in arrival order, until the
    // test answers or drops it; otherwise it is released unanswered at once.
    void keepReplies(bool keep) { keepReplies_ = keep; }
    std::vector<std::shared_ptr<runtime::PageReply>>& replies() { return replies_; }
    // Sends a marker text through window.ipc and waits for it: everything the
    // page sent before has arrived by then. The marker is not recorded.
    bool flush();

    gtk::GtkPageChannel& channel() { return *channel_; }
    // Runs `script` in the top-level document's main world without waiting;
    // false once the view is destroyed.
    bool evaluate(std::string_view script);
    // The view's current address; empty before the first load and once the
    // view is destroyed.
    std::string address() const;
    WebKitWebView* view() { return view_; }
    // Destroys the window and the web view; the channel stays.
    void destroyView();
    // Destroys the channel; the web view stays.
    void detachChannel() { channel_.reset(); }

private:
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<gtk::GtkPageChannel> channel_;
    std::vector<std::string> messages_;
    std::vector<std::shared_ptr<runtime::PageReply>> replies_;
    bool keepReplies_ = false;
    std::string flushMarker_;
    bool flushSeen_ = false;
    int flushCount_ = 0;
};

}  // namespace marlo::enginetest
