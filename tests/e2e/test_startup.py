"""Start-up: what the application asks of the network, and how a run ends."""

import time

import pytest

import desktop
from application import START_URL, USER_AGENT

FAILED_SETUP = "Failed to setup app: "

LOADED_PAGE = """<!doctype html><title>start</title><script src="/e2e.js"></script>
<script>addEventListener('load', () => report({href: location.href, ua: navigator.userAgent}));</script>"""


def test_loads_the_start_address_with_the_product_user_agent(site, launch):
    site.page(LOADED_PAGE, host="www.talvorenix.com")
    app = launch()
    report = site.wait_report(timeout=30, what="the start page's load")
    assert report.value == {"href": START_URL, "ua": USER_AGENT}
    first = site.requests()[0]
    assert (first.method, first.scheme, first.host, first.target) == ("GET", "https", "www.talvorenix.com",
                                                                      "/?app=influencer")
    assert first.headers["user-agent"] == USER_AGENT
    assert not [r for r in site.requests() if "index.html" in r.target]
    app.window()


def test_closing_through_the_window_manager_ends_with_exit_code_0(site, launch):
    site.page(LOADED_PAGE)
    app = launch()
    window = app.window()
    site.wait_report(what="the start page's load")
    desktop.close_through_wm(window)
    assert app.wait() == 0, app.stderr()
    desktop.poll(lambda: desktop.windows_of(app.pid) == [], 5, what="the window to be gone")


def _file_instead_of_data_folder(user):
    user.data.rmdir()
    user.data.write_text("a file where the data folder should be\n")


def _file_instead_of_profile_folder(user):
    user.profile.write_text("a file where the profile folder should be\n")


@pytest.mark.parametrize("break_folders", [_file_instead_of_data_folder, _file_instead_of_profile_folder],
                         ids=["data folder is a file", "profile folder is a file"])
def test_failed_start_up_ends_with_101_and_says_why(site, launch, user, break_folders):
    site.page(LOADED_PAGE)
    break_folders(user)
    app = launch()
    code = app.wait(15)
    output = app.stderr()
    assert code == 101, output
    lines = [line for line in output.splitlines() if line.startswith(FAILED_SETUP)]
    assert len(lines) == 1, output
    assert len(lines[0]) > len(FAILED_SETUP), "the message does not say what failed"
    assert site.reports() == [], "the page ran although start-up failed"


def test_an_untrusted_certificate_is_refused(site, launch):
    site.page(LOADED_PAGE)
    site.serve_untrusted_certificate()
    app = launch()
    app.window()
    desktop.poll(lambda: site.failed_handshakes > 0, 20, what="the application to try the site")
    time.sleep(1.0)  # room for retries, which must fail too
    assert site.requests() == [], "a request went through a connection with an unverified certificate"
    assert site.reports() == []
