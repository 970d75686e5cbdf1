#!/usr/bin/env python3
"""A loopback stand-in for OpenAI's speech-to-text (POST /v1/audio/transcriptions).

Usage: transcription_peer.py PORT API_KEY

Every upload is checked against the documented wire format: the path, the
bearer key, the multipart boundary pattern, the order and exact form of the
parts, the file's name and type, and that the file is a mono 16-bit 16 kHz
WAV whose header sizes agree with its length. What was found is kept for the
test to read; the answer is the next scripted one.

Control routes (for the test only):
  POST /__script   body: a JSON list of answers, served in order, replacing
                   what was left. An answer is {"status": N, "json": {...}},
                   {"status": N, "raw": "text"} or {"stall": true} (read the
                   request, never answer); "delay": seconds holds an answer back. When none is left: 500, empty body.
  GET  /__log      JSON list, one entry per upload: {"file", "language",
                   "samples", "problems": [...]}
  POST /__reset    forgets the log and the script
"""
import json
import re
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API_KEY = ""
lock = threading.Lock()
script = []
log = []

FIELDS = [
    ("model", "whisper-1"),
    ("response_format", "verbose_json"),
    ("timestamp_granularities[]", "word"),
]
BOUNDARY = re.compile(r"^----kavo[0-9a-f]{32}$")


def check_wav(data, problems):
    """The number of samples of a mono 16-bit 16 kHz WAV, with problems noted."""
    if len(data) < 44:
        problems.append("wav shorter than its header")
        return 0
    riff, riff_size, wave, fmt, fmt_size, pcm, channels, rate, byte_rate, align, bits, tag, data_size = \
        struct.unpack("<4sI4s4sIHHIIHH4sI", data[:44])
    expected = {
        "RIFF": (riff, b"RIFF"), "WAVE": (wave, b"WAVE"), "fmt ": (fmt, b"fmt "),
        "fmt size": (fmt_size, 16), "format": (pcm, 1), "channels": (channels, 1),
        "rate": (rate, 16000), "byte rate": (byte_rate, 32000), "block align": (align, 2),
        "bits": (bits, 16), "data tag": (tag, b"data"),
    }
    for name, (got, want) in expected.items():
        if got != want:
            problems.append("wav %s is %r, not %r" % (name, got, want))
    if data_size != len(data) - 44:
        problems.append("wav data size %d but %d bytes follow" % (data_size, len(data) - 44))
    if riff_size != 36 + data_size:
        problems.append("wav RIFF size %d, not 36 + %d" % (riff_size, data_size))
    return data_size // 2


def check_upload(handler, body):
    problems = []
    entry = {"file": None, "language": None, "samples": 0, "problems": problems}
    if handler.path != "/v1/audio/transcriptions":
        problems.append("path " + handler.path)
    if handler.headers.get("Authorization") != "Bearer " + API_KEY:
        problems.append("authorization header %r" % handler.headers.get("Authorization"))
    content_type = handler.headers.get("Content-Type", "")
    prefix = "multipart/form-data; boundary="
    if not content_type.startswith(prefix):
        problems.append("content type " + content_type)
        return entry
    boundary = content_type[len(prefix):]
    if not BOUNDARY.match(boundary):
        problems.append("boundary " + boundary)
    delimiter = b"--" + boundary.encode()
    rest = body
    parts = []
    while True:
        if not rest.startswith(delimiter):
            problems.append("part does not start with the boundary")
            break
        rest = rest[len(delimiter):]
        if rest == b"--\r\n":
            break
        if not rest.startswith(b"\r\n"):
            problems.append("boundary not followed by CRLF")
            break
        rest = rest[2:]
        head_end = rest.find(b"\r\n\r\n")
        if head_end < 0:
            problems.append("part without an empty line")
            break
        head = rest[:head_end].decode("utf-8", "replace").split("\r\n")
        rest = rest[head_end + 4:]
        end = rest.find(b"\r\n" + delimiter)
        if end < 0:
            problems.append("part not closed by the boundary")
            break
        parts.append((head, rest[:end]))
        rest = rest[end + 2:]

    expected_heads = ['Content-Disposition: form-data; name="%s"' % name for name, _ in FIELDS]
    expected_heads.append('Content-Disposition: form-data; name="language"')
    for i, (name, value) in enumerate(FIELDS + [("language", None)]):
        if i >= len(parts):
            problems.append("missing part " + name)
            continue
        head, content = parts[i]
        if head != [expected_heads[i]]:
            problems.append("part %d head %r" % (i, head))
        if value is not None and content.decode() != value:
            problems.append("part %s is %r" % (name, content))
        if name == "language":
            entry["language"] = content.decode()
    if len(parts) != 5:
        problems.append("%d parts, not 5" % len(parts))
    else:
        head, content = parts[4]
        match = re.fullmatch(r'Content-Disposition: form-data; name="file"; filename="(captions-\d+\.wav)"',
                             head[0]) if head else None
        if not match or head[1:] != ["Content-Type: audio/wav"]:
            problems.append("file part head %r" % head)
        else:
            entry["file"] = match.group(1)
        entry["samples"] = check_wav(content, problems)
    return entry


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = b""
        while len(data) < length:
            chunk = self.rfile.read(length - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def answer(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/__log":
            with lock:
                self.answer(200, json.dumps(log).encode())
        else:
            self.answer(404, b"")

    def do_POST(self):
        body = self.read_body()
        global script, log
        if self.path == "/__script":
            with lock:
                script = json.loads(body)
            self.answer(200, b"{}")
            return
        if self.path == "/__reset":
            with lock:
                script = []
                log = []
            self.answer(200, b"{}")
            return
        entry = check_upload(self, body)
        with lock:
            log.append(entry)
            step = script.pop(0) if script else {"status": 500, "raw": ""}
        if step.get("stall"):
            # Hold the connection until the client gives up on it.
            for _ in range(600):
                time.sleep(0.1)
            return
        time.sleep(step.get("delay", 0))
        if "json" in step:
            self.answer(step["status"], json.dumps(step["json"]).encode())
        else:
            self.answer(step["status"], step.get("raw", "").encode(), "text/plain")


def main():
    global API_KEY
    port = int(sys.argv[1])
    API_KEY = sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
