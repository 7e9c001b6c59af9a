"""The local web site the application talks to in end-to-end runs.

Serves HTTPS on 443 (certificate signed by the run's test CA, valid for every test host) and plain
HTTP on 80, for all test hosts at once. Each test registers the pages it needs (per host or for any
host); everything else is a 404. Every request is recorded (method, scheme, host, path, query,
headers) so that tests can check exactly what the application asked for.

Pages report results by POSTing JSON to /report (the helper script /e2e.js defines `report(value)`);
tests wait for those reports with a deadline.
"""

from __future__ import annotations

import http.server
import json
import socket
import ssl
import struct
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

# Served at /e2e.js on every host: the reporting helper for fixture pages.
REPORT_SCRIPT = """
window.report = function (value) {
  return fetch('/report', {
    method: 'POST',
    headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify(value),
    keepalive: true,
  });
};
"""


# Seconds between the part of a cut answer and the closing of its connection.
CUT_PAUSE = 0.5


@dataclass
class Request:
    method: str
    scheme: str
    host: str  # the Host header without the port
    path: str  # as sent, still percent-encoded, without the query
    query: str  # as sent, without the "?"
    target: str  # the whole request target
    headers: dict[str, str]  # names lower-cased
    body: bytes = b""


@dataclass
class Report:
    host: str
    scheme: str
    origin: str | None
    value: object


@dataclass
class Route:
    body: bytes
    content_type: str
    status: int = 200
    headers: dict[str, str] = field(default_factory=dict)
    delay: float = 0.0  # seconds to wait before answering
    # A load that fails half-way: with `cut_after` set, the answer's headers announce the whole body,
    # only its first `cut_after` bytes are sent, and the connection is closed; 0 closes the
    # connection before any answer at all.
    cut_after: int | None = None


