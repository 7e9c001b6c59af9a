"""The main window as the window manager and the screen see it."""

import pytest

import desktop
from application import TITLE

WIDTH, HEIGHT = 1280, 820
MIN_WIDTH, MIN_HEIGHT = 900, 600
CRIMSON = (0xE1, 0x1D, 0x48)

LOADED_PAGE = """<!doctype html><title>page</title><script src="/e2e.js"></script>
<script>addEventListener('load', () => report('loaded'));</script>"""

# A page that paints nothing but one blue square in its top-left corner.
TRANSPARENT_PAGE = """<!doctype html><title>transparent</title><script src="/e2e.js"></script>
<style>html, body { background: transparent; margin: 0; }
#mark { position: fixed; left: 0; top: 0; width: 100px; height: 100px; background: rgb(0, 0, 255); }</style>
<div id="mark"></div>
<script>addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => report('painted'))));
</script>"""


def _centred(area_start: int, area_size: int, size: int) -> int:
    return area_start + int((area_size - size) / 2)  # the halving rounds toward zero


def test_window_is_borderless_sized_and_centred_in_the_work_area(site, launch):
    site.page(LOADED_PAGE)
    app = launch()
    window = app.window()
    site.wait_report(what="the page's load")

    assert desktop.title_of(window) == TITLE
    assert desktop.cardinals(window, "_NET_FRAME_EXTENTS") == [0, 0, 0, 0]
    motif = desktop.cardinals(window, "_MOTIF_WM_HINTS")
    assert motif is not None and motif[0] & 2, f"no decoration hint: {motif}"
    assert motif[2] == 0, f"decorations requested: {motif}"

    area_x, area_y, area_w, area_h = desktop.work_area()
    expected = (_centred(area_x, area_w, WIDTH), _centred(area_y, area_h, HEIGHT), WIDTH, HEIGHT)

    def placed():
        g = desktop.geometry(window)
        return (g.x, g.y, g.width, g.height)

    # The window manager may still be settling the window; give it a moment before comparing.
    try:
        desktop.poll(lambda: placed() == expected, 3, what="the expected placement")
    except AssertionError:
        pass
    assert placed() == expected, f"work area {(area_x, area_y, area_w, area_h)}"


def test_window_is_shown_focused_and_in_no_special_state(site, launch):
    site.page(LOADED_PAGE)
    app = launch()
    window = app.window()
    site.wait_report(what="the page's load")
    assert desktop.geometry(window).map_state == "IsViewable"
    desktop.poll(lambda: desktop.active_window() == window, 5, what="the window to have the focus")
    state = desktop.atoms(window, "_NET_WM_STATE") or []
    unexpected = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
                  "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW",
                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_MODAL"}
    assert not unexpected & set(state), state
    assert desktop.windows_of(app.pid) == [window], "the application shows more than one window"


def test_window_cannot_be_made_smaller_than_the_minimum(site, launch):
    site.page(LOADED_PAGE)
    app = launch()
    window = app.window()
    assert desktop.min_size(window) == (MIN_WIDTH, MIN_HEIGHT)

    # It is resizable...
    desktop.resize(window, 1000, 700)
    desktop.poll(lambda: (g := desktop.geometry(window)) and (g.width, g.height) == (1000, 700), 5,
                 what="the window to become 1000x700")
    # ...but stops at the minimum.
    desktop.resize(window, 500, 300)
    desktop.poll(lambda: (g := desktop.geometry(window)) and (g.width, g.height) != (1000, 700), 5,
                 what="the window to shrink")
    geometry = desktop.geometry(window)
    assert (geometry.width, geometry.height) == (MIN_WIDTH, MIN_HEIGHT)


def test_crimson_shows_where_the_page_is_transparent(site, launch, tmp_path):
    site.page(TRANSPARENT_PAGE)
    app = launch()
    window = app.window()
    site.wait_report(what="the page's paint")
    shot = str(tmp_path / "screen.png")

    def painted():
        desktop.screenshot(shot)
        g = desktop.geometry(window)
        points = {
            "page's square": desktop.pixel(shot, g.x + 50, g.y + 50),
            "right of it": desktop.pixel(shot, g.x + 150, g.y + 50),
            "centre": desktop.pixel(shot, g.x + g.width // 2, g.y + g.height // 2),
            "bottom right": desktop.pixel(shot, g.x + g.width - 2, g.y + g.height - 2),
        }
        return points if points["page's square"] == (0, 0, 255) else None

    points = desktop.poll(painted, 10, interval=0.2, what="the page's blue square on the screen")
    assert points == {"page's square": (0, 0, 255), "right of it": CRIMSON, "centre": CRIMSON,
                      "bottom right": CRIMSON}


def test_crimson_fills_the_window_while_the_page_is_still_loading(site, launch, tmp_path):
    site.page(LOADED_PAGE, delay=8)
    app = launch()
    window = app.window()
    site.wait_request("/")
    shot = str(tmp_path / "screen.png")

    def samples():
        desktop.screenshot(shot)
        g = desktop.geometry(window)
        return [desktop.pixel(shot, g.x + dx * (g.width - 1) // 4, g.y + dy * (g.height - 1) // 4)
                for dx in range(5) for dy in range(5)]

    # The first frames may still be on their way; what settles before the page answers is crimson.
    desktop.poll(lambda: set(samples()) == {CRIMSON}, 5, interval=0.2, what="crimson across the whole window")
    assert site.reports() == [], "the page answered early: the test saw the page, not the window"


def test_window_icon_is_32_by_32(site, launch):
    site.page(LOADED_PAGE)
    app = launch()
    window = app.window()
    icons = desktop.icons(window)
    assert [(w, h) for w, h, _ in icons] == [(32, 32)]
    pixels = icons[0][2]
    assert any(p >> 24 for p in pixels), "the icon is fully transparent"
    assert len(set(pixels)) > 1, "the icon is a single flat colour"
