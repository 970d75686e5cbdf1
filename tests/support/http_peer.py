#!/usr/bin/env python3
"""A small HTTP/1.1 peer for the tests: what a stock web server can't play.

Usage: http_peer.py PORT [PORT...]   (every port serves the same routes)

  /echo              answers JSON with the request's method, path, headers
                     (as a list of [name, value] in arrival order) and body
  /hang              reads the request and never answers
  /hang-after-head   sends the status line, headers and part of the body, then
                     nothing more
  /cut               promises a longer body than it sends, then closes
  /dup               sends the header X-Dup twice ("first", then "second")
  /redirect?to=URL   302 to URL (&status=N for another redirect status)
  /slow?ms=N         answers like /echo after N milliseconds
  /record            remembers the request's headers and answers "recorded"
  /recorded          answers JSON: the headers of every /record request so far
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

recorded = []
recorded_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, body, content_type="application/json", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        body = self.body()
        if url.path == "/echo":
            reply = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            self.answer(200, json.dumps(reply).encode())
        elif url.path == "/slow":
            time.sleep(int(query["ms"][0]) / 1000)
            self.answer(200, json.dumps({"method": self.command, "path": self.path}).encode())
        elif url.path == "/hang":
            while True:
                time.sleep(1)
        elif url.path == "/hang-after-head":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.wfile.flush()
            while True:
                time.sleep(1)
        elif url.path == "/cut":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"y" * 1000)
            self.wfile.flush()
            self.close_connection = True
        elif url.path == "/dup":
            self.answer(200, b"{}", extra=[("X-Dup", "first"), ("X-Dup", "second"), ("X-Mixed-Case", "Kept")])
        elif url.path == "/redirect":
            status = int(query.get("status", ["302"])[0])
            self.answer(status, b"", "text/plain", extra=[("Location", query["to"][0])])
        elif url.path == "/record":
            with recorded_lock:
                recorded.append({k.lower(): v for k, v in self.headers.items()})
            self.answer(200, b"recorded", "text/plain")
        elif url.path == "/recorded":
            with recorded_lock:
                self.answer(200, json.dumps(recorded).encode())
        else:
            self.answer(404, b'{"error":"no such route"}')

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = route

    def __getattr__(self, name):
        # Any other method (a custom verb) takes the same routes.
        if name.startswith("do_"):
            return self.route
        raise AttributeError(name)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    servers = [Server(("127.0.0.1", int(port)), Handler) for port in sys.argv[1:]]
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
