"""When the web engine or the network fails: a killed page process comes back by itself where the
user was, a second failure soon after shows the program's page with "Reload", a page that stops
answering is offered the same page, and a product host that accepts and never answers ends in the
unreachable page with its tries. The window stays movable, resizable and closable throughout."""

from __future__ import annotations

import os
import signal
import time

import pytest

import desktop
import window_tools as wt
from test_offline_page import BAR_SPOT, CRIMSON, PLAIN, look, wait_page

LOAD_TIMEOUT = 15  # the program's time-out for a load that has not committed
UNRESPONSIVE_AFTER = 10  # how long a page may stop answering before the program's page is offered

# The start address goes on to /feed: a recovery must bring the user back to /feed.
START_PAGE = """<!doctype html><script>location.replace('/feed');</script>"""
# The product page: it reports where it is and the bridge's answer to is_maximized.
PRODUCT_PAGE = """<!doctype html><script src="/e2e.js"></script><script>
  addEventListener('load', async () => {
    let maximized;
    try { maximized = await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized'); }
    catch (e) { maximized = String(e); }
    report({path: location.pathname, maximized});
  });</script>"""
# The same, then its main thread blocks for good.
HANGING_PAGE = PRODUCT_PAGE + """<script>
  addEventListener('load', () => setTimeout(() => { for (;;) {} }, 500));</script>"""


@pytest.fixture
def screen():
    opened = desktop.Screen()
    yield opened
    opened.close()


