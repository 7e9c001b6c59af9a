// The drag-region script: which presses on which elements send a window
// command, and which of them the script swallows.
#include <gtest/gtest.h>

#include "engine_host.h"

namespace marlo::enginetest {
namespace {

using nlohmann::json;

// The ids are what the table below aims at; a name such as "deep-button-child" spells out the
// nesting. The inline script adds what markup here does not: an open shadow root holding a span
// and a button, and a listener that records whether a press got as far as the document.
constexpr std::string_view kFixture = R"HTML(<!doctype html><html><body>
<div id="plain">plain <span id="plain-child">c</span></div>
<div id="empty" data-shell-drag-region><span id="empty-child">c</span></div>
<div id="true" data-shell-drag-region="true"><span id="true-child">c</span></div>
<div id="deep" data-shell-drag-region="deep">
  <span id="deep-child"><i id="deep-grandchild">g</i></span>
  <button id="deep-button"><span id="deep-button-child">b</span></button>
  <button id="deep-button-true" data-shell-drag-region="true"><span id="deep-button-true-child">x</span></button>
  <div id="deep-false" data-shell-drag-region="false"><span id="deep-false-child">x</span></div>
  <div id="deep-other" data-shell-drag-region="yes"><span id="deep-other-child">o</span></div>
  <div id="deep-editable" contenteditable="true">e</div>
  <div id="deep-editable-empty" contenteditable>e</div>
  <div id="deep-editable-false" contenteditable="false">e</div>
  <div id="deep-tabindex" tabindex="0">t</div>
  <div id="deep-tabindex-negative" tabindex="-1">t</div>
  <div id="deep-role-button" role="button">r</div>
  <div id="deep-role-option" role="option">r</div>
  <div id="deep-role-heading" role="heading">r</div>
  <a id="deep-link" href="#x">l</a>
  <input id="deep-input">
  <select id="deep-select"><option>o</option></select>
  <textarea id="deep-textarea"></textarea>
  <label id="deep-label">l</label>
  <details><summary id="deep-summary">s</summary></details>
  <svg id="deep-svg" width="10" height="10"><rect id="deep-rect" width="5" height="5"/></svg>
  <div id="deep-shadow-host"></div>
</div>
<div id="false" data-shell-drag-region="false"><span id="false-child">x</span></div>
<div id="other" data-shell-drag-region="yes"><span id="other-child">x</span></div>
<div id="upper" data-shell-drag-region="DEEP"><span id="upper-child">x</span></div>
<button id="button-plain">b</button>
<button id="button-true" data-shell-drag-region="true">b</button>
<button id="button-deep" data-shell-drag-region="deep"><span id="button-deep-child">c</span></button>
<div id="outer-deep" data-shell-drag-region="deep"><div id="mid-false" data-shell-drag-region="false">
  <div id="inner-true" data-shell-drag-region="true">t</div></div></div>
<script>
  const host = document.getElementById('deep-shadow-host');
  host.attachShadow({ mode: 'open' }).innerHTML = '<span id="in-shadow">s</span><button id="shadow-button">b</button>';
  // The page's own document listener: it runs after the drag-region script's.
  window.__reachedDocument = false;
  document.addEventListener('mousedown', () => { window.__reachedDocument = true; });
</script>
</body></html>)HTML";

// Both names are compared with the "cmd" of the recorded message: a single press is to start a
// drag, a double press to toggle maximizing.
constexpr std::string_view kStart = "plugin:window|start_dragging";
constexpr std::string_view kToggle = "plugin:window|internal_toggle_maximize";

// One row of the table: a mousedown and the command it should lead to. An empty command also means
// that the page must receive the press untouched.
struct Press {
    std::string target;  // element id; "shadow:" + id for one inside the open shadow root
    // As in the DOM's MouseEvent: 0 is the main button, 1 the middle one, 2 the secondary one.
    int button;
    // The click count of the event. The rows expect commands for 1 and 2 alone; 0 and 3 send
    // nothing.
    int detail;
    std::string_view command;  // the command sent, empty for none
};

// Loads the fixture once and plays the rows against it in turn. Each row clears the recorded
// messages and the page's flag before its press, so no row depends on the one before. Three things
// are checked together: the command sent, whether the default action was prevented, and whether
// the page's own listener ran.
TEST(DragRegion, PressesAndTheCommandsTheySend) {
    // Several rows differ in one detail that decides the outcome. "deep-other-child" drags because
    // the unknown value "yes" is passed over and the "deep" further up applies, while
    // "other-child" has no such ancestor. "mid-false" stays still inside "outer-deep" because its
    // own "false" is nearer, and "inner-true" drags again inside that. "deep-button" blocks the
    // drag, yet "deep-button-true" allows it for itself through its own attribute, though not for
    // its child. "upper-child" shows that values are matched by case: "DEEP" is not "deep".
    const std::vector<Press> table = {
        {"plain", 0, 1, ""},
        {"plain-child", 0, 1, ""},
        // The empty value and "true": the element itself only.
        {"empty", 0, 1, kStart},
        {"empty-child", 0, 1, ""},
        {"true", 0, 1, kStart},
        {"true-child", 0, 1, ""},
        // Click counts and buttons.
        {"true", 0, 2, kToggle},
        {"true", 0, 3, ""},
        {"true", 0, 0, ""},
        {"true", 2, 1, ""},
        {"true", 1, 1, ""},
        {"deep", 2, 2, ""},
        // "deep": the whole subtree, down to the first clickable element or "false".
        {"deep", 0, 1, kStart},
        {"deep-child", 0, 1, kStart},
        {"deep-grandchild", 0, 1, kStart},
        {"deep-grandchild", 0, 2, kToggle},
        {"deep-button", 0, 1, ""},
        {"deep-button-child", 0, 1, ""},
        {"deep-button-true", 0, 1, kStart},
        {"deep-button-true-child", 0, 1, ""},
        {"deep-false", 0, 1, ""},
        {"deep-false-child", 0, 1, ""},
        {"deep-other-child", 0, 1, kStart},
        {"deep-editable", 0, 1, ""},
        {"deep-editable-empty", 0, 1, ""},
        {"deep-editable-false", 0, 1, kStart},
        {"deep-tabindex", 0, 1, ""},
        {"deep-tabindex-negative", 0, 1, kStart},
        {"deep-role-button", 0, 1, ""},
        {"deep-role-option", 0, 1, ""},
        {"deep-role-heading", 0, 1, kStart},
        {"deep-link", 0, 1, ""},
        {"deep-input", 0, 1, ""},
        {"deep-select", 0, 1, ""},
        {"deep-textarea", 0, 1, ""},
        {"deep-label", 0, 1, ""},
        {"deep-summary", 0, 1, ""},
        {"deep-rect", 0, 1, kStart},  // SVG elements are passed over
        {"shadow:in-shadow", 0, 1, kStart},
        {"shadow:shadow-button", 0, 1, ""},
        // "false", unknown values, buttons that carry the attribute.
        {"false", 0, 1, ""},
        {"false-child", 0, 1, ""},
        {"other", 0, 1, ""},
        {"other-child", 0, 1, ""},
        {"upper-child", 0, 1, ""},
        {"button-plain", 0, 1, ""},
        {"button-true", 0, 1, kStart},
        {"button-true", 0, 2, kToggle},
        {"button-deep-child", 0, 1, kStart},
        // The nearest statement decides.
        {"inner-true", 0, 1, kStart},
        {"mid-false", 0, 1, ""},
    };

    EngineHost host;
    // Fatal, because without the page the rows would all fail for the same reason.
    ASSERT_TRUE(host.loadHtml(kFixture));
    for (const auto& press : table) {
        // Names the row in failure messages, as all rows share the same assertions.
        SCOPED_TRACE(press.target + " button " + std::to_string(press.button) + " detail " +
                     std::to_string(press.detail));
        // Needed before the press: a command left from an earlier row would break the exact count
        // below.
        host.clearMessages();
        const bool inShadow = press.target.starts_with("shadow:");
        // Seven is the length of "shadow:", so "shadow:in-shadow" becomes "in-shadow". The prefix
        // is needed because document.getElementById does not find elements inside a shadow root.
        const std::string id = inShadow ? press.target.substr(7) : press.target;
        // Builds the script from the row; dump() turns the id into a quoted JavaScript string. The
        // event is `composed` so that it leaves the shadow root and reaches document listeners,
        // and `cancelable` because preventDefault() would otherwise leave defaultPrevented false.
        // dispatchEvent() runs the listeners before it returns, so both returned values are final.
        json got = host.run(R"JS(
            const id = )JS" + json(id).dump() + R"JS(;
            const root = )JS" + (inShadow ? "document.getElementById('deep-shadow-host').shadowRoot" : "document") +
                            R"JS(;
            const target = root.getElementById(id);
            if (!target) throw new Error('no element ' + id);
            window.__reachedDocument = false;
            const event = new MouseEvent('mousedown', { bubbles: true, composed: true, cancelable: true,
                                                        button: )JS" + std::to_string(press.button) +
                            ", detail: " + std::to_string(press.detail) + R"JS( });
            target.dispatchEvent(event);
            return { prevented: event.defaultPrevented, reachedDocument: window.__reachedDocument };)JS");
        // Stops here when the script gave no result object, for example because the element was
        // not found, before members are read from it.
        ASSERT_TRUE(got.is_object());
        // Comes before the messages are counted: the rows that expect none would otherwise pass if
        // a command were still on its way.
        ASSERT_TRUE(host.flush());
        const bool drags = !press.command.empty();
        EXPECT_EQ(got["prevented"], drags);
        // The page's listener sits on the document and was added later. Stopping plain propagation
        // would not hold it back if the script listens on the same node; stopping immediate
        // propagation does.
        EXPECT_EQ(got["reachedDocument"], !drags);  // stopImmediatePropagation
        if (drags) {
            // Exactly one, so a press that sent its command twice fails. Being fatal, it also
            // guards the reading of message 0.
            ASSERT_EQ(host.messages().size(), 1u);
            json record = host.message(0);
            EXPECT_EQ(record["cmd"], press.command);
            // The command must carry an empty object, not null or a missing payload.
            EXPECT_EQ(record["payload"], json::object());
        } else {
            // The streamed part is evaluated on failure alone, when the list has a first message
            // to show.
            EXPECT_TRUE(host.messages().empty()) << host.messages().front();
        }
    }
}

}  // namespace
}  // namespace marlo::enginetest
