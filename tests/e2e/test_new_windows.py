"""Requests for new windows (window.open, links with a blank target) open nothing anywhere."""

import time

import desktop

# Left half: a link with a blank target; right half: a button that calls window.open. Each reports
# the page's address a moment after the user's click. The pages they point at report when loaded.
OPENER_PAGE = """<!doctype html><title>opener</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; height: 100%; }
#link, #open { position: fixed; top: 0; bottom: 0; width: 50%; display: block; }
#link { left: 0; background: #8cf; } #open { right: 0; border: 0; background: #fc8; }</style>
<a id="link" href="/blank-target" target="_blank">link</a>
<button id="open">open</button>
<script>
const later = (step, extra) => setTimeout(() => report({step, href: location.href, ...extra}), 1500);
document.getElementById('link').addEventListener('click', () => later('link', {}));
document.getElementById('open').addEventListener('click', () => {
  const opened = window.open('/open-target');
  later('open', {returned: opened !== null});
});
addEventListener('load', () => report({step: 'ready', href: location.href}));
</script>"""

TARGET_PAGE = """<!doctype html><title>target</title><script src="/e2e.js"></script>
<script>addEventListener('load', () => report({step: 'target loaded', href: location.href}));</script>"""


def test_window_open_and_blank_links_open_nothing_and_keep_the_page(site, launch):
    site.page(OPENER_PAGE)
    site.page(TARGET_PAGE, path="/blank-target")
    site.page(TARGET_PAGE, path="/open-target")
    app = launch()
    window = app.window()
    start = site.wait_report(lambda r: r.value["step"] == "ready", what="the opener page").value["href"]
    g = desktop.geometry(window)

    desktop.click(window, g.width // 4, g.height // 2)
    link = site.wait_report(lambda r: r.value["step"] == "link", what="the page after the link's click").value
    desktop.click(window, 3 * g.width // 4, g.height // 2)
    opened = site.wait_report(lambda r: r.value["step"] == "open", what="the page after window.open").value

    assert link["href"] == start
    assert opened == {"step": "open", "href": start, "returned": False}
    time.sleep(0.5)  # a window being opened would have asked for its page by now
    assert site.requests(path="/blank-target") == []
    assert site.requests(path="/open-target") == []
    assert [r.value for r in site.reports() if r.value["step"] == "target loaded"] == []
    assert desktop.client_windows() == [window], "a window other than the application's one appeared"
    assert [r.path for r in site.requests() if r.path not in ("/", "/e2e.js", "/report", "/favicon.ico")] == []
