"""Start-up: what the application asks of the network, and how a run ends."""

import pytest

from application import START_URL, USER_AGENT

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
