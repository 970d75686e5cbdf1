#!/usr/bin/env python3
"""A browser that comes back slowly: takes the authorize page's redirect and
sends the request to the loopback listener in pieces, then writes the
listener's whole answer to a file.

Usage: split_redirect.py AUTHORIZE_URL ANSWER_FILE
"""
import socket
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open(sys.argv[1])
        return 1
    except urllib.error.HTTPError as answer:
        location = answer.headers["Location"]
    target = urllib.parse.urlsplit(location)
    request = ("GET %s?%s HTTP/1.1\r\nHost: %s\r\n\r\n" % (target.path, target.query, target.netloc)).encode()
    with socket.create_connection((target.hostname, target.port)) as connection:
        for piece in (request[:7], request[7:30], request[30:]):
            connection.sendall(piece)
            time.sleep(0.3)
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            answer += chunk
    with open(sys.argv[2], "wb") as out:
        out.write(answer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