def web_processes(app) -> list[int]:
    """The web content processes of the run (the engine starts them as the program's children)."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == app.pid and name.startswith("WebKitWebProces"):
            out.append(int(entry))
    return out


def kill_page(app) -> float:
    """kill -9 of every web content process of the run; returns when."""
    victims = desktop.poll(lambda: web_processes(app), 5, what="a web content process")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    return time.monotonic()


def press_reload(screen: desktop.Screen, window: int) -> None:
    """Click "Reload": the lowest crimson in the page's middle column (the icon above it is crimson
    too, the lines around it are grey)."""
    g = desktop.geometry(window)
    column = g.width // 2
    for y in range(g.height - 1, 60, -1):
        if screen.pixel(g.x + column, g.y + y) == CRIMSON:
            desktop.click(window, column, y - 8)
            return
    raise AssertionError("no \"Reload\" button on the page")


def product_reports(site) -> list[dict]:
    return [r.value for r in site.reports() if isinstance(r.value, dict) and "maximized" in r.value]


def wait_product(site, count: int, timeout: float, what: str) -> dict:
    desktop.poll(lambda: len(product_reports(site)) >= count, timeout, what=what)
    report = product_reports(site)[count - 1]
    assert report == {"path": "/feed", "maximized": False}, report
    return report


def move_and_resize(window: int) -> None:
    """Moves the window by the page's title bar and widens it by its right edge."""
    x, y, width, height = wt.settle(window)
    start = wt.client_point(window, BAR_SPOT)
    wt.drag(start, (start[0] + 80, start[1] + 40))
    wt.wait_placement(window, (x + 80, y + 40, width, height), what="the window to follow the title bar")
    edge = wt.client_point(window, (-3, height // 2))
    wt.drag(edge, (edge[0] + 50, edge[1]))
    wt.wait_placement(window, (x + 80, y + 40, width + 50, height), what="the right edge's resize")


@pytest.mark.deadline(120)
def test_a_killed_page_comes_back_where_it_was_and_a_second_kill_shows_the_page_whose_reload_recovers(
        site, launch, screen):
    site.page(START_PAGE)
    site.page(PRODUCT_PAGE, path="/feed")
    app = launch()
    window = app.window()
    wait_product(site, 1, 20, "the product page")
    starts = len(site.requests("/"))

    kill_page(app)
    wait_product(site, 2, 5, "the product page back within 5 s of the kill")
    assert len(site.requests("/")) == starts, "the recovery went to the start address, not where the user was"

    kill_page(app)
    wait_page(screen, window, PLAIN, 10)
    # No loop: the page waits for the user.
    feeds = len(site.requests("/feed"))
    desktop.steady(lambda: len(site.requests("/feed")) == feeds and look(screen, window) == (CRIMSON, PLAIN), 3,
                   what="the program's page, without a load of its own")
    move_and_resize(window)

    press_reload(screen, window)
    wait_product(site, 3, 10, "the product page after Reload")
    assert len(site.requests("/")) == starts

    desktop.close_through_wm(window)
    assert app.wait(10) == 0
    lines = [line for line in app.stderr().splitlines() if line.startswith("page: The page's process crashed.")]
    assert len(lines) == 2, app.stderr()


@pytest.mark.deadline(120)
def test_a_page_that_stops_answering_is_offered_the_page_and_reload_recovers(site, launch, screen):
    site.page(START_PAGE)
    site.page(HANGING_PAGE, path="/feed")
    app = launch()
    window = app.window()
    wait_product(site, 1, 20, "the product page")
    loaded = time.monotonic()  # the page blocks half a second after its load
    site.page(PRODUCT_PAGE, path="/feed")  # the next load does not hang

    # Meanwhile the window's own edges and the window manager's minimise keep working.
    move_edge_from = wt.settle(window)
    edge = wt.client_point(window, (-3, move_edge_from[3] // 2))
    wt.drag(edge, (edge[0] + 40, edge[1]))
    x, y, width, height = move_edge_from
    wt.wait_placement(window, (x, y, width + 40, height), what="the right edge's resize while the page hangs")
    desktop.x("xdotool", "windowminimize", str(window))
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the window to be minimised")
    desktop.activate(window)
    desktop.poll(lambda: not wt.is_iconic(window), 5, what="the window to come back")

    wait_page(screen, window, PLAIN, UNRESPONSIVE_AFTER + 20)
    assert time.monotonic() - loaded >= UNRESPONSIVE_AFTER, "the page was given up before its time"
    assert len(product_reports(site)) == 1
    assert "page: The page stopped responding." in app.stderr()

    press_reload(screen, window)
    wait_product(site, 2, 10, "the product page after Reload")
    desktop.close_through_wm(window)
    assert app.wait(10) == 0


@pytest.mark.deadline(150)
@pytest.mark.parametrize("silent", ["after the request", "in the TLS handshake"])
def test_a_host_that_never_answers_ends_in_the_page_its_tries_and_the_product_once_it_answers(
        site, launch, screen, silent):
    if silent == "after the request":
        site.hang()
        tries = lambda: len(site.requests("/"))  # noqa: E731
    else:
        site.take_down(silent=True)
        tries = lambda: len(site.resets)  # noqa: E731
    app = launch()
    window = app.window()
    desktop.poll(tries, 20, interval=0.02, what="the product load reaching the host")
    first = time.monotonic()
    wait_page(screen, window, PLAIN, LOAD_TIMEOUT + 2 + 5)
    waited = time.monotonic() - first
    # Here the page comes about 15.5 s after the request on a quiet machine; a busy one (load 11 on
    # 2 cores) was seen to take 17.4 s to paint it: the bound leaves room for that.
    assert waited <= LOAD_TIMEOUT + 5, f"the page came {waited:.1f} s after the load reached the host"
    if silent == "after the request":
        assert waited >= LOAD_TIMEOUT - 1, f"the load was given up after {waited:.1f} s"
        assert ("page: no answer from https://www.talvorenix.com/?app=influencer within 15 s" in app.stderr())

    # The page tries again by itself, 2 s after it came, and that try waits too.
    shown, count = time.monotonic(), tries()
    desktop.poll(lambda: tries() > count, 6, what="the page's own try")
    assert time.monotonic() - shown < 4

    site.page(START_PAGE)
    site.page(PRODUCT_PAGE, path="/feed")
    # The waiting try's connection closes; a try after it finds the product.
    if silent == "after the request":
        site.hang(False)
    else:
        site.bring_up()
    wait_product(site, 1, LOAD_TIMEOUT + 10, "the product once the host answers")
    desktop.close_through_wm(window)
    assert app.wait(10) == 0
