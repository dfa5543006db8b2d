#!/usr/bin/env python3
"""A forward proxy for the proxy tests: tunnels (CONNECT) only, for one user
who must authenticate with Digest (MD5, qop "auth"); Python's standard library
only.

    digest_proxy.py PORTFILE LOGFILE USER PASSWORD

Listens on 127.0.0.1 at a port of the system's choice and writes that port
into PORTFILE once it listens. Every CONNECT adds one line to LOGFILE: the
scheme of its Proxy-Authorization header ("none" without one) and "ok" or
"refused". Anything but valid Digest credentials is answered 407 with the
Digest challenge, a wrong password too.
"""

import hashlib
import os
import secrets
import select
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORTFILE, LOGFILE, USER, PASSWORD = sys.argv[1:5]
REALM = "skyferry-test"
NONCE = secrets.token_hex(16)
LOCK = threading.Lock()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_fields(header):
    """The name="value" pairs of a Digest header, quoted or not."""
    fields = {}
    rest = header[len("Digest "):]
    while rest:
        rest = rest.lstrip(" ,")
        if "=" not in rest:
            break
        name, rest = rest.split("=", 1)
        if rest.startswith('"'):
            value, _, rest = rest[1:].partition('"')
        else:
            value, _, rest = rest.partition(",")
        fields[name.strip().lower()] = value.strip()
    return fields


def valid(header):
    if not header.startswith("Digest "):
        return False
    f = digest_fields(header)
    if f.get("username") != USER or f.get("realm") != REALM or f.get("nonce") != NONCE:
        return False
    ha1 = md5(f"{USER}:{REALM}:{PASSWORD}")
    ha2 = md5(f"CONNECT:{f.get('uri', '')}")
    if f.get("qop") == "auth":
        expected = md5(f"{ha1}:{NONCE}:{f.get('nc', '')}:{f.get('cnonce', '')}:auth:{ha2}")
    else:
        expected = md5(f"{ha1}:{NONCE}:{ha2}")
    return secrets.compare_digest(expected, f.get("response", ""))


def tunnel(client, upstream):
    sockets = [client, upstream]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                return
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (upstream if source is client else client).sendall(data)
    finally:
        upstream.close()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        header = self.headers.get("Proxy-Authorization", "")
        ok = valid(header)
        with LOCK, open(LOGFILE, "a") as log:
            log.write(f"{header.split(' ', 1)[0] if header else 'none'} {'ok' if ok else 'refused'}\n")
        if not ok:
            self.send_response(407)
            self.send_header("Proxy-Authenticate",
                             f'Digest realm="{REALM}", nonce="{NONCE}", qop="auth", algorithm=MD5')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        tunnel(self.connection, upstream)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    partial = PORTFILE + ".part"
    with open(partial, "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(partial, PORTFILE)
    server.serve_forever()


if __name__ == "__main__":
    main()
