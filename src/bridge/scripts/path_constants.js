// Path constants of the platform, for the page's path helpers.
'use strict';
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_pathSeparator__, delimiter: __TEMPLATE_pathDelimiter__ },
});
