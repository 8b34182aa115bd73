#!/usr/bin/python3
"""HTTPS server for the Zorvo demo web app.

Run it on its own to try the desktop program by hand:

    demo/serve.py --cert CERT --key KEY --port 8443

or import it: the end-to-end tests start a DemoServer in a thread, set the
content of /e2e.js per scenario and read back every request and every report
that the pages post to /report.
"""

import argparse
import http.server
import json
import pathlib
import ssl
import sys
import threading
import time
import urllib.parse

WEBAPP = pathlib.Path(__file__).resolve().parent / "webapp"

PAGES = {
    "/": "index.html",
    "/login": "login.html",
    "/auth/callback": "callback.html",
}

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".svg": "image/svg+xml",
}

# Reports are small JSON objects; anything larger is a page bug, not data.
MAX_REPORT_BYTES = 1 << 20


class Request:
    """One request as the server saw it."""

    def __init__(self, method, target, headers, body=b""):
        self.method = method
        self.target = target  # path with query, as sent
        self.path = urllib.parse.urlsplit(target).path
        self.query = urllib.parse.urlsplit(target).query
        self.headers = headers  # list of (name, value) in arrival order
        self.body = body
        self.time = time.monotonic()

    def header(self, name, default=None):
        name = name.lower()
        for key, value in self.headers:
            if key.lower() == name:
                return value
        return default

    def cookies(self):
        jar = {}
        for key, value in self.headers:
            if key.lower() != "cookie":
                continue
            for part in value.split(";"):
                if "=" in part:
                    k, v = part.split("=", 1)
                    jar[k.strip()] = v.strip()
        return jar

    def __repr__(self):
        return f"<Request {self.method} {self.target}>"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZorvoDemo/1"

    def log_message(self, format, *args):
        if self.server.owner.verbose:
            super().log_message(format, *args)

    def _record(self, body=b""):
        owner = self.server.owner
        req = Request(self.command, self.path, list(self.headers.items()), body)
        owner._add_request(req)
        return req

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", path=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        # Every scenario changes /e2e.js and pages must reach the server on each
        # start (the cookie test counts on it), so nothing may come from a cache.
        self.send_header("Cache-Control", "no-store")
        for name, value in self.server.owner.extra_headers.get(path, ()):
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        req = self._record()
        owner = self.server.owner
        path = req.path
        time.sleep(owner.delays.get(path, 0))
        if path == "/e2e.js":
            self._send(200, owner.e2e_script.encode(), CONTENT_TYPES[".js"], path)
            return
        if path in owner.routes:
            status, headers, body = owner.routes[path]
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
            return
        if path in PAGES:
            file = WEBAPP / PAGES[path]
        elif path.startswith("/static/"):
            file = (WEBAPP / path[len("/static/"):]).resolve()
            if WEBAPP not in file.parents:
                self._send(404, b"not found\n")
                return
        else:
            self._send(404, b"not found\n")
            return
        try:
            body = file.read_bytes()
        except OSError:
            self._send(404, b"not found\n")
            return
        kind = CONTENT_TYPES.get(file.suffix, "application/octet-stream")
        self._send(200, body, kind, path)

    def do_POST(self):
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_REPORT_BYTES:
            self._record()
            self.close_connection = True
            self._send(413, b"too large\n")
            return
        body = self.rfile.read(length)
        req = self._record(body)
        if req.path != "/report":
            self._send(404, b"not found\n")
            return
        try:
            report = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            self._send(400, b"report is not JSON\n")
            return
        self.server.owner._add_report(report)
        self._send(204)


class _ThreadingServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        # Counted before the TLS handshake, which a client may refuse.
        self.owner.connections += 1
        return super().get_request()

    def handle_error(self, request, client_address):
        # A client dropping the TLS connection mid-handshake (the web view
        # gives up on a socket, a test stops the program) is routine here.
        if self.owner.verbose:
            super().handle_error(request, client_address)


class DemoServer:
    """The demo app's HTTPS server, run in a background thread."""

    def __init__(self, cert, key, host="127.0.0.1", port=8443, verbose=False):
        self.host = host
        self.verbose = verbose
        self.e2e_script = ""
        # path -> [(header, value)] added to that path's responses
        self.extra_headers = {}
        # path -> (status, [(header, value)], body): answers of a test's own
        self.routes = {}
        # path -> seconds that path's responses are held back, as a slow
        # network would (the request is recorded when it arrives)
        self.delays = {}
        # Connections accepted so far, whether or not a request followed.
        self.connections = 0
        self._cond = threading.Condition()
        self._requests = []
        self._reports = []
        self._thread = None
        self._bind(cert, key, port)
        self.port = self._httpd.server_address[1]

    def _bind(self, cert, key, port):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._httpd = _ThreadingServer((self.host, port), _Handler, bind_and_activate=False)
        self._httpd.owner = self
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        try:
            self._httpd.server_bind()
            self._httpd.server_activate()
        except OSError:
            self._httpd.server_close()
            raise

    def restart(self, cert, key):
        """Listen again on the same port, with CERT and KEY from now on."""
        self.stop()
        self._bind(cert, key, self.port)
        self.start()

    @property
    def origin(self):
        return f"https://{self.host}:{self.port}"

    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        name="demo-server", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._thread is not None:
            self._httpd.shutdown()
            self._thread.join()
            self._thread = None
        self._httpd.server_close()

    def reset(self, e2e_script=""):
        """Forget what was seen so far and serve a new /e2e.js."""
        with self._cond:
            self._requests.clear()
            self._reports.clear()
            self.e2e_script = e2e_script
            self.extra_headers = {}
            self.routes = {}
            self.delays = {}
            self.connections = 0

    def _add_request(self, req):
        with self._cond:
            self._requests.append(req)
            self._cond.notify_all()

    def _add_report(self, report):
        if self.verbose:
            print("report:", json.dumps(report), file=sys.stderr, flush=True)
        with self._cond:
            self._reports.append(report)
            self._cond.notify_all()

    @property
    def requests(self):
        with self._cond:
            return list(self._requests)

    @property
    def reports(self):
        with self._cond:
            return list(self._reports)

    def _wait(self, source, match, timeout, start):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                items = source()
                for item in items[start:]:
                    if match(item):
                        return item
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def wait_for_request(self, path, timeout, method="GET", start=0):
        """First request for PATH (and METHOD) from index START on, or None.
        A PATH with a query matches the request's target as sent."""
        return self._wait(lambda: self._requests,
                          lambda r: (r.target if "?" in path else r.path) == path and r.method == method,
                          timeout, start)

    def wait_for_report(self, name, timeout, start=0):
        """First report whose "name" member equals NAME, or None."""
        return self._wait(lambda: self._reports,
                          lambda r: isinstance(r, dict) and r.get("name") == name,
                          timeout, start)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Serve the Zorvo demo web app over HTTPS.")
    parser.add_argument("--cert", required=True, help="PEM certificate")
    parser.add_argument("--key", required=True, help="PEM private key")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8443)
    args = parser.parse_args(argv)
    server = DemoServer(args.cert, args.key, args.host, args.port, verbose=True)
    print(f"Serving the Zorvo demo on {server.origin}/", file=sys.stderr, flush=True)
    try:
        server._httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server._httpd.server_close()


if __name__ == "__main__":
    main()
