// WebKitGTK page channel, main-world half: the frozen window.ipc whose
// postMessage(text) hands the text to the native side. It dispatches events on
// a comment node that only the two halves hold (see webkit_ipc_isolated.js):
// the node is out of the document, so no page listener ever sees a message.
//
// Each document draws its own random token, kept in this closure, and sends it
// with every text. The native side wraps each answer for that text in
// ipc.answer(token, run), which runs it only in the document holding that
// token: the engine may already have committed the next document when an
// answer for the previous one arrives, and the answer must not run there.
(function () {
  'use strict';
  const marker = __TEMPLATE_marker__;
  const eventType = __TEMPLATE_eventType__;

  // Taken before any page script runs: the texts carry the bridge key, and a
  // page that replaces these globals later must not see them pass.
  const apply = Reflect.apply;
  const create = Object.create;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const isConnected = Object.getOwnPropertyDescriptor(Node.prototype, 'isConnected').get;
  const CustomEventClass = CustomEvent;
  const getRandomValues = Crypto.prototype.getRandomValues;
  const cryptoObject = crypto;
  const Uint8ArrayClass = Uint8Array;
  const ErrorClass = Error;
  const TypeErrorClass = TypeError;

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

  // 16 random bytes as 32 hex digits; the isolated half takes them off the
  // front of each text.
  const token = (function () {
    const bytes = apply(getRandomValues, cryptoObject, [new Uint8ArrayClass(16)]);
    let hex = '';
    for (let i = 0; i < bytes.length; i++) hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return hex;
  })();

  function postMessage(message) {
    if (typeof message !== 'string') throw new TypeErrorClass('ipc.postMessage takes a string');
    // Still in the document: the isolated half never took the node, so nobody
    // would receive the text, and the page could listen on the node.
    if (apply(isConnected, node, [])) throw new ErrorClass('the native message channel is not connected');
    const init = create(null);
    init.detail = token + message;
    apply(dispatchEvent, node, [new CustomEventClass(eventType, init)]);
  }

  // Runs `run` when `forToken` is this document's token; an answer meant for
  // another document does nothing here.
  function answer(forToken, run) {
    if (forToken === token) run();
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: Object.freeze(postMessage), answer: Object.freeze(answer) }),
  });
})();
