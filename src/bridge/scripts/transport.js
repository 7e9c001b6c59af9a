// Transport: hands call records to the native side. The bridge key lives only
// in this closure: it is never a property of a page object and never part of
// a function's source text.
(function () {
  'use strict';
  const bridgeKey = __TEMPLATE_bridgeKey__;
  // The endpoint step of the sender needs these; the message transport does not.
  const osName = __TEMPLATE_osName__;
  const channelFetchCommand = __TEMPLATE_channelFetchCommand__;
  // The native side reads no message-transport text longer than this many
  // bytes of UTF-8; a call whose text is longer is rejected here instead.
  const maxMessageBytes = __TEMPLATE_maxMessageBytes__;
  // The bridge's texts for the two ways a call ends on this side; each "{}"
  // takes a value, in order.
  const messageTooLargeText = __TEMPLATE_messageTooLargeText__;
  const channelFullText = __TEMPLATE_channelFullText__;
  const answerCutOffText = __TEMPLATE_answerCutOffText__;
  const errorCutOffText = __TEMPLATE_errorCutOffText__;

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

  // The internals object as the page flag script made it; the bridge core
  // adds convertFileSrc and runCallback to this object as read-only members,
  // so a page that puts another object in its place does not redirect calls.
  const internals = window.__SHELL_INTERNALS__;

  // The endpoint step uses these; the key travels in a header, so fetch in
  // particular must be the engine's own, never one the page put in its place.
  const apply = Reflect.apply;
  const fetchFunction = window.fetch;
  const keysOf = Object.keys;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const headersGet = Headers.prototype.get;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const promiseThen = Promise.prototype.then;
  const toLowerCase = String.prototype.toLowerCase;
  const split = String.prototype.split;
  const trim = String.prototype.trim;
  const charCodeAt = String.prototype.charCodeAt;
  const StringClass = String;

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

  // A bridge text with its "{}" filled in order, each value as text.
  function fillText(pattern, values) {
    const parts = apply(split, pattern, ['{}']);
    let out = parts[0];
    for (let i = 1; i < parts.length; i++) {
      out += (i - 1 < values.length ? StringClass(values[i - 1]) : '{}') + parts[i];
    }
    return out;
  }

  // The command name as the page gave it, for the texts above. Only a text is
  // read: a page's object never runs its own conversion code here.
  function commandName(message) {
    return typeof message.cmd === 'string' ? message.cmd : '';
  }

  // Whether `text` is longer than `limit` bytes of UTF-8, as the engine
  // converts it for the native side (a lone surrogate as U+FFFD, 3 bytes).
  // A unit is at least one byte and at most three, so only a text between
  // limit / 3 and limit units is counted, and never past the limit.
  function longerThan(text, limit) {
    const units = text.length;
    if (units > limit) return true;
    if (units * 3 <= limit) return false;
    let bytes = 0;
    for (let i = 0; i < units && bytes <= limit; i++) {
      const unit = apply(charCodeAt, text, [i]);
      if (unit < 0x80) {
        bytes += 1;
      } else if (unit < 0x800) {
        bytes += 2;
      } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
        const low = apply(charCodeAt, text, [i + 1]);
        if (low >= 0xDC00 && low < 0xE000) {
          bytes += 4;
          i++;
        } else {
          bytes += 3;
        }
      } else {
        bytes += 3;
      }
    }
    return bytes > limit;
  }

  // Message transport: the whole record as one JSON text to window.ipc.
  function sendMessage(message) {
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
    // The native side would drop a longer text without an answer, so the
    // caller hears it from here.
    if (longerThan(text, maxMessageBytes)) {
      internals.runCallback(message.error, fillText(messageTooLargeText, [commandName(message), maxMessageBytes]));
      return;
    }
    // False when the channel refused the text: too many wait already.
    if (window.ipc.postMessage(text) === false) {
      internals.runCallback(message.error, fillText(channelFullText, [commandName(message)]));
    }
  }

  // The body of an endpoint request: bytes as they are, anything else as
  // JSON with the replacements.
  function encodePayload(payload) {
    if (payload instanceof ArrayBufferClass || isView(payload)) {
      return { type: 'application/octet-stream', body: payload };
    }
    if (isArray(payload)) {
      return { type: 'application/octet-stream', body: new Uint8ArrayClass(payload) };
    }
    const text = stringify(payload, function (key, value) { return replaceForIpc(value); });
    // undefined has no JSON text; it goes as null.
    return { type: 'application/json', body: text === undefined ? 'null' : text };
  }

  // The first element of Content-Type, without parameters.
  function mediaType(response) {
    const value = apply(headersGet, apply(responseHeaders, response, []), ['Content-Type']) || '';
    const first = apply(split, value, [','])[0];
    return apply(toLowerCase, apply(trim, apply(split, first, [';'])[0], []), []);
  }

  // Marked for the rest of this document once a request fails outright
  // (blocked by the page's content-security policy, or by the engine).
  let endpointFailed = false;

  // Between pagehide and pageshow the document is not shown (left, or in the back-forward cache).
  let leaving = false;
  const held = [];
  window.addEventListener('pagehide', function () { leaving = true; });
  window.addEventListener('pageshow', function () {
    leaving = false;
    for (const message of held.splice(0)) postMessage(message);
  });

  function sendToEndpoint(message) {
    const encoded = encodePayload(message.payload);
    // The request's objects have no prototype: a getter the page puts on
    // Object.prototype ("signal", "cache", a header name...) is never asked
    // about them, so it never holds the object that holds the key.
    const headers = create(null);
    const own = create(null);
    own['content-type'] = 1;
    own['shell-callback'] = 1;
    own['shell-error'] = 1;
    own['shell-invoke-key'] = 1;
    const callerHeaders = message.options ? message.options.headers : undefined;
    if (callerHeaders !== null && typeof callerHeaders === 'object') {
      for (const name of keysOf(callerHeaders)) {
        if (own[apply(toLowerCase, name, [])] !== 1) headers[name] = callerHeaders[name];
      }
    }
    headers['Content-Type'] = encoded.type;
    headers['Shell-Callback'] = '' + message.callback;
    headers['Shell-Error'] = '' + message.error;
    headers['Shell-Invoke-Key'] = bridgeKey;
    const address = internals.convertFileSrc(message.cmd, 'ipc');
    const init = create(null);
    init.method = 'POST';
    init.body = encoded.body;
    init.headers = headers;
    const request = apply(fetchFunction, window, [address, init]);
    apply(promiseThen, request, [
      function (response) {
        const ok = apply(headersGet, apply(responseHeaders, response, []), ['Shell-Response']) === 'ok';
        const id = ok ? message.callback : message.error;
        const type = mediaType(response);
        const read = type === 'application/json' ? responseJson : type === 'text/plain' ? responseText : responseArrayBuffer;
        apply(promiseThen, apply(read, response, []), [
          function (value) { internals.runCallback(id, value); },
          // The answer came but its body could not be read: the engine cut it off because
          // the document stopped its loads (window.stop(), or a navigation under way). The
          // call was answered, so it is not sent again; the caller gets the bridge's text,
          // never the engine's error object. Only a successful answer says the command ran:
          // an error answer may be a refusal.
          function () {
            internals.runCallback(message.error, fillText(ok ? answerCutOffText : errorCutOffText,
                                                          [commandName(message)]));
          },
        ]);
      },
      function (failure) {
        // The engine stops the loads of a document it is leaving: no sign that the endpoint is
        // blocked, and nobody left to answer. Held until the document comes back from the
        // back-forward cache, if it ever does.
        if (leaving) {
          held.push(message);
          return;
        }
        if (!endpointFailed) {
          endpointFailed = true;
          console.warn('[Marlocasters] the custom-protocol transport failed; ' +
            'the message transport is used instead from now on:', failure);
        }
        sendMessage(message);
      },
    ]);
  }

  function postMessage(message) {
    if (endpointFailed) sendMessage(message);
    else sendToEndpoint(message);
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
