// Metadata: the labels of the window and the web view this page lives in.
(function () {
  'use strict';
  Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __TEMPLATE_windowLabel__ },
      currentWebview: { label: __TEMPLATE_webviewLabel__ },
    },
  });
})();
