"""The private network the suite runs in: every test host answers the application over verified TLS.

Later tests rely on pages from each of these hosts calling into the application."""

import ssl
import urllib.request

HOSTS = ["www.talvorenix.com", "talvorenix.com", "app.talvorenix.com", "evil.example"]

FRAMES_PAGE = """<!doctype html><title>frames</title>
%s
<script src="/e2e.js"></script>""" % "\n".join(f'<iframe src="https://{h}/frame"></iframe>' for h in HOSTS[1:])

FRAME = """<!doctype html><script src="/e2e.js"></script>
<script>report({origin: location.origin, secure: isSecureContext});</script>"""


def test_every_test_host_serves_the_application_over_verified_tls(site, launch):
    site.page(FRAMES_PAGE, host=HOSTS[0])
    site.page(FRAME, path="/frame")
    app = launch()
    app.window()
    for host in HOSTS[1:]:
        report = site.wait_report(lambda r, h=host: r.host == h, what=f"the frame from {host}")
        assert report.value == {"origin": f"https://{host}", "secure": True}
        assert report.scheme == "https"


def test_site_answers_http_and_verified_https_for_every_host(site):
    site.page("hello", path="/plain")
    verified = ssl.create_default_context()  # the system bundle, which now holds the test CA
    for host in HOSTS:
        for scheme in ("http", "https"):
            with urllib.request.urlopen(f"{scheme}://{host}/plain?x=1", timeout=10, context=verified) as answer:
                assert answer.read() == b"hello"
    assert [(r.scheme, r.host, r.target) for r in site.requests(path="/plain")] == \
        [(scheme, host, "/plain?x=1") for host in HOSTS for scheme in ("http", "https")]
