// WebView2 page channel: the frozen window.ipc whose postMessage(text) hands
// the text to the native side through chrome.webview.postMessage. The engine
// names the sending document's address with each message, and its top-level
// message event only carries the top-level document's messages.
//
// Scripts the native side runs in the page come wrapped in
// ipc.answer(origin, run), which runs them only in a document of the origin
// they are meant for: a script sent for one document must never act in
// another.
(function () {
  'use strict';
  // Taken before any page script runs: the texts carry the bridge key, and a
  // page that replaces these globals later must not see them pass.
  const apply = Reflect.apply;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage;
  // Location's members are the object's own and cannot be replaced.
  const locationObject = window.location;
  const originOf = Object.getOwnPropertyDescriptor(locationObject, 'origin').get;
  const TypeErrorClass = TypeError;

  function postMessage(message) {
    if (typeof message !== 'string') throw new TypeErrorClass('ipc.postMessage takes a string');
    apply(post, webview, [message]);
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
