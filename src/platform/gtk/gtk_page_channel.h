// The page channel of a WebKitGTK web view: injects the start-up scripts into
// every top-level document, gives the page a frozen `window.ipc` whose
// postMessage(text) reaches the native side, and carries each text's answer
// back to the document that sent it. (On Windows, WebView2's scripts-at-document-creation and
// chrome.webview.postMessage play these parts.)
//
// The native message handler lives in an isolated script world that only this
// channel's own top-frame script uses: the page's scripts and every sub-frame,
// same-origin or not, cannot reach it. The main-world `window.ipc` passes each
// text to that script through events on a DOM node that is out of the document
// before any page script runs, so no page listener sees a message.
//
// Each text's answer is the reply to the isolated half's postMessage(): the
// engine settles the promise of the document that posted it, never a later
// one. The isolated half hands the answer to window.ipc the same way, which
// passes [id, value] to the bridge's runCallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/webview.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef int gboolean;
typedef struct _GtkWidget GtkWidget;

namespace marlo::gtk {

// The isolated script world and the name of its message handler.
inline constexpr std::string_view kChannelWorldName = "marlo-page-channel";
inline constexpr std::string_view kChannelHandlerName = "marloPageChannel";

// How many texts of one document may wait in this process for their answer
// at once, and how many UTF-16 units of text beyond the first of them.
// Plenty for a page's real traffic (calls of a few hundred bytes pipeline 64
// deep; the window commands answer within microseconds), and later texts wait
// in the page, in order. The engine hands this process all waiting texts in
// one go, so the units bound keeps the UI thread's turn on one page's texts
// short (the time for one large text), however fast the page posts.
inline constexpr std::size_t kMessageWindow = 64;
inline constexpr std::size_t kMessageWindowUnits = 64 * 1024;

// How many texts of one document may wait in the page behind that window,
// and how many UTF-16 units of text in all. window.ipc.postMessage returns
// false for a text beyond either bound (true otherwise), and the text goes
// nowhere: a document (or a same-origin frame
// posting to it) that posts faster than this program answers hears so at
// once, instead of queueing work that the program would still be doing long
// after the sender stopped. What may wait is done within about a tenth of a
// second (16 texts at the size limit, or 1,024 calls of a few hundred bytes
// pipelined 64 deep), far more than a page's real bursts.
inline constexpr std::size_t kMessageWaiting = 1024;
inline constexpr std::size_t kMessageWaitingUnits = 1024 * 1024;

class GtkPageChannel {
public:
    // Loop thread. Receives each text the page passed to window.ipc.postMessage,
    // in the order the page sent them, whole (NUL bytes included), with the
    // address of the sending document as that document's isolated world read
    // it. A text longer than the channel's limit arrives empty, with
    // `oversize` set to its length. It must not destroy the channel.
    // `reply` answers the text in the document that sent it.
    struct Text {
        std::string sender;
        std::string text;
        std::size_t oversize = 0;
        std::shared_ptr<runtime::PageReply> reply;
    };
    using MessageHandler = std::function<void(Text message)>;

    // Loop thread only. Installs the channel on the view's user content
    // manager: the two halves of window.ipc, then `scripts` in list order,
    // each for the top-level frame only, at document start. Applies to
    // documents loaded from now on. Fails when the manager already carries a
    // channel.
    // Texts longer than `maxTextBytes` are not copied (see MessageHandler).
    static Result<std::unique_ptr<GtkPageChannel>> attach(WebKitWebView* view, const std::vector<std::string>& scripts,
                                                          MessageHandler onMessage,
                                                          std::size_t maxTextBytes = SIZE_MAX);

    // Loop thread only. Removes the scripts and the handler again; texts sent
    // after this are dropped.
    ~GtkPageChannel();

    GtkPageChannel(const GtkPageChannel&) = delete;
    GtkPageChannel& operator=(const GtkPageChannel&) = delete;

private:
    GtkPageChannel(WebKitWebView* view, MessageHandler onMessage, std::size_t maxTextBytes);
    static gboolean onScriptMessage(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                    void* self);
    void receive(JSCValue* value, WebKitScriptMessageReply* reply);
    static void onViewDestroyed(GtkWidget* widget, void* self);

    WebKitWebView* view_ = nullptr;                  // strong reference
    WebKitUserContentManager* manager_ = nullptr;    // strong reference
    std::vector<WebKitUserScript*> scripts_;         // strong references, as added
    MessageHandler onMessage_;
    std::size_t maxTextBytes_;
    unsigned long messageSignal_ = 0;
    unsigned long destroySignal_ = 0;
    bool handlerRegistered_ = false;
    bool viewDestroyed_ = false;
};

}  // namespace marlo::gtk
