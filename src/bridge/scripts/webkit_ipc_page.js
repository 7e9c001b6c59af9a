// WebKitGTK page channel, main-world half: the frozen window.ipc whose
// postMessage(text) hands the text to the native side; it returns false when
// the channel refused the text (too many of the document's texts wait). It dispatches events on
// a comment node that only the two halves hold (see webkit_ipc_isolated.js):
// the node is out of the document, so no page listener ever sees a message.
//
// Answers come back from the isolated half as [id, value] texts, each in the
// document that sent its call (the engine's reply to that document's
// message), and go to the bridge's runCallback.
//
// Scripts the native side runs in the page otherwise (console errors) come
// wrapped in ipc.answer(origin, run), which runs them only in a document of
// the origin they are meant for: the engine may already have committed the
// next document when one for the previous document arrives.
(function () {
  'use strict';
  const marker = __TEMPLATE_marker__;
  const eventType = __TEMPLATE_eventType__;
  const answerType = __TEMPLATE_answerType__;

  // Taken before any page script runs: the texts carry the bridge key, and a
  // page that replaces these globals later must not see them pass.
  const apply = Reflect.apply;
  const create = Object.create;
  const dispatchEvent = EventTarget.prototype.dispatchEvent;
  const isConnected = Object.getOwnPropertyDescriptor(Node.prototype, 'isConnected').get;
  const CustomEventClass = CustomEvent;
  // Location's members are the object's own and cannot be replaced.
  const locationObject = window.location;
  const originOf = Object.getOwnPropertyDescriptor(locationObject, 'origin').get;
  const ErrorClass = Error;
  const TypeErrorClass = TypeError;
  const parse = JSON.parse;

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

  // An answer text is the channel's own JSON; the bridge's runCallback is
  // looked up as an answer script would.
  node.addEventListener(answerType, function (event) {
    const answer = parse(event.detail);
    window.__SHELL_INTERNALS__.runCallback(answer[0], answer[1]);
  });

  function postMessage(message) {
    if (typeof message !== 'string') throw new TypeErrorClass('ipc.postMessage takes a string');
    // Still in the document: the isolated half never took the node, so nobody
    // would receive the text, and the page could listen on the node.
    if (apply(isConnected, node, [])) throw new ErrorClass('the native message channel is not connected');
    const init = create(null);
    init.detail = message;
    // The isolated half cancels the event when the text may not wait (see
    // webkit_ipc_isolated.js): the text went nowhere, and the sender hears so.
    init.cancelable = true;
    return apply(dispatchEvent, node, [new CustomEventClass(eventType, init)]);
  }

  // Runs `run` when this document's origin is `forOrigin` (serialized); an
  // answer meant for a document of another origin does nothing here.
  function answer(forOrigin, run) {
    if (apply(originOf, locationObject, []) === forOrigin) run();
  }

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: Object.freeze(postMessage), answer: Object.freeze(answer) }),
  });
})();
