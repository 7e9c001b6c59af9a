"""Permission requests, answered as WebView2 answers them by default: the product's page asks, the user
sees a dialog naming the origin and what it wants, "Allow" grants and "Block" refuses, both are
remembered in the profile across a restart, closing the dialog refuses this time only, and a frame of
another origin is refused without a dialog.

Location is the kind asked for here: it needs no device. Once allowed, the engine looks for a location
provider, finds none in the test world and answers "position unavailable" (code 2) or, at the page's
time limit, "timeout" (code 3); refused, the page gets "permission denied" (code 1)."""

from __future__ import annotations

import json

import pytest

import desktop

DENIED = 1
GRANTED = "granted"  # any answer but "permission denied"
# How long a dialog that must not come is watched for; it shows within a second here.
QUIET = 3.0

LOCATE = """<script src="/e2e.js"></script><script>
addEventListener('load', () => navigator.permissions.query({name: 'geolocation'}).then(
  (s) => report({where: WHERE, state: s.state}), (e) => report({where: WHERE, state: String(e)})));
addEventListener('load', () => navigator.geolocation.getCurrentPosition(
  () => report({where: WHERE, geo: 'position'}),
  (e) => report({where: WHERE, geo: e.code}), {timeout: 5000}));
</script>"""

PAGE = "<!doctype html><title>asks</title>" + LOCATE.replace("WHERE", "'top'")
FRAMED = ("<!doctype html><title>frames</title><script src=\"/e2e.js\"></script>"
          "<iframe src=\"https://evil.example/frame\"></iframe>"
          "<script>addEventListener('load', () => report({framed: true}));</script>")
FRAME = "<!doctype html>" + LOCATE.replace("WHERE", "'frame'")


def _other_windows(app, window: int) -> list[int]:
    return [w for w in desktop.windows_of(app.pid) if w != window]


def _dialog(app, window: int) -> int:
    return desktop.poll(lambda: next(iter(_other_windows(app, window)), None), 20, what="the permission dialog")


def _geo(site, count: int, what: str) -> dict:
    """The page's next location answer, with a denial as DENIED and anything else as GRANTED."""
    def find():
        return next((r.value for r in site.reports()[count:] if isinstance(r.value, dict) and "geo" in r.value), None)
    answer = dict(desktop.poll(find, 30, what=what))
    answer["geo"] = DENIED if answer["geo"] == DENIED else GRANTED
    return answer


def _answers_file(user):
    files = list(user.data.rglob("permissions.json"))
    return files[0] if files else None


@pytest.mark.deadline(90)
@pytest.mark.parametrize("answer", ["allow", "block"])
def test_the_answer_is_asked_for_and_remembered(site, launch, user, answer):
    site.page(PAGE)
    app = launch()
    window = app.window()
    dialog = _dialog(app, window)
    assert desktop.title_of(dialog) == "Permission request"
    assert not [r for r in site.reports() if isinstance(r.value, dict) and "geo" in r.value], \
        "the page had its answer before the user gave one"
    desktop.activate(dialog)
    desktop.key("alt+a" if answer == "allow" else "alt+b")
    expected = GRANTED if answer == "allow" else DENIED
    assert _geo(site, 0, "the page's answer")["geo"] == expected

    saved = _answers_file(user)
    assert saved is not None, "no answers file in the profile"
    assert json.loads(saved.read_text()) == {
        "version": 1,
        "answers": [{"origin": "https://www.talvorenix.com", "kind": "geolocation", "allow": answer == "allow"}]}
    desktop.close_through_wm(window)
    assert app.wait() == 0

    # The next run asks nobody and gets the same answer.
    count = len(site.reports())
    app = launch(user)
    window = app.window()
    assert _geo(site, count, "the page's answer after the restart")["geo"] == expected
    state = desktop.poll(lambda: next((r.value["state"] for r in site.reports()[count:]
                                       if isinstance(r.value, dict) and "state" in r.value), None), 20,
                         what="the page's permission query")
    assert state == ("granted" if answer == "allow" else "denied")
    desktop.steady(lambda: _other_windows(app, window) == [], QUIET, what="no dialog after the restart")


@pytest.mark.deadline(90)
def test_closing_the_dialog_blocks_this_time_only(site, launch, user):
    site.page(PAGE)
    app = launch()
    window = app.window()
    dialog = _dialog(app, window)
    desktop.close_through_wm(dialog)
    assert _geo(site, 0, "the page's answer")["geo"] == DENIED
    assert _answers_file(user) is None or json.loads(_answers_file(user).read_text())["answers"] == []
    desktop.close_through_wm(window)
    assert app.wait() == 0
    app = launch(user)
    window = app.window()
    _dialog(app, window)  # asked again


def test_a_frame_of_another_origin_is_refused_without_asking(site, launch, user):
    site.page(FRAMED)
    site.page(FRAME, path="/frame", host="evil.example")
    app = launch()
    window = app.window()
    report = _geo(site, 0, "the frame's answer")
    assert report == {"where": "frame", "geo": DENIED}
    states = desktop.poll(lambda: [r.value for r in site.reports() if isinstance(r.value, dict) and "state" in r.value],
                          20, what="the frame's permission query")
    assert states == [{"where": "frame", "state": "denied"}]
    desktop.steady(lambda: _other_windows(app, window) == [], QUIET, what="no dialog")


def test_a_broken_answers_file_is_ignored(site, launch, user):
    profile = user.profile
    profile.mkdir(parents=True, exist_ok=True)
    (profile / "permissions.json").write_text('{"version": 1, "answers": [{"origin": "https://www.talvorenix.com", '
                                              '"kind": "geolocation", "allow": "yes"}')
    site.page(PAGE)
    app = launch()
    window = app.window()
    dialog = _dialog(app, window)  # nothing remembered: asked
    desktop.activate(dialog)
    desktop.key("alt+a")
    assert _geo(site, 0, "the page's answer")["geo"] == GRANTED
    assert json.loads((profile / "permissions.json").read_text())["answers"] == [
        {"origin": "https://www.talvorenix.com", "kind": "geolocation", "allow": True}]
