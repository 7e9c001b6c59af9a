"""Downloads, as WebView2 makes them by default: saved into the user's download folder under the name
the page gives, never over an existing file ("name (1).ext" the second time), with a notice in the
window while it runs and when it ends."""

from __future__ import annotations

import desktop

BACKGROUND = (200, 220, 240)
CONTENT = bytes(range(256)) * 64

PAGE = """<!doctype html><title>downloads</title><script src="/e2e.js"></script>
<style>html, body { margin: 0; height: 100%; background: rgb(200, 220, 240); }</style>
<a id="d" href="/files/post.bin" download="generated-post.png"></a>
<a id="cut" href="/files/cut.bin" download="broken.png"></a>
<script>
addEventListener('keydown', (e) => {
  if (e.key === 'd') document.getElementById('d').click();
  if (e.key === 'c') document.getElementById('cut').click();
});
addEventListener('mousedown', () => report({clicked: true}));
addEventListener('load', () => report({ready: true}));
</script>"""


def _notice_pixels(window: int, shot: str) -> int:
    """Pixels of the bottom band of the window that are not the page's background."""
    g = desktop.geometry(window)
    band = 90
    desktop.screenshot(shot)
    data = desktop.region(shot, g.x, g.y + g.height - band, g.width, band)
    return sum(1 for i in range(0, len(data), 3) if tuple(data[i:i + 3]) != BACKGROUND)


def _start(site, launch):
    site.page(PAGE)
    site.route("/files/post.bin", CONTENT, content_type="application/octet-stream")
    app = launch()
    window = app.window()
    site.wait_report(lambda r: isinstance(r.value, dict) and "ready" in r.value, what="the page's load")
    desktop.activate(window)
    g = desktop.geometry(window)
    desktop.click(window, g.width // 2, g.height // 3)
    site.wait_report(lambda r: isinstance(r.value, dict) and "clicked" in r.value, what="the page's click")
    return app, window


def test_a_download_is_saved_under_its_name_with_a_notice(site, launch, user, tmp_path):
    app, window = _start(site, launch)
    folder = user.home / "Downloads"
    # The page fills the window, with no notice yet, once it has painted.
    desktop.poll(lambda: _notice_pixels(window, str(tmp_path / "before.png")) == 0, 10, what="the page painted")

    desktop.key("d")
    first = folder / "generated-post.png"
    desktop.poll(lambda: first.is_file() and first.read_bytes() == CONTENT, 20, what="the first download saved")
    desktop.poll(lambda: _notice_pixels(window, str(tmp_path / "notice.png")) > 500, 20, what="the notice shown")

    # The second time the first file stays and the new one is numbered.
    desktop.key("d")
    second = folder / "generated-post (1).png"
    desktop.poll(lambda: second.is_file() and second.read_bytes() == CONTENT, 20, what="the second download saved")
    assert first.read_bytes() == CONTENT
    assert sorted(p.name for p in folder.iterdir()) == ["generated-post (1).png", "generated-post.png"]
    assert app.running()


def test_a_download_goes_to_the_xdg_download_folder(site, launch, user):
    folder = user.home / "Fetched"
    (user.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
    app, window = _start(site, launch)
    desktop.key("d")
    saved = folder / "generated-post.png"
    desktop.poll(lambda: saved.is_file() and saved.read_bytes() == CONTENT, 20, what="the download in XDG_DOWNLOAD_DIR")
    assert not (user.home / "Downloads").exists()
    assert app.running()


def test_a_broken_download_shows_a_notice_and_leaves_no_complete_file(site, launch, user, tmp_path):
    app, window = _start(site, launch)
    site.route("/files/cut.bin", CONTENT, content_type="application/octet-stream", cut_after=1000)
    desktop.key("c")
    desktop.poll(lambda: _notice_pixels(window, str(tmp_path / "notice.png")) > 500, 20, what="the notice shown")
    folder = user.home / "Downloads"
    desktop.steady(lambda: not (folder / "broken.png").exists() or (folder / "broken.png").stat().st_size < len(CONTENT),
                   2, what="no complete file")
    assert app.running()
