"""The web engine's profile lives in the per-user data folder and survives from one run to the next."""

import shutil
import stat
import uuid

import desktop
from application import IDENTIFIER

# Reports what it found in localStorage, then stores this page's token there.
STORAGE_PAGE = """<!doctype html><title>storage</title><script src="/e2e.js"></script>
<script>
addEventListener('load', () => {
  const found = localStorage.getItem('e2e-token');
  localStorage.setItem('e2e-token', %r);
  report({found, stored: localStorage.getItem('e2e-token')});
});
</script>"""


def _run_once(site, launch, user, page: str) -> object:
    """One run: the page's report, then a close through the window manager."""
    site.reset()
    site.page(page)
    app = launch(user)
    window = app.window()
    report = site.wait_report(what="the storage page").value
    desktop.close_through_wm(window)
    assert app.wait() == 0, app.stderr()
    return report


def test_profile_folder_is_created_reused_and_keeps_local_storage(site, launch, user):
    token = uuid.uuid4().hex
    page = STORAGE_PAGE % token
    shutil.rmtree(user.data)  # the folder and its missing parent are both created
    assert not user.profile.exists()

    first = _run_once(site, launch, user, page)
    assert first == {"found": None, "stored": token}
    assert user.profile.is_dir(), f"no profile folder at {user.profile}"
    assert any(user.profile.iterdir()), "the engine keeps nothing in the profile folder"
    assert [p.name for p in user.data.iterdir()] == [IDENTIFIER]

    second = _run_once(site, launch, user, page)
    assert second == {"found": token, "stored": token}

    # Without the profile folder the stored data is gone: it was kept there and nowhere else.
    shutil.rmtree(user.profile)
    third = _run_once(site, launch, user, page)
    assert third == {"found": None, "stored": token}


def _mode(path) -> int:
    return stat.S_IMODE(path.stat().st_mode)


def test_new_profile_and_state_folders_are_private_and_existing_ones_keep_their_mode(site, launch, user):
    """The profile (cookies, stored data) and the remembered placement are the user's alone: the
    folders the program makes for them are mode 0700. Folders that exist keep their mode."""
    shutil.rmtree(user.data)
    state_home = user.home / ".local" / "state"
    assert not (user.home / ".local").exists()
    page = STORAGE_PAGE % uuid.uuid4().hex

    _run_once(site, launch, user, page)
    made = [user.data, user.profile, user.home / ".local", state_home, state_home / IDENTIFIER]
    assert (state_home / IDENTIFIER / ".window-state.json").is_file()
    assert {str(p): oct(_mode(p)) for p in made} == {str(p): oct(0o700) for p in made}

    user.profile.chmod(0o755)
    (state_home / IDENTIFIER).chmod(0o750)
    _run_once(site, launch, user, page)
    assert _mode(user.profile) == 0o755
    assert _mode(state_home / IDENTIFIER) == 0o750
