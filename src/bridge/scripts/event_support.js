// Event support: removes a page listener from the listener registry at once,
// without waiting for the native side.
'use strict';
const listenersObjectName = __TEMPLATE_listenersObjectName__;

function unregisterListener(event, eventId) {
  const registry = window[listenersObjectName];
  const listeners = registry ? registry[event] : undefined;
  const entry = listeners ? listeners[eventId] : undefined;
  if (!entry) return;
  delete listeners[eventId];
  window.__SHELL_INTERNALS__.unregisterCallback(entry.handlerId);
}

const eventInternals = {};
Object.defineProperty(eventInternals, 'unregisterListener', { value: unregisterListener });
Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', { value: eventInternals });
