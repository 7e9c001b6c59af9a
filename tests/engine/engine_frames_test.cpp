// Sub-frames get none of the bridge and cannot reach the native channel, be
// they same-origin, cross-origin or sandboxed.
#include <gtest/gtest.h>

#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

// Runs in each frame: reports what it can see to the top page and tries
// every way towards the native side it might have.
std::string frameProbe(const std::string& name) {
    // The handler name and the reported frame name go in as JSON, which makes them quoted script
    // literals. The leak texts take the name unescaped between single quotes, so a name must hold
    // no quote or backslash. The report goes to the parent with target '*', since a sandboxed
    // frame has to reach it too.
    return R"JS(<script>
      const handler = window.webkit && window.webkit.messageHandlers
        ? window.webkit.messageHandlers[)JS" + json(std::string(gtk::kChannelHandlerName)).dump() + R"JS(] : undefined;
      const report = {
        frame: )JS" + json(name).dump() + R"JS(,
        isShell: typeof window.isShell,
        internals: typeof window.__SHELL_INTERNALS__,
        eventInternals: typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__,
        shell: typeof window.__SHELL__,
        ipc: typeof window.ipc,
        handler: typeof handler,
        comments: Array.from(document.childNodes).filter((n) => n.nodeType === 8).length,
      };
      try { if (handler) handler.postMessage('leak from )JS" + name + R"JS('); } catch (e) {}
      try { if (window.ipc) window.ipc.postMessage('leak from )JS" + name + R"JS('); } catch (e) {}
      parent.postMessage(report, '*');
    </script>)JS";
}

// The cross-origin page is served before the top page loads, because its iframe asks for that
// address during the load.
TEST(Frames, SubFramesGetNoBridgeAndCannotReachTheChannel) {
    serveTestPage("marlotest://other.test/frame", "<!doctype html><body>" + frameProbe("cross-origin") + "</body>");
    // Makes markup fit a double-quoted srcdoc; the parser turns it back. Each source character is
    // replaced once, so && becomes &amp;&amp; and the ampersand of a new &quot; is not escaped
    // again.
    auto attribute = [](const std::string& html) {
        std::string out;
        for (char c : html) out += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        return out;
    };
    // The message listener stands ahead of the iframes, so it is in place before a frame can post
    // its report.
    const std::string page = R"HTML(<!doctype html><html><body>
      <script>
        window.__reports = [];
        window.addEventListener('message', (event) => window.__reports.push(event.data));
      </script>
      <iframe id="same" srcdoc=")HTML" + attribute(frameProbe("same-origin")) + R"HTML("></iframe>
      <iframe id="sandboxed" sandbox="allow-scripts" srcdoc=")HTML" + attribute(frameProbe("sandboxed")) + R"HTML("></iframe>
      <iframe id="cross" src="marlotest://other.test/frame"></iframe>
    </body></html>)HTML";
    EngineHost host;
    ASSERT_TRUE(host.loadHtml(page));
    // Waits at most 200 times 25 ms, about five seconds, for three reports. They arrive in no
    // fixed order, so they are sorted by name: cross-origin, same-origin, sandboxed.
    json got = host.run(R"JS(
        for (let i = 0; i < 200 && window.__reports.length < 3; i++) await new Promise((r) => setTimeout(r, 25));
        return {
          reports: window.__reports.sort((a, b) => a.frame.localeCompare(b.frame)),
          // The fixture's premise: which frames the top page can reach into.
          sameReadable: document.getElementById('same').contentDocument !== null,
          sandboxedReadable: document.getElementById('sandboxed').contentDocument !== null,
          crossReadable: document.getElementById('cross').contentDocument !== null,
          topHasIpc: typeof window.ipc,
        };)JS");
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(got["sameReadable"], true);
    EXPECT_EQ(got["sandboxedReadable"], false);
    EXPECT_EQ(got["crossReadable"], false);
    // The top page does have the channel object, so its absence in the frames is not due to a
    // bridge that was never installed.
    EXPECT_EQ(got["topHasIpc"], "object");
    // Without this count a frame that never reported would go unnoticed, as the loop below checks
    // just the reports it finds.
    ASSERT_EQ(got["reports"].size(), 3u) << got.dump();
    for (const auto& report : got["reports"]) {
        SCOPED_TRACE(report["frame"].get<std::string>());
        for (const char* member : {"isShell", "internals", "eventInternals", "shell", "ipc", "handler"}) {
            EXPECT_EQ(report[member], "undefined") << member;
        }
        EXPECT_EQ(report["comments"], 0);
    }
    EXPECT_EQ(got["reports"][0]["frame"], "cross-origin");
    // Script messages travel asynchronously, so the flush comes before the check that none
    // arrived. The front() call in the failure text runs only when the list is not empty.
    ASSERT_TRUE(host.flush());
    EXPECT_TRUE(host.messages().empty()) << host.messages().front();
}

}  // namespace
}  // namespace marlo::enginetest
