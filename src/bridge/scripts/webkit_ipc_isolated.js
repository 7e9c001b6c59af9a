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
// that an earlier document sent just before the view moved on. The main-world
// half puts its document's token (32 hex digits) in front of each text; it
// goes to the native side beside the text.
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

  const tokenLength = 32;
  node.addEventListener(eventType, function (event) {
    const detail = event.detail;
    if (typeof detail !== 'string' || detail.length < tokenLength) return;
    const token = detail.slice(0, tokenLength);
    const text = detail.slice(tokenLength);
    if (text.length > maxLength) handler.postMessage([location.href, token, null, text.length]);
    else handler.postMessage([location.href, token, text]);
  });
})();
