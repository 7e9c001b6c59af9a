// WebKitGTK page channel, isolated-world half. The native message handler is
// registered in this script world only, so neither the page's own scripts nor
// its frames can reach it. This half and the main-world half (window.ipc)
// meet on one comment node; the engine runs the two worlds' start-up scripts
// in no fixed order, so whichever half comes first creates the node and the
// second takes it out of the document, before any page script runs.
(function () {
  'use strict';
  const marker = __TEMPLATE_marker__;
  const eventType = __TEMPLATE_eventType__;
  const handler = window.webkit.messageHandlers[__TEMPLATE_handlerName__];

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
    if (typeof event.detail === 'string') handler.postMessage(event.detail);
  });
})();
