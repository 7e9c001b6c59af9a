// Transport: hands call records to the native side. The bridge key lives only
// in this closure: it is never a property of a page object and never part of
// a function's source text.
(function () {
  'use strict';
  const bridgeKey = __TEMPLATE_bridgeKey__;
  // The endpoint step of the sender needs these; the message transport does not.
  const osName = __TEMPLATE_osName__;
  const channelFetchCommand = __TEMPLATE_channelFetchCommand__;

  // Taken before any page script runs. A page that later replaces these
  // globals cannot watch the record, and with it the key, pass through them.
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const create = Object.create;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const MapClass = Map;
  const Uint8ArrayClass = Uint8Array;
  const ArrayBufferClass = ArrayBuffer;

  const toIpcMethod = '__SHELL_TO_IPC_KEY__';

  // The replacements of the payload encoding, applied at every depth: a Map
  // becomes a plain object of its entries, a Uint8Array or an ArrayBuffer an
  // array of its byte values, and an object with a __SHELL_TO_IPC_KEY__
  // method the result of that method.
  function replaceForIpc(value) {
    if (value === null || typeof value !== 'object') return value;
    if (typeof value[toIpcMethod] === 'function') return value[toIpcMethod]();
    if (value instanceof MapClass) return fromEntries(value);
    if (value instanceof Uint8ArrayClass) return arrayFrom(value);
    if (value instanceof ArrayBufferClass) return arrayFrom(new Uint8ArrayClass(value));
    return value;
  }

  // Message transport: the whole record as one JSON text to window.ipc.
  function postMessage(message) {
    const options = assign(create(null), message.options, { customProtocolIpcBlocked: true });
    const record = create(null);
    record.cmd = message.cmd;
    record.callback = message.callback;
    record.error = message.error;
    record.payload = message.payload;
    record.options = options;
    record.__SHELL_INVOKE_KEY__ = bridgeKey;
    // The record and its options object are ours and skip the replacements,
    // which may run page code: only the page's own values reach that code.
    const text = stringify(record, function (key, value) {
      return value === record || value === options ? value : replaceForIpc(value);
    });
    window.ipc.postMessage(text);
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: postMessage });
})();
