"""The page the application shows when the product cannot be reached: shown in place of the failed
load, its own title bar, trying again by itself until the product loads (leaving nothing in the
history), the not-secure face for refused certificates, and no way in for a remote page."""

from __future__ import annotations

import os
import subprocess
import time
from pathlib import Path

import pytest

import desktop
import window_tools as wt
from application import START_URL

CRIMSON = (225, 29, 72)  # the page's title bar
PLAIN = (246, 247, 249)  # the page's background
TINTED = (253, 241, 243)  # the not-secure face's background
BAR_SPOT = (300, 18)  # on the page's title bar, away from its buttons
BLANK_SPOT = (40, 300)  # beside the page's centred column
BUTTONS = {"minimize": -115, "maximize": -69, "close": -23}  # centres, from the right edge
BAR_Y = 18


@pytest.fixture
def screen():
    opened = desktop.Screen()
    yield opened
    opened.close()


def look(screen: desktop.Screen, window: int) -> tuple[tuple[int, int, int], tuple[int, int, int]]:
    """The colours of the title bar and of the page's background, as the screen shows them."""
    g = desktop.geometry(window)
    return screen.pixel(g.x + BAR_SPOT[0], g.y + BAR_SPOT[1]), screen.pixel(g.x + BLANK_SPOT[0], g.y + BLANK_SPOT[1])


def wait_page(screen: desktop.Screen, window: int, background, timeout: float):
    desktop.poll(lambda: look(screen, window) == (CRIMSON, background), timeout, interval=0.02,
                 what=f"the built-in page with background {background}")


def press_try_again(screen: desktop.Screen, window: int) -> None:
    """Click "Try again": the first crimson below the title bar in a column that passes beside the
    icon (96 pixels wide, centred) and through the button (wider than the icon)."""
    g = desktop.geometry(window)
    column = g.width // 2 + 60
    for y in range(60, g.height):
        if screen.pixel(g.x + column, g.y + y) == CRIMSON:
            desktop.click(window, column, y + 8)
            return
    raise AssertionError("no \"Try again\" button on the page")


def press(window: int, name: str) -> None:
    desktop.click(window, desktop.geometry(window).width + BUTTONS[name], BAR_Y)


def reporting_page(extra: str = "") -> str:
    """A product page that reports where it is and how long the history is, each time it is shown."""
    return ("""<!doctype html><script src="/e2e.js"></script>
      <script>addEventListener('pageshow', () => report({path: location.pathname, length: history.length}));</script>"""
            + extra)


def certificate_for(host: str, tmp_path: Path) -> tuple[str, str]:
    """A certificate the run's test CA signed for `host` only."""
    tls = Path(os.environ["MARLO_E2E_TLS_DIR"])
    key, csr, crt, ext = (str(tmp_path / f"other.{e}") for e in ("key", "csr", "crt", "ext"))
    Path(ext).write_text(f"subjectAltName=DNS:{host}\n")
    subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", f"/CN={host}"], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", str(tls / "ca.crt"), "-CAkey", str(tls / "ca.key"),
                    "-CAcreateserial", "-CAserial", str(tmp_path / "ca.srl"), "-days", "1", "-extfile", ext,
                    "-out", crt], check=True, capture_output=True)
    return crt, key


@pytest.mark.deadline(90)
def test_site_down_at_start_shows_the_page_and_its_title_bar_moves_minimises_maximises_and_closes(
        site, launch, screen):
    site.take_down()
    app = launch()
    window = app.window()
    wait_page(screen, window, PLAIN, 10)

    before = wt.settle(window)
    start = wt.client_point(window, BAR_SPOT)
    wt.drag(start, (start[0] + 120, start[1] + 70))
    desktop.poll(lambda: wt.placement(window)[:2] == (before[0] + 120, before[1] + 70), 5,
                 what="the window to follow the drag on the page's title bar")

    press(window, "minimize")
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the window to be minimised")
    desktop.activate(window)
    desktop.poll(lambda: not wt.is_iconic(window), 5, what="the window to come back")

    press(window, "maximize")
    desktop.poll(lambda: wt.is_maximized_by_wm(window), 5, what="the window to be maximised")
    wt.settle(window)
    press(window, "maximize")
    desktop.poll(lambda: not wt.is_maximized_by_wm(window), 5, what="the window to be restored")
    wt.settle(window)

    press(window, "close")
    assert app.wait(10) == 0
    assert site.requests() == []


@pytest.mark.deadline(90)
@pytest.mark.parametrize("down", ["refusing", "resetting"])
def test_the_product_loads_by_itself_once_the_site_is_up_and_the_page_leaves_no_history(
        site, launch, screen, down):
    site.take_down(reset=down == "resetting")
    app = launch()
    window = app.window()
    wait_page(screen, window, PLAIN, 10)
    site.page(reporting_page())
    site.bring_up()
    # Tries come 2 s, 4 s, 8 s... after each failure; the page was seen within 10 s of the window,
    # before a third try, so the next one is at most 8 s away (and the load takes a moment more).
    report = site.wait_report(timeout=8 + 4, what="the product page, loaded by a try of the built-in page")
    assert report.value == {"path": "/", "length": 1}


