// Bridge core: the members of __SHELL_INTERNALS__ the page calls, the callback
// registry that native answers land in, and the event dispatch function.
(function () {
  'use strict';
  const osName = __TEMPLATE_osName__;
  const scheme = __TEMPLATE_scheme__;
  const listenersFunctionName = __TEMPLATE_listenersFunctionName__;
  const listenersObjectName = __TEMPLATE_listenersObjectName__;

  // Value-only: read-only, not enumerable, not configurable.
  function define(target, name, value) {
    Object.defineProperty(target, name, { value: value });
  }

  function freezeDeep(value) {
    if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      for (const key of Object.getOwnPropertyNames(value)) freezeDeep(value[key]);
    }
    return value;
  }

  const internals = window.__SHELL_INTERNALS__;

  define(internals, '__SHELL_PATTERN__', freezeDeep(__TEMPLATE_pattern__));

  // Brownfield: the record goes straight to the transport.
  define(internals, 'ipc', Object.freeze(function ipc(message) {
    window.__SHELL_INTERNALS__.postMessage(message);
  }));

  // Where custom schemes are real URL schemes (WebKitGTK) the protocol is the
  // scheme; elsewhere it becomes a host under the page's own scheme.
  define(internals, 'convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    if (osName === 'windows' || osName === 'android') {
      return scheme + '://' + protocol + '.localhost/' + path;
    }
    return protocol + '://localhost/' + path;
  });

  const callbacks = new Map();

  function transformCallback(callback, once = false) {
    const id = crypto.getRandomValues(new Uint32Array(1))[0];
    if (once) {
      callbacks.set(id, function (data) {
        callbacks.delete(id);
        return callback(data);
      });
    } else {
      callbacks.set(id, callback);
    }
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (typeof callback === 'function') {
      callback(data);
      return;
    }
    console.warn('[Marlocasters] no callback is registered under id ' + id +
      '; this can happen when the page is reloaded while a native operation is still running');
  }

  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);

  // Hand-overs made before ipc exists wait here, in order, and are retried
  // every 50 ms. The scripts define ipc before invoke, so this only matters if
  // that order ever changes.
  const waiting = [];
  let pollTimer = null;

  function flushWaiting() {
    const ipc = window.__SHELL_INTERNALS__.ipc;
    if (typeof ipc !== 'function') return;
    clearInterval(pollTimer);
    pollTimer = null;
    for (const message of waiting.splice(0)) {
      try {
        window.__SHELL_INTERNALS__.ipc(message);
      } catch (error) {
        console.error(error);
      }
    }
  }

  function handOver(message) {
    if (waiting.length === 0 && typeof window.__SHELL_INTERNALS__.ipc === 'function') {
      window.__SHELL_INTERNALS__.ipc(message);
      return;
    }
    waiting.push(message);
    if (pollTimer === null) pollTimer = setInterval(flushWaiting, 50);
  }

  define(internals, 'invoke', function invoke(cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (response) {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (failure) {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      try {
        handOver({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
      } catch (failure) {
        unregisterCallback(callback);
        unregisterCallback(error);
        throw failure;
      }
    });
  });

  // Event delivery: runs the handler of every listed listener that is still
  // registered for the event, with the event object and its listener id.
  // Each handler gets an object of its own: one that keeps the event keeps
  // its own id, whatever the next listener's is.
  define(window, listenersFunctionName, function (eventData, ids) {
    const registry = window[listenersObjectName];
    const listeners = registry ? registry[eventData.event] : undefined;
    if (!listeners) return;
    for (const id of ids) {
      const entry = listeners[id];
      if (!entry) continue;
      window.__SHELL_INTERNALS__.runCallback(entry.handlerId, Object.assign({}, eventData, { id: id }));
    }
  });
})();
