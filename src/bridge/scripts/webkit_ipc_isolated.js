// WebKitGTK page channel, isolated-world half. The native message handler is
// registered in this script world only, so neither the page's own scripts nor
// its frames can reach it. This half and the main-world half (window.ipc)
// meet on one comment node; the engine runs the two worlds' start-up scripts
// in no fixed order, so whichever half comes first creates the node and the
// second takes it out of the document, before any page script runs.
//
// Each text goes to the native side with the address of the document that
// sent it, read here: page scripts cannot reach this world's `location`, so a
// document cannot pass for another one, and the native side can tell a text
// that an earlier document sent just before the view moved on.
//
// A text's answer comes back as the reply to its postMessage(), which the
// engine delivers to this document only; it goes on to window.ipc as an
// event on the shared node.
(function () {
  'use strict';
  const marker = __TEMPLATE_marker__;
  const eventType = __TEMPLATE_eventType__;
  const answerType = __TEMPLATE_answerType__;
  const handler = window.webkit.messageHandlers[__TEMPLATE_handlerName__];
  const location = window.location;
  // Longer texts are not sent to the native side at all (their length goes
  // instead), so a page cannot make the program copy them.
  const maxLength = __TEMPLATE_maxLength__;
  // At most `window_` texts, and beyond the first of them at most
  // `windowUnits` UTF-16 units of text, wait in the native side at once; the
  // native side settles each one's promise with its answer. Later texts wait
  // here, in the page's own process, in order, so a page that posts faster
  // than the program answers makes only itself grow. The engine hands the
  // program every text that waits in one go, so the units bound also bounds
  // how long the program's UI thread is busy with them before it sees its
  // own events again.
  const window_ = __TEMPLATE_window__;
  const windowUnits = __TEMPLATE_windowUnits__;
  // What waits here is bounded as well, by count and by units (one text may
  // always wait, whatever its length): a text beyond either bound is refused
  // (the event is cancelled, and window.ipc returns false), so that whatever a sender
  // queued is sent within moments of its stopping, however fast it posted.
  const waitingTexts = __TEMPLATE_waitingTexts__;
  const waitingUnits = __TEMPLATE_waitingUnits__;
  const waiting = [];
  let next = 0;
  let unitsWaiting = 0;
  let inFlight = 0;
  let unitsInFlight = 0;
  function fits(message) {
    return inFlight === 0 || (inFlight < window_ && unitsInFlight + message.length <= windowUnits);
  }
  function sendWaiting() {
    while (next < waiting.length && fits(waiting[next])) {
      const message = waiting[next];
      waiting[next] = undefined;
      next += 1;
      unitsWaiting -= message.length;
      if (next === waiting.length) {
        waiting.length = 0;
        next = 0;
      }
      send(message);
    }
  }
  function send(message) {
    const units = message.length;
    inFlight += 1;
    unitsInFlight += units;
    const settled = function (answer) {
      inFlight -= 1;
      unitsInFlight -= units;
      if (typeof answer === 'string') node.dispatchEvent(new CustomEvent(answerType, { detail: answer }));
      sendWaiting();
    };
    handler.postMessage(message).then(settled, settled);
  }

  let node = null;
  for (const child of document.childNodes) {
    if (child.nodeType === Node.COMMENT_NODE && child.data === marker) {
      node = child;
      break;
    }
  }
  if (node) {
    node.remove();
  } else {
    node = document.createComment(marker);
    document.appendChild(node);
  }

  node.addEventListener(eventType, function (event) {
    const text = event.detail;
    if (typeof text !== 'string') return;
    // A serialised address holds no line break, so the first one ends it.
    const message = text.length > maxLength ? [location.href, text.length] : location.href + '\n' + text;
    if (waiting.length === 0 && fits(message)) {
      send(message);
    } else if (waiting.length === 0 ||
               (waiting.length - next < waitingTexts && unitsWaiting + message.length <= waitingUnits)) {
      waiting.push(message);
      unitsWaiting += message.length;
    } else {
      event.preventDefault();
    }
  });
})();
