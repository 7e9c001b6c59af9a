// Drag regions: a primary press on an element marked data-shell-drag-region
// moves the window (one press) or asks for maximise/restore (double press).
'use strict';
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') return true;
  return CLICKABLE_ROLES.has(element.getAttribute('role'));
}

// Walks the composed path from the pressed element outward; the nearest
// statement decides. A clickable element without the attribute blocks.
function isDragRegion(event) {
  const path = event.composedPath();
  const target = path[0];
  for (const entry of path) {
    if (!(entry instanceof HTMLElement)) continue;
    const value = entry.getAttribute('data-shell-drag-region');
    if (value === null) {
      if (isClickable(entry)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return entry === target;
  }
  return false;
}

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  window.__SHELL_INTERNALS__.invoke(
    event.detail === 1 ? 'plugin:window|start_dragging' : 'plugin:window|internal_toggle_maximize');
});