class TestSite:
    __test__ = False  # not a pytest test class

    def __init__(self, certfile: str, keyfile: str, https_port: int = 443, http_port: int = 80,
                 untrusted: tuple[str, str] | None = None):
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(certfile, keyfile)
        self._untrusted_tls = None
        if untrusted:
            self._untrusted_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._untrusted_tls.load_cert_chain(*untrusted)
        self._use_untrusted = False
        self._other_tls = None  # a certificate a test serves instead (serve_certificate)
        self._connections: set[socket.socket] = set()  # open client connections, for take_down()
        self._resetter: _Resetter | None = None
        self._reset_times: list[float] = []
        self._failed_handshakes = 0
        self._hanging = False
        self._lock = threading.Condition()
        self._routes: dict[tuple[str | None, str], Route] = {}
        self._requests: list[Request] = []
        self._reports: list[Report] = []
        self._ports = (https_port, http_port)
        self._servers = self._make_servers()
        self._threads: list[threading.Thread] = []

    def _make_servers(self) -> list[_Server]:
        return [
            _Server(("", self._ports[0]), self, "https", self._tls_context),
            _Server(("", self._ports[1]), self, "http", None),
        ]

    # ---- life -----------------------------------------------------------------------------------
    def start(self) -> None:
        for server in self._servers:
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
            thread.start()
            self._threads.append(thread)

    def stop(self) -> None:
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def take_down(self, reset: bool = False, silent: bool = False) -> None:
        """Close the listening sockets and every open connection: until bring_up(), connections to
        the site are refused, or with `reset` accepted and at once reset, each at a time kept in
        `resets` (the moment a client learns that the site is down), or with `silent` accepted and
        held open without a byte read or sent (a server that never answers), each at a time kept in
        `resets` too; bring_up() closes them."""
        if self._servers:
            self.stop()
            self._servers = []
            with self._lock:
                connections = list(self._connections)
            for connection in connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        if (reset or silent) and self._resetter is None:
            self._resetter = _Resetter(self._ports, self, silent=silent)

    @property
    def resets(self) -> list[float]:
        """time.monotonic() of each connection reset since take_down(reset=True)."""
        with self._lock:
            return list(self._reset_times)

    def _reset_done(self) -> None:
        with self._lock:
            self._reset_times.append(time.monotonic())
            self._lock.notify_all()

    def bring_up(self) -> None:
        """Listen again after take_down()."""
        if self._resetter is not None:
            self._resetter.stop()
            self._resetter = None
            with self._lock:
                self._reset_times.clear()
        if self._servers:
            return
        self._servers = self._make_servers()
        self.start()
        for port in self._ports:
            wait_port(port)

    def hang(self, on: bool = True) -> None:
        """While on, every GET is recorded and then left without an answer (a server that accepted
        the request and says nothing); turning it off closes the waiting connections unanswered."""
        with self._lock:
            self._hanging = on
            self._lock.notify_all()

    def _wait_while_hanging(self) -> bool:
        """Called by a request's thread: True when it was held (and must go unanswered)."""
        with self._lock:
            if not self._hanging:
                return False
            while self._hanging:
                self._lock.wait()
            return True

    def reset(self) -> None:
        """Forget every page, request and report (between tests); listen, and serve the trusted
        certificate."""
        self.hang(False)
        self.bring_up()
        with self._lock:
            self._use_untrusted = False
            self._other_tls = None
            self._failed_handshakes = 0
            self._routes.clear()
            self._requests.clear()
            self._reports.clear()

    # ---- content --------------------------------------------------------------------------------
    def route(self, path: str, body: str | bytes, content_type: str = "text/html; charset=utf-8",
              host: str | None = None, status: int = 200, headers: dict[str, str] | None = None,
              delay: float = 0.0, cut_after: int | None = None) -> None:
        """Serve `body` at `path` (any query) on `host`, or on every host when `host` is None; answer
        after `delay` seconds; with `cut_after`, close the connection after that many bytes of the
        body (0: before any answer)."""
        data = body.encode() if isinstance(body, str) else body
        with self._lock:
            self._routes[(host, path)] = Route(data, content_type, status, dict(headers or {}), delay, cut_after)

    def redirect(self, path: str, location: str, host: str | None = None, status: int = 302) -> None:
        """Answer requests for `path` with a redirect to `location`."""
        self.route(path, "", "text/plain", host=host, status=status, headers={"Location": location})

    def page(self, html: str, path: str = "/", host: str | None = None, headers: dict[str, str] | None = None,
             delay: float = 0.0) -> None:
        self.route(path, html, host=host, headers=headers, delay=delay)

    def serve_untrusted_certificate(self) -> None:
        """From now on HTTPS answers with a certificate for the right names that no trusted CA signed."""
        if self._untrusted_tls is None:
            raise RuntimeError("the site was started without an untrusted certificate")
        with self._lock:
            self._use_untrusted = True

    def serve_certificate(self, certfile: str, keyfile: str) -> None:
        """From now on HTTPS answers with this certificate (for example one for another host)."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certfile, keyfile)
        with self._lock:
            self._other_tls = context

    def _tls_context(self) -> ssl.SSLContext:
        with self._lock:
            if self._other_tls is not None:
                return self._other_tls
            return self._untrusted_tls if self._use_untrusted else self._tls

    @property
    def failed_handshakes(self) -> int:
        with self._lock:
            return self._failed_handshakes

    def _handshake_failed(self) -> None:
        with self._lock:
            self._failed_handshakes += 1
            self._lock.notify_all()

    # ---- what happened --------------------------------------------------------------------------
    def requests(self, path: str | None = None, host: str | None = None) -> list[Request]:
        with self._lock:
            return [r for r in self._requests
                    if (path is None or r.path == path) and (host is None or r.host == host)]

    def reports(self) -> list[Report]:
        with self._lock:
            return list(self._reports)

    def wait_report(self, predicate=None, timeout: float = 20.0, what: str = "a report") -> Report:
        """The first report (in arrival order) that satisfies `predicate`; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for report in self._reports:
                    if predicate is None or predicate(report):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [(r.host, r.value) for r in self._reports]
                    raise AssertionError(f"no {what} from the page within {timeout:g}s; reports seen: {seen!r}")
                self._lock.wait(left)

    def wait_request(self, path: str, host: str | None = None, timeout: float = 20.0) -> Request:
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for r in self._requests:
                    if r.path == path and (host is None or r.host == host):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [(r.host, r.target) for r in self._requests]
                    raise AssertionError(f"no request for {host or '*'}{path} within {timeout:g}s; seen: {seen!r}")
                self._lock.wait(left)

    # ---- called by the server threads -----------------------------------------------------------
    def _record(self, request: Request) -> None:
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()

    def _opened(self, connection: socket.socket) -> None:
        with self._lock:
            self._connections.add(connection)

    def _closed(self, connection: socket.socket) -> None:
        with self._lock:
            self._connections.discard(connection)

    def _add_report(self, report: Report) -> None:
        with self._lock:
            self._reports.append(report)
            self._lock.notify_all()

    def _lookup(self, host: str, path: str) -> Route | None:
        with self._lock:
            return self._routes.get((host, path)) or self._routes.get((None, path))


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, site: TestSite, scheme: str, tls):
        self.site = site
        self.scheme = scheme
        self.tls = tls
        super().__init__(address, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so that a slow or failed
        # handshake never holds up the accepting thread.
        # Each open connection is known to the site, so that take_down() can close it: wrapping
        # takes the plain socket's descriptor over, so the wrapped socket is the one to keep.
        self.site._opened(request)
        try:
            if self.tls is not None:
                plain = request
                try:
                    request.settimeout(30)
                    request = self.tls().wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError):
                    self.site._handshake_failed()
                    return
                finally:
                    self.site._closed(plain)
                self.site._opened(request)
            super().finish_request(request, client_address)
        finally:
            self.site._closed(request)

    def handle_error(self, request, client_address):
        pass  # clients that go away mid-request are normal here (the app is killed between tests)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: _Server

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _common(self) -> tuple[Request, str]:
        target = self.path
        split = urllib.parse.urlsplit(target)
        try:
            host = urllib.parse.urlsplit("//" + (self.headers.get("Host") or "")).hostname or ""
        except ValueError:
            host = ""
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        request = Request(
            method=self.command,
            scheme=self.server.scheme,
            host=host,
            path=split.path,
            query=split.query,
            target=target,
            headers={k.lower(): v for k, v in self.headers.items()},
            body=body,
        )
        self.server.site._record(request)
        return request, split.path

    def _send(self, status: int, body: bytes, content_type: str | None, headers: dict[str, str] | None = None,
              head_only: bool = False) -> None:
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if not head_only:
            self.wfile.write(body)

    def _cors(self) -> dict[str, str]:
        return {
            "Access-Control-Allow-Origin": self.headers.get("Origin") or "*",
            "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
            "Access-Control-Allow-Headers": self.headers.get("Access-Control-Request-Headers") or "*",
            "Vary": "Origin",
        }

    def do_GET(self, head_only: bool = False):  # noqa: N802 - the base class's naming
        request, path = self._common()
        if self.server.site._wait_while_hanging():
            self.close_connection = True
            return
        if path == "/e2e.js":
            self._send(200, REPORT_SCRIPT.encode(), "text/javascript", head_only=head_only)
            return
        route = self.server.site._lookup(request.host, path)
        if route is None:
            self._send(404, b"not found", "text/plain", head_only=head_only)
            return
        if route.delay:
            time.sleep(route.delay)
        if route.cut_after is not None:
            self._send_cut(route)
            return
        self._send(route.status, route.body, route.content_type, route.headers, head_only=head_only)

    def _send_cut(self, route: Route) -> None:
        """Part of an answer, then the connection closed under the client."""
        if route.cut_after > 0:
            self.send_response(route.status)
            self.send_header("Content-Type", route.content_type)
            self.send_header("Content-Length", str(len(route.body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in route.headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(route.body[:route.cut_after])
            self.wfile.flush()
            time.sleep(CUT_PAUSE)  # the part sent reaches the client before the connection fails
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def do_HEAD(self):  # noqa: N802
        self.do_GET(head_only=True)

    def do_OPTIONS(self):  # noqa: N802
        self._common()
        self._send(204, b"", None, self._cors())

    def do_POST(self):  # noqa: N802
        request, path = self._common()
        if path == "/report":
            try:
                value = json.loads(request.body.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError):
                self._send(400, b"report wants JSON", "text/plain", self._cors())
                return
            self.server.site._add_report(Report(request.host, request.scheme, request.headers.get("origin"), value))
            self._send(204, b"", None, self._cors())
            return
        route = self.server.site._lookup(request.host, path)
        if route is None:
            self._send(404, b"not found", "text/plain")
            return
        self._send(route.status, route.body, route.content_type, route.headers)


class _Resetter:
    """Listens where the site did and resets every connection as soon as it is accepted, or with
    `silent` holds it open and says nothing until stopped."""

    def __init__(self, ports: tuple[int, ...], site: TestSite, silent: bool = False):
        self._site = site
        self._silent = silent
        self._held: list[socket.socket] = []
        self._sockets = []
        for port in ports:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("", port))
            listener.listen(64)
            self._sockets.append(listener)
            threading.Thread(target=self._serve, args=(listener,), daemon=True).start()

    def _serve(self, listener: socket.socket) -> None:
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return  # stopped
            if self._silent:
                self._held.append(connection)
                self._site._reset_done()
                continue
            # No lingering: closing sends a reset instead of an orderly end.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            self._site._reset_done()

    def stop(self) -> None:
        for listener in self._sockets:
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()
        for connection in self._held:
            try:
                connection.close()
            except OSError:
                pass


def wait_port(port: int, timeout: float = 5.0) -> None:
    deadline = time.monotonic() + timeout
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
