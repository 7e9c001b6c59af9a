"""Spell checking in the page's text fields, as WebView2 does by default: a misspelled word typed into a
<textarea> is marked, a correct one is not. The tests run with LANG=C.UTF-8, so the checker uses its
English fallback (./dev installs the hunspell dictionary for it)."""

from __future__ import annotations

import desktop

PAGE = """<!doctype html><title>spelling</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; background: white; }
textarea { position: absolute; left: 40px; top: 40px; width: 600px; height: 120px; font: 32px sans-serif;
           color: black; background: white; border: none; outline: none; resize: none; caret-color: transparent; }</style>
<textarea id="t"></textarea>
<script>
const t = document.getElementById('t');
t.addEventListener('input', () => report({typed: t.value}));
addEventListener('load', () => { t.focus(); report({ready: true}); });
</script>"""

# Inside the text area, in the window's client coordinates.
AREA = (40, 40, 600, 120)


# The window's own colour, shown where the page has not painted yet.
WINDOW_BACKGROUND = (225, 29, 72)


def _marked_pixels(window: int, shot: str) -> int | None:
    """Red pixels in the text area: the checker's underline (the text is black on white). None while
    the area is not painted yet."""
    g = desktop.geometry(window)
    desktop.screenshot(shot)
    data = desktop.region(shot, g.x + AREA[0], g.y + AREA[1], AREA[2], AREA[3])
    pixels = [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]
    if WINDOW_BACKGROUND in pixels:
        return None
    return sum(1 for r, g_, b in pixels if r > 150 and g_ < 110 and b < 110)


def _type(site, window: int, text: str) -> None:
    desktop.x("xdotool", "type", "--delay", "40", text)
    site.wait_report(lambda r: isinstance(r.value, dict) and r.value.get("typed") == text, what=f"{text!r} typed")


def test_a_misspelled_word_is_marked(site, launch, tmp_path):
    site.page(PAGE)
    app = launch()
    window = app.window()
    site.wait_report(lambda r: isinstance(r.value, dict) and "ready" in r.value, what="the page's load")
    desktop.activate(window)
    desktop.click(window, AREA[0] + 20, AREA[1] + 20)

    # Correct words: nothing is marked, however long we look.
    _type(site, window, "hello world ")
    desktop.poll(lambda: _marked_pixels(window, str(tmp_path / "correct.png")) is not None, 10,
                 what="the text area painted")
    desktop.steady(lambda: _marked_pixels(window, str(tmp_path / "correct.png")) == 0, 1.5,
                   what="no mark under correct words")
    # A misspelled word is marked once the word is finished.
    desktop.key("ctrl+a", "BackSpace")
    _type(site, window, "hello wrold ")
    desktop.poll(lambda: (_marked_pixels(window, str(tmp_path / "misspelled.png")) or 0) > 20, 20,
                 what="the misspelled word marked")
    assert app.running()
