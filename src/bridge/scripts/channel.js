// Channel: an ordered stream of values from native code to one page callback.
// The source is an expression whose value is the class; the global API script
// takes it in as its `core.Channel`.
//
// Native code numbers the items of a channel from 0 and may deliver them in
// any order (a large item is fetched while later small ones arrive inline), so
// items reach `onmessage` strictly by index: one ahead of its turn waits here.
// The end item carries the final index; the callback is unregistered once
// every item before it has been delivered.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;

  class Channel {
    #onmessage = function () {};
    #next = 0;
    #waiting = new Map();
    #end = null;

    constructor(onmessage) {
      if (typeof onmessage === 'function') this.#onmessage = onmessage;
      this.id = internals.transformCallback((item) => this.#receive(item));
    }

    #receive(item) {
      if (item === null || typeof item !== 'object') return;
      const index = item.index;
      if ('end' in item) {
        this.#end = index;
      } else if (index === this.#next) {
        this.#deliver(item.message);
        while (this.#waiting.has(this.#next)) {
          const message = this.#waiting.get(this.#next);
          this.#waiting.delete(this.#next);
          this.#deliver(message);
        }
      } else if (index > this.#next) {
        this.#waiting.set(index, item.message);
      }
      if (this.#end !== null && this.#next >= this.#end) internals.unregisterCallback(this.id);
    }

    #deliver(message) {
      this.#next += 1;
      this.#onmessage(message);
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    __SHELL_TO_IPC_KEY__() {
      return '__CHANNEL__:' + this.id;
    }

    toJSON() {
      return this.__SHELL_TO_IPC_KEY__();
    }
  }

  return Channel;
})()
