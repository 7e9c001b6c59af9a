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
(function () {
  'use strict';
  const marker = __TEMPLATE_marker__;
  const eventType = __TEMPLATE_eventType__;
  const handler = window.webkit.messageHandlers[__TEMPLATE_handlerName__];
  const location = window.location;
  // Longer texts are not sent to the native side at all (their length goes
  // instead), so a page cannot make the program copy them.
  const maxLength = __TEMPLATE_maxLength__;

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
    if (text.length > maxLength) handler.postMessage([location.href, null, text.length]);
    else handler.postMessage([location.href, text]);
  });
})();
