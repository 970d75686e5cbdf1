#!/usr/bin/env python3
"""The YouTube Data API's live-chat calls as documented, for one test run.

Usage: youtube_fake.py PORT KEY

  GET /youtube/v3/videos?part=liveStreamingDetails&id=ID
  GET /youtube/v3/liveChat/messages?liveChatId=C&part=snippet,authorDetails[&pageToken=T]
      Both need the header X-Goog-Api-Key: KEY, and their query items in
      exactly this order; anything else is answered 400 and noted.
  GET /__record   JSON: every API request as {path, query: [[name, value]...],
                  key, target} plus the problems found.

The video id picks the scenario (see VIDEOS and PAGES below).
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

KEY = sys.argv[2]
lock = threading.Lock()
requests = []
problems = []
lookups = {}   # video id -> lookups so far
pages = {}     # live chat id -> page requests so far


def item(name, text):
    out = {"kind": "youtube#liveChatMessage", "snippet": {"type": "textMessageEvent", "displayMessage": text}}
    if name is not None:
        out["authorDetails"] = {"displayName": name, "channelId": "UC" + name}
    return out


# video id -> the live chat id, given from the n-th lookup on (1-based).
VIDEOS = {"vid-main": ("chat-main", 2), "vid-slow": ("chat-slow", 1)}

# live chat id -> the answers to its page requests in order:
# (expected pageToken or None, status, body, seconds to wait first).
PAGES = {
    "chat-main": [
        (None, 200, {"nextPageToken": "p2", "pollingIntervalMillis": 1500,
                     "items": [item("Ann", "first"), {"snippet": {"displayMessage": "no author"}},
                               item("Bob", ""), item("Cy", "<i>second</i> & more")]}, 0),
        ("p2", 403, {"error": {"code": 403, "message": "rateLimitExceeded"}}, 0),
        ("p2", 200, {"nextPageToken": "p3", "pollingIntervalMillis": 5000, "items": [item("Di", "third")]}, 0),
        ("p3", 200, {"items": [item("Ed", "fourth")]}, 0),
        (None, 200, {"nextPageToken": "p5", "pollingIntervalMillis": 1500, "items": []}, 0),
    ],
    "chat-slow": [(None, 200, {"nextPageToken": "s2", "pollingIntervalMillis": 2000,
                               "items": [item("Late", "never shown")]}, 1.5)],
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, obj):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def problem(self, text):
        with lock:
            problems.append(text)
        self.answer(400, {"error": {"code": 400, "message": text}})

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/__record":
            with lock:
                self.answer(200, {"requests": requests, "problems": problems})
            return
        query = parse_qsl(url.query, keep_blank_values=True)
        key = self.headers.get("X-Goog-Api-Key")
        with lock:
            requests.append({"path": url.path, "query": query, "key": key, "target": self.path})
        if key != KEY:
            return self.problem("wrong or missing X-Goog-Api-Key")
        if any(name == "key" for name, _ in query) or KEY in self.path:
            return self.problem("the key is in the URL")
        names = [name for name, _ in query]
        values = dict(query)
        if url.path == "/youtube/v3/videos":
            if names != ["part", "id"] or values["part"] != "liveStreamingDetails":
                return self.problem("video lookup query: %r" % (query,))
            video = values["id"]
            with lock:
                lookups[video] = lookups.get(video, 0) + 1
                n = lookups[video]
            chat, from_lookup = VIDEOS.get(video, (None, 0))
            details = {"actualStartTime": "2026-01-01T00:00:00Z"}
            if chat and n >= from_lookup:
                details["activeLiveChatId"] = chat
            return self.answer(200, {"kind": "youtube#videoListResponse",
                                     "items": [{"id": video, "liveStreamingDetails": details}]})
        if url.path == "/youtube/v3/liveChat/messages":
            if names not in (["liveChatId", "part"], ["liveChatId", "part", "pageToken"]) \
                    or values["part"] != "snippet,authorDetails":
                return self.problem("messages query: %r" % (query,))
            chat = values["liveChatId"]
            with lock:
                n = pages.get(chat, 0)
                pages[chat] = n + 1
            script = PAGES.get(chat, [])
            if n >= len(script):
                return self.answer(200, {"pollingIntervalMillis": 60000, "items": []})
            token, status, body, wait = script[n]
            if values.get("pageToken") != token:
                return self.problem("page %d: pageToken %r, expected %r" % (n + 1, values.get("pageToken"), token))
            if wait:
                time.sleep(wait)
            return self.answer(status, body)
        self.answer(404, {"error": {"code": 404, "message": "not found"}})


server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
server.daemon_threads = True
server.serve_forever()
