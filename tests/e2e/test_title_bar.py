"""The page's own title bar: the six window commands from the page, drag regions, and every way of
closing the window, checked on the real window through the window manager."""

import pytest

import desktop
import window_tools as wt
from window_tools import PageCommands

NOT_FOUND = "window not found"


def _start(site, launch):
    site.page(wt.TITLE_BAR_PAGE)
    page = PageCommands(site)
    app = launch()
    window = app.window()
    ready = wt.wait_ready(site)
    assert ready.value["shell"] is True, ready.value
    return app, window, page, wt.settle(window)


def _reported_maximized(page, expected: bool, what: str):
    """is_maximized follows the window manager's state notifications, which may trail its placement."""
    desktop.poll(lambda: page.ok("is_maximized") is expected, 5, what=what)


@pytest.mark.deadline(90)
def test_maximise_minimise_restore_and_close_while_minimised(site, launch):
    app, window, page, normal = _start(site, launch)

    # Labels: "main" and the caller's own act; an unknown one is refused; a label must be text.
    assert page.call("minimize", {"label": "other"}) == {"seq": page.seq, "command": "minimize", "ok": False,
                                                          "error": NOT_FOUND}
    assert page.call("toggle_maximize", {"label": "other"})["error"] == NOT_FOUND
    assert page.call("is_maximized", {"label": 7})["error"] == \
        "invalid args `label` for command `is_maximized`: invalid type: a number, expected a string"
    # Only the six commands are granted; the drag-region script's double-click command is not.
    for name in ("plugin:window|internal_toggle_maximize", "plugin:window|maximize"):
        assert page.invoke(name)["error"] == f"Command {name} not allowed by ACL"
    assert wt.placement(window) == normal and not wt.is_maximized_by_wm(window), "a refused call changed the window"

    assert page.ok("is_maximized", {"label": "main"}) is False
    assert page.ok("toggle_maximize", {"label": "main"}) is None
    desktop.poll(lambda: wt.is_maximized_by_wm(window), 5, what="the window manager to maximise the window")
    wt.wait_placement(window, desktop.work_area(), what="the maximised window on the work area")
    _reported_maximized(page, True, "is_maximized to report the maximised window")

    # Minimised after maximised: not maximised, until the window manager restores it.
    assert page.ok("minimize") is None
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the window to be iconic")
    assert page.ok("is_maximized") is False
    desktop.x("xdotool", "windowactivate", str(window), check=False)
    desktop.poll(lambda: not wt.is_iconic(window), 5, what="the window manager to restore the window")
    assert wt.is_maximized_by_wm(window)
    _reported_maximized(page, True, "is_maximized to report the restored, maximised window")

    # Toggling again restores the placement it had before it was maximised.
    assert page.ok("toggle_maximize", {"label": ""}) is None
    wt.wait_placement(window, normal, what="the normal placement")
    _reported_maximized(page, False, "is_maximized to report the normal window")

    # A minimised window counts as not maximised, so toggling maximises it.
    assert page.ok("minimize") is None
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the window to be iconic")
    assert page.ok("toggle_maximize") is None
    desktop.poll(lambda: not wt.is_iconic(window) and wt.is_maximized_by_wm(window), 5,
                 what="the minimised window to be maximised")

    # Closing a minimised window ends the program.
    assert page.ok("minimize") is None
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the window to be iconic")
    page.post("close", {"label": "main"})
    assert app.wait() == 0, app.stderr()


def test_hidden_window_still_answers_and_closes(site, launch):
    app, window, page, normal = _start(site, launch)
    assert page.ok("hide") is None
    desktop.poll(lambda: desktop.geometry(window).map_state == "IsUnMapped", 5, what="the window to be unmapped")
    assert window not in desktop.client_windows(), "a hidden window is still offered by the window manager"
    assert page.ok("is_maximized") is False
    # The page has no command that shows it again; its close still ends the program.
    page.post("close")
    assert app.wait() == 0, app.stderr()


@pytest.mark.deadline(90)
def test_drag_region_moves_the_window_and_the_title_bar_buttons_work(site, launch):
    app, window, page, normal = _start(site, launch)
    x, y, width, height = normal

    # A real drag on the title bar moves the window by the pointer's travel.
    start = wt.client_point(window, wt.TITLE_BAR_EMPTY_SPOT)
    wt.drag(start, (start[0] + 120, start[1] + 80))
    moved = (x + 120, y + 80, width, height)
    wt.wait_placement(window, moved, what="the dragged window")

    # The window does not follow the pointer once the button is up, and the page still gets presses.
    desktop.x("xdotool", "mousemove", str(start[0] + 300), str(start[1] + 300))
    label = wt.client_point(window, wt.TITLE_BAR_LABEL)
    wt.click_at(label)
    site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get("press") == list(wt.TITLE_BAR_LABEL),
                     what="the press on the title bar's label")
    assert wt.settle(window) == moved, "a press outside the drag region moved the window"

    # A double click on the drag region asks for the refused toggle: the size state stays.
    wt.click_at(wt.client_point(window, wt.TITLE_BAR_EMPTY_SPOT), repeat=2)
    refusal = site.wait_report(lambda r: isinstance(r.value, dict) and "unhandled" in r.value,
                               what="the refusal of the double click's command")
    assert refusal.value["unhandled"] == "Command plugin:window|internal_toggle_maximize not allowed by ACL"
    assert wt.settle(window) == moved and not wt.is_maximized_by_wm(window)

    # The title bar's buttons: maximise and restore, minimise, close.
    wt.click_at(wt.client_point(window, wt.TOGGLE_BUTTON))
    desktop.poll(lambda: wt.is_maximized_by_wm(window), 5, what="the maximise button to maximise")
    wt.wait_placement(window, desktop.work_area(), what="the maximised window on the work area")
    wt.click_at(wt.client_point(window, wt.TOGGLE_BUTTON))
    wt.wait_placement(window, moved, what="the restore button to restore the placement")
    wt.click_at(wt.client_point(window, wt.MINIMIZE_BUTTON))
    desktop.poll(lambda: wt.is_iconic(window), 5, what="the minimise button to minimise")
    desktop.x("xdotool", "windowactivate", str(window), check=False)
    desktop.poll(lambda: not wt.is_iconic(window), 5, what="the window manager to restore the window")
    wt.wait_placement(window, moved, what="the restored window")
    wt.click_at(wt.client_point(window, wt.CLOSE_BUTTON))
    assert app.wait() == 0, app.stderr()


@pytest.mark.parametrize("close", [wt.request_close, desktop.close_through_wm],
                         ids=["window manager close request", "Alt+F4"])
def test_closing_through_the_window_manager_ends_with_0(site, launch, close):
    app, window, page, normal = _start(site, launch)
    close(window)
    assert app.wait() == 0, app.stderr()
