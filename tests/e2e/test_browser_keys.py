"""The browser keys the window gives a page, as WebView2 does on Windows: F5 and Ctrl+R reload,
Ctrl+Shift+R reloads bypassing the cache, Ctrl+P opens the print dialog, Ctrl+F the find bar, Alt+Left /
Alt+Right and the mouse's side buttons go back and forward; a key whose keydown the page cancels stays
the page's."""

from __future__ import annotations

import pytest

import desktop

# How long something that does not happen is watched for: a reload the keys start shows within a
# few hundred milliseconds here.
QUIET = 2.0

# Counts its loads in the tab's session storage, reports each time it is shown, every key it sees, its selection
# and its clicks. With ?cancel in the address it cancels every keydown.
PAGE = """<!doctype html><title>keys</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; height: 100%; font: 20px sans-serif; }</style>
<p id="text">first needle, second needle, third needle.</p>
<script>
const cancel = location.search.includes('cancel');
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
addEventListener('keydown', (e) => {
  if (cancel) e.preventDefault();
  if (e.key === 'g') location.href = '/second';
  if (!['Control', 'Shift', 'Alt'].includes(e.key)) report({key: e.key, cancelled: e.defaultPrevented});
});
addEventListener('mousedown', (e) => { if (e.button === 0) report({clicked: true}); });
document.addEventListener('selectionchange', () => {
  const s = getSelection();
  if (s.rangeCount && !s.isCollapsed) {
    const r = s.getRangeAt(0);
    report({selection: s.toString(), start: r.startOffset});
  }
});
// pageshow, not load: going back may bring the page out of the engine's page cache without a load.
addEventListener('pageshow', () => report({ready: location.pathname + location.search, loads}));
</script>"""


def _wait(site, key: str, value=None, what: str | None = None, timeout: float = 20) -> dict:
    def match(r):
        return isinstance(r.value, dict) and key in r.value and (value is None or r.value[key] == value)
    return site.wait_report(match, timeout, what=what or f"the page's {key!r} report").value


def _loads(site) -> list[dict]:
    return [r.value for r in site.reports() if isinstance(r.value, dict) and "ready" in r.value]


def _after(site, count: int, predicate, what: str) -> dict:
    """The first report after the first `count` ones that `predicate` accepts."""
    def find():
        return next((r.value for r in site.reports()[count:] if isinstance(r.value, dict) and predicate(r.value)),
                    None)
    return desktop.poll(find, 20, what=what)


def _start(site, launch):
    site.page(PAGE)
    site.page(PAGE, path="/second")
    app = launch()
    window = app.window()
    _wait(site, "ready", what="the page's load")
    _focus(site, window)
    return app, window


def _focus(site, window: int) -> None:
    """Click the page, so the keys that follow go to it."""
    count = len(site.reports())
    desktop.activate(window)
    g = desktop.geometry(window)
    desktop.click(window, g.width // 2, g.height * 3 // 4)
    _after(site, count, lambda v: "clicked" in v, "the page's click")


@pytest.mark.parametrize("keys, bypass", [(("F5",), False), (("ctrl+r",), False), (("ctrl+shift+r",), True)])
def test_reload_keys(site, launch, keys, bypass):
    app, window = _start(site, launch)
    before = len(site.requests("/"))
    desktop.key(*keys)
    _wait(site, "loads", 2, what=f"the reload by {keys}")
    fetched = site.requests("/")[before:]
    assert fetched, "the reload fetched no page"
    # WebKit asks for a fresh copy with "no-cache" when it bypasses its cache, and revalidates
    # ("max-age=0") on a plain reload.
    cache_control = fetched[-1].headers.get("cache-control", "")
    assert ("no-cache" in cache_control) == bypass, fetched[-1].headers
    assert app.running()


def test_a_cancelled_key_stays_the_pages(site, launch):
    app, window = _start(site, launch)
    # The page itself moves to its cancelling variant (the start address is the product's).
    site.page(PAGE.replace("const cancel = location.search.includes('cancel');", "const cancel = true;"))
    desktop.key("F5")  # not cancelled yet: reloads into the cancelling page
    _wait(site, "loads", 2, what="the reload into the cancelling page")
    _focus(site, window)
    for key, seen in (("F5", "F5"), ("ctrl+r", "r"), ("ctrl+shift+r", "R"), ("ctrl+p", "p"), ("ctrl+f", "f"),
                      ("alt+Left", "ArrowLeft")):
        count = len(site.reports())
        desktop.key(key)
        report = _after(site, count, lambda v: v.get("key") == seen, f"the page's {key}")
        assert report["cancelled"] is True
    # Every key reached the page, and none reloaded it, navigated, printed or opened the find bar
    # (which would have taken the next key).
    desktop.steady(lambda: len(_loads(site)) == 2, QUIET, what="no reload")
    count = len(site.reports())
    desktop.key("x")
    _after(site, count, lambda v: v.get("key") == "x", "a plain key after the cancelled ones")
    assert desktop.windows_of(app.pid) == [window]


def test_back_and_forward(site, launch):
    app, window = _start(site, launch)
    desktop.key("g")  # the page follows a link to /second
    _wait(site, "ready", "/second", what="the second page")

    def seen(path: str, count: int, what: str):
        desktop.poll(lambda: sum(1 for r in _loads(site) if r["ready"].startswith(path)) >= count, 20, what=what)

    _focus(site, window)
    desktop.key("alt+Left")
    seen("/?app", 2, "Alt+Left back to the first page")
    desktop.key("alt+Right")
    seen("/second", 2, "Alt+Right forward to the second page")
    g = desktop.geometry(window)
    desktop.click(window, g.width // 2, g.height * 3 // 4, button=8)
    seen("/?app", 3, "the back button")
    desktop.click(window, g.width // 2, g.height * 3 // 4, button=9)
    seen("/second", 3, "the forward button")
    assert app.running()


def test_print_key_opens_the_print_dialog(site, launch):
    app, window = _start(site, launch)
    desktop.key("ctrl+p")
    dialog = desktop.poll(lambda: next((w for w in desktop.windows_of(app.pid) if w != window), None), 20,
                          what="the print dialog")
    assert "Print" in (desktop.title_of(dialog) or "")
    desktop.activate(dialog)
    desktop.key("Escape")
    desktop.poll(lambda: dialog not in desktop.windows_of(app.pid), 20, what="the print dialog to close")
    assert app.running()


def test_find_bar(site, launch):
    app, window = _start(site, launch)
    count = len(site.reports())
    desktop.key("ctrl+f")
    desktop.x("xdotool", "type", "--delay", "50", "needle")
    first = _after(site, count, lambda v: v.get("selection") == "needle", "the first match selected")
    count = len(site.reports())
    desktop.key("Return")
    second = _after(site, count, lambda v: v.get("selection") == "needle", "the next match")
    assert second["start"] > first["start"]
    count = len(site.reports())
    desktop.key("shift+Return")
    back = _after(site, count, lambda v: v.get("selection") == "needle", "the previous match")
    assert back["start"] == first["start"]
    # What was typed into the bar never reached the page.
    assert not [r for r in site.reports() if isinstance(r.value, dict) and r.value.get("key") in ("n", "e", "d")]
    # Escape closes the bar and gives the keys back to the page.
    desktop.key("Escape")
    count = len(site.reports())
    desktop.key("q")
    _after(site, count, lambda v: v.get("key") == "q", "a key for the page after the bar closed")
    assert app.running()
