// WebKitGTK: Alt+Left and Alt+Right go back and forward in the history, as
// WebView2's browser keys do, unless the page cancels the keydown. The engine
// takes an uncancelled Alt+arrow for a scroll and never hands it back to the
// window, so the window's key handler cannot see it; this script, in a script
// world of its own (the page can neither reach nor replace it), looks at the
// event once its dispatch is over and moves in the history when nobody
// cancelled it.
(function () {
  'use strict';
  const back = history.back.bind(history);
  const forward = history.forward.bind(history);
  const later = setTimeout.bind(window);
  addEventListener('keydown', (event) => {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
    const go = event.key === 'ArrowLeft' ? back : event.key === 'ArrowRight' ? forward : null;
    if (go === null) return;
    // After every listener of the page has run: defaultPrevented is final.
    later(() => { if (!event.defaultPrevented) go(); }, 0);
  }, true);
})();