@pytest.mark.deadline(90)
def test_a_later_navigation_that_fails_shows_the_page_and_back_skips_it(site, launch, screen, tmp_path):
    # The whole page is a link to /next: a click on it is the user's navigation.
    site.page(reporting_page("""<a href="/next" style="position:fixed;inset:0;display:block"></a>"""))
    # /next goes back once, after it has reported.
    site.page(reporting_page("""<script>
      addEventListener('pageshow', () => { if (!sessionStorage.back) { sessionStorage.back = '1';
        setTimeout(() => history.back(), 300); } });</script>"""), path="/next")
    app = launch()
    window = app.window()
    assert site.wait_report(what="the product page").value == {"path": "/", "length": 1}
    site.take_down()
    desktop.click(window, 640, 400)
    wait_page(screen, window, PLAIN, 5)
    site.bring_up()
    reports = lambda: [r.value for r in site.reports()]  # noqa: E731
    desktop.poll(lambda: len(reports()) >= 3, 15, what="/next, then the product page again after Back")
    assert reports() == [{"path": "/", "length": 1}, {"path": "/next", "length": 2}, {"path": "/", "length": 2}]


@pytest.mark.deadline(60)
@pytest.mark.parametrize("certificate", ["another CA", "another host"])
def test_a_refused_certificate_shows_the_not_secure_page_and_no_request_is_answered(
        site, launch, screen, tmp_path, certificate):
    site.page(reporting_page())
    if certificate == "another CA":
        site.serve_untrusted_certificate()
    else:
        site.serve_certificate(*certificate_for("other.example", tmp_path))
    app = launch()
    window = app.window()
    wait_page(screen, window, TINTED, 10)
    # The page's own tries meet the same certificate: never a request, never a way past it.
    desktop.poll(lambda: site.failed_handshakes >= 2, 10, what="the page to try again")
    assert site.requests() == [] and site.reports() == []
    assert look(screen, window) == (CRIMSON, TINTED)


@pytest.mark.deadline(60)
def test_a_503_shows_the_page_instead_of_the_answer(site, launch, screen, tmp_path):
    site.route("/", reporting_page(), status=503)
    app = launch()
    window = app.window()
    wait_page(screen, window, PLAIN, 10)
    site.wait_request("/", timeout=1)
    desktop.poll(lambda: len(site.requests("/")) >= 2, 10, what="the page to try again")
    assert site.reports() == [], "the 503 answer's own page ran"


@pytest.mark.deadline(60)
@pytest.mark.parametrize("way", ["navigation", "redirect"])
def test_a_remote_page_cannot_reach_the_built_in_page_or_its_grants(site, launch, screen, tmp_path, way):
    target = "https://shell.invalid/offline"
    site.page("""<script>location.replace('https://evil.example/evil');</script>""")
    site.redirect("/to-shell", target, host="evil.example")
    go = target if way == "navigation" else "/to-shell"
    site.page("""<!doctype html><script src="/e2e.js"></script><script>
      async function minimize() {
        try { await window.__SHELL_INTERNALS__.invoke('plugin:window|minimize'); return 'done'; }
        catch (e) { return String(e); }
      }
      addEventListener('load', async () => {
        if (!sessionStorage.went) { sessionStorage.went = '1'; location.href = %r; }
        setTimeout(async () => report({href: location.href, minimize: await minimize()}), 2000);
      });</script>""" % go, path="/evil", host="evil.example")
    app = launch()
    window = app.window()
    report = site.wait_report(what="the remote page, still there after it tried")
    assert report.value == {"href": "https://evil.example/evil",
                            "minimize": "Command plugin:window|minimize not allowed by ACL"}
    assert not wt.is_iconic(window)


def tries(site) -> list[float]:
    """When each try of the page reached the resetting site: the engine tries a reset request once
    more at once, so resets less than a second apart are one try."""
    out: list[float] = []
    for at in site.resets:
        if not out or at - out[-1] > 1:
            out.append(at)
    return out


@pytest.mark.deadline(90)
def test_tries_come_after_two_then_four_seconds_and_the_users_own_try_starts_again_at_two(site, launch, screen):
    site.take_down(reset=True)
    app = launch()
    window = app.window()
    desktop.poll(lambda: len(tries(site)) >= 3, 20, what="three tries")
    first, second, third = tries(site)[:3]
    assert 2 <= second - first < 4 and 4 <= third - second < 8, tries(site)
    # The user's own try goes at once, and the wait starts again at 2 s. The third try fails at
    # once (the site resets it); a second later its page is up, and waits.
    time.sleep(max(0.0, third + 1 - time.monotonic()))
    press_try_again(screen, window)
    desktop.poll(lambda: len(tries(site)) >= 5, 12, what="the user's try and the next one")
    manual, after = tries(site)[3:5]
    assert manual - third < 4, f"the user's try did not go at once: {tries(site)}"
    assert 2 <= after - manual < 4, tries(site)


@pytest.mark.deadline(60)
def test_the_network_coming_back_makes_the_page_try_at_once(site, launch):
    # The private network has no default route, which GIO's network monitor takes as no network;
    # adding one is the network coming back.
    assert "default" not in subprocess.run(["ip", "route"], capture_output=True, text=True, check=True).stdout
    site.take_down(reset=True)
    app = launch()
    app.window()
    desktop.poll(lambda: len(tries(site)) >= 3, 20, what="three tries")
    third = tries(site)[2]  # the next one is 8 s away
    time.sleep(max(0.0, third + 1 - time.monotonic()))
    subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
    try:
        back = time.monotonic()
        desktop.poll(lambda: len(tries(site)) >= 4, 6, what="a try when the network came back")
        assert tries(site)[3] - back < 2, tries(site)
    finally:
        subprocess.run(["ip", "route", "del", "default", "dev", "lo"], check=True)
