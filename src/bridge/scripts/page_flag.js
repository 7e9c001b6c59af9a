// Page flag: tells the page it runs inside the desktop shell and creates the
// internals object the later scripts fill in. Runs first, before any page script.
(function () {
  'use strict';
  Object.defineProperty(window, 'isShell', { value: true });
  if (!window.__SHELL_INTERNALS__) {
    // Value-only: the page can neither replace nor delete the internals object.
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } });
  }
})();
