"""Resize edges of the frameless window: the user resizes it from its left, right and bottom edges,
its lower corners and a thin band along the top; presses in that band never reach the page; the
maximised window fills the work area and offers no band."""

import pytest

import desktop
import window_tools as wt
from window_tools import PageCommands

BAND = 4  # the bands' thickness in logical pixels (scale 1 here)


def _presses(site) -> list[list[int]]:
    return [r.value["press"] for r in site.reports() if isinstance(r.value, dict) and "press" in r.value]


def _wait_press(site, point: tuple[int, int]):
    site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get("press") == list(point),
                     what=f"the page's press at {point}")


@pytest.mark.deadline(90)
def test_each_edge_resizes_and_the_top_band_keeps_presses_from_the_page(site, launch):
    site.page(wt.TITLE_BAR_PAGE)
    page = PageCommands(site)
    app = launch()
    window = app.window()
    wt.wait_ready(site)
    x, y, width, height = wt.settle(window)

    def edge_drag(client_point, dx, dy, expected, what):
        start = wt.client_point(window, client_point)
        wt.drag(start, (start[0] + dx, start[1] + dy))
        wt.wait_placement(window, expected, what=what)
        return expected

    # Each point lies in the middle of its band, away from the corners.
    x, y, width, height = edge_drag((-BAND // 2 - 1, height // 2), 60, 0, (x, y, width + 60, height),
                                    "the right edge's resize")
    x, y, width, height = edge_drag((width // 2, -BAND // 2 - 1), 0, 50, (x, y, width, height + 50),
                                    "the bottom edge's resize")
    x, y, width, height = edge_drag((1, height // 2), -40, 0, (x - 40, y, width + 40, height),
                                    "the left edge's resize")
    x, y, width, height = edge_drag((width // 2, 1), 0, -30, (x, y - 30, width, height + 30),
                                    "the top band's resize")
    x, y, width, height = edge_drag((-2, -2), 30, 20, (x, y, width + 30, height + 20),
                                    "the bottom-right corner's resize")
    x, y, width, height = edge_drag((1, -2), -25, 15, (x - 25, y, width + 25, height + 15),
                                    "the bottom-left corner's resize")

    # The page saw none of those presses; it does see one just below the top band.
    below_band = (150, BAND + 6)
    wt.click_at(wt.client_point(window, below_band))
    _wait_press(site, below_band)
    assert _presses(site) == [list(below_band)], "a press on a resize band reached the page"

    # Maximised: the window covers the work area and the page gets the presses at its very edges.
    assert page.ok("toggle_maximize") is None
    wt.wait_placement(window, desktop.work_area(), what="the maximised window on the work area")
    # is_maximized follows the window manager's notification, which also removes the bands.
    desktop.poll(lambda: page.ok("is_maximized") is True, 5, what="the maximised state's notification")
    for point in [(500, 1), (1, 500)]:
        wt.click_at(wt.client_point(window, point))
        _wait_press(site, point)
    assert wt.is_maximized_by_wm(window) and wt.placement(window) == desktop.work_area()

    # Restored, the bands are back.
    assert page.ok("toggle_maximize") is None
    wt.wait_placement(window, (x, y, width, height), what="the restored placement")
    start = wt.client_point(window, (width // 2, 1))
    wt.drag(start, (start[0], start[1] - 20))
    wt.wait_placement(window, (x, y - 20, width, height + 20), what="the top band's resize after restoring")

    wt.request_close(window)
    assert app.wait() == 0, app.stderr()
