#!/usr/bin/env python3
"""The update server for tests and benchmarks: HTTPS on one address, the
update check answered from a file, files served from a folder, and faults on
request.

    updsim.py --root DIR [--host 127.0.0.1] [--port 0] [--cert-dir DIR] [--parent PID]
    updsim.py --make-cert DIR        a self-signed certificate for 127.0.0.1 and
                                     127.0.0.2 (cert.pem, key.pem)

With --parent, the server ends, removing ROOT with everything in it, once
the process PID is no longer its parent, also when that process ended
before the server got going (without it, the server ends with the process
that started it and leaves ROOT). The chosen port is written to ROOT/port once
the server listens. Every
request reads ROOT/control.json afresh (faults can change between requests):

    {"post": {"answer": "answer.xml",  file in ROOT whose bytes answer a post
              "status": 200,           status of the answer
              "drop": 0,               the first N posts get no answer at all
              "require_407": 0,        the first N posts get a 407
              "delay": 0},             seconds to wait before answering
     "files": {"/files/x": {"drop_after": N,      close after N bytes of the body
                            "drop_times": 1,      ... on that many requests (default all)
                            "length": N,          announce this Content-Length (null:
                                                  none, the body ends with the
                                                  connection, closed in order)
                            "then": "y",          from the second request on, the
                                                  file y is served in its place
                                                  (the file changed on the server)
                            "star_total": true,   a 206 gives its total as "*"
                            "stall_after": N,     after N bytes of the body, nothing
                            "stall": S,           is sent for S seconds
                            "ignore_range": true, always the whole file, status 200
                            "part": N,            every answer a 206 that stops before
                                                  byte N, asked for a range or not
                            "redirect": "URL",    302 to the URL
                            "status": 404,
                            "fill_after": N,      after N bytes of the body,
                            "fill_path": "P"}}}   zeros are written to the file P
                                                  until its file system is full
                                                  (64 MiB at most): the client's
                                                  disk fills during the download

Posts are decoded with urllib.parse.parse_qs; the "req" value of post n
(from 1) is written to ROOT/posts/n.xml and its headers to ROOT/posts/n.headers;
posts are counted from the server's start. Files are served from ROOT/files;
the requests of a file are counted from the last change of control.json, so
that "drop_times" and "then" take effect with the control that sets them.
"""

import argparse
import atexit
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

COUNTS = {}
LOCK = threading.Lock()
CONTROL = [None]  # the control.json the GET counts belong to


def count(key, control=None):
    """The key's count, this one included; GET counts start afresh with a
    new control file (control: its identity)."""
    with LOCK:
        if control is not None and control != CONTROL[0]:
            CONTROL[0] = control
            for name in [name for name in COUNTS if name.startswith("get ")]:
                del COUNTS[name]
        COUNTS[key] = COUNTS.get(key, 0) + 1
        return COUNTS[key]


def fill(path, most=64 << 20):
    """Writes zeros to the file until its file system takes no more."""
    block = bytes(1 << 16)
    try:
        with open(path, "ab") as f:
            while most > 0:
                most -= f.write(block[:most])
                f.flush()
    except OSError:
        pass


def make_cert(folder):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=updsim", "-addext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost",
         "-keyout", os.path.join(folder, "key.pem"), "-out", os.path.join(folder, "cert.pem")],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def control(self):
        try:
            with open(os.path.join(self.root, "control.json"), encoding="utf-8") as f:
                status = os.fstat(f.fileno())
                self.control_identity = (status.st_ino, status.st_mtime_ns)
                return json.load(f)
        except FileNotFoundError:
            self.control_identity = ()
            return {}

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def drop(self):
        self.close_connection = True
        self.connection.shutdown(2)

    def do_POST(self):
        settings = self.control().get("post", {})
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("ascii")
        number = count("post")
        folder = os.path.join(self.root, "posts")
        os.makedirs(folder, exist_ok=True)
        fields = urllib.parse.parse_qs(raw, keep_blank_values=True)
        with open(os.path.join(folder, f"{number}.xml"), "w", encoding="utf-8") as f:
            f.write(fields.get("req", [""])[0])
        with open(os.path.join(folder, f"{number}.headers"), "w", encoding="utf-8") as f:
            f.write(f"PATH {self.path}\n")
            for name, value in self.headers.items():
                f.write(f"{name}: {value}\n")
        if number <= settings.get("drop", 0):
            self.drop()
            return
        if number <= settings.get("require_407", 0):
            self.answer(407, b"", [("Proxy-Authenticate", 'Basic realm="updsim"')])
            return
        time.sleep(settings.get("delay", 0))
        body = b""
        if "answer" in settings:
            with open(os.path.join(self.root, settings["answer"]), "rb") as f:
                body = f.read()
        self.answer(settings.get("status", 200), body, [("Content-Type", "text/xml")])

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        settings = self.control().get("files", {}).get(path, {})
        number = count("get " + path, self.control_identity)
        if "redirect" in settings:
            self.answer(302, b"", [("Location", settings["redirect"])])
            return
        if "status" in settings:
            self.answer(settings["status"], b"")
            return
        name = os.path.basename(path)
        if "then" in settings and number > 1:
            name = settings["then"]
        local = os.path.join(self.root, "files", name)
        if not os.path.isfile(local):
            self.answer(404, b"")
            return
        size = os.path.getsize(local)
        start = 0
        status = 200
        headers = []
        wanted = self.headers.get("Range")
        if wanted and not settings.get("ignore_range") and wanted.startswith("bytes="):
            start = int(wanted[6:].split("-")[0] or 0)
            if start >= size:
                self.answer(416, b"", [("Content-Range", f"bytes */{size}")])
                return
            status = 206
        end = size
        if "part" in settings and start < min(settings["part"], size):
            end = min(settings["part"], size)
            status = 206
        if status == 206:
            total = "*" if settings.get("star_total") else str(size)
            headers = [("Content-Range", f"bytes {start}-{end - 1}/{total}")]
        length = settings.get("length", end - start)
        self.send_response(status)
        for header, value in headers:
            self.send_header(header, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        drop_after = settings.get("drop_after")
        if drop_after is not None and number > settings.get("drop_times", number):
            drop_after = None
        fill_after = settings.get("fill_after")
        stall_after = settings.get("stall_after")
        with open(local, "rb") as f:
            f.seek(start)
            sent = 0
            while True:
                if fill_after is not None and sent >= fill_after:
                    self.wfile.flush()
                    fill(settings["fill_path"])
                    fill_after = None
                if stall_after is not None and sent >= stall_after:
                    self.wfile.flush()
                    time.sleep(settings.get("stall", 0))
                    stall_after = None
                limit = 1 << 16
                for mark in (fill_after, stall_after):
                    if mark is not None:
                        limit = min(limit, mark - sent)
                block = f.read(min(limit, end - start - sent))
                if not block:
                    break
                if drop_after is not None and sent + len(block) >= drop_after:
                    self.wfile.write(block[:max(0, drop_after - sent)])
                    self.wfile.flush()
                    if length is None:
                        self.end_in_order()
                    else:
                        self.drop()
                    return
                self.wfile.write(block)
                sent += len(block)
        if length is None:
            self.end_in_order()
        elif length != end - start:
            self.close_connection = True

    def end_in_order(self):
        """The end of a body without a length: the connection closed in
        order (TLS's close_notify first), as a server that meant it does."""
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.unwrap().close()
        except (OSError, ssl.SSLError):
            pass


def watch_parent(parent, root):
    """Ends the server with the process that started it, whatever way that
    ends (a killed test never removes ROOT itself). The parent is named on
    the command line: one that ended while the server was starting has
    already handed it on to another."""

    def remove_root():
        # The main thread may still be putting a file into ROOT while it is
        # removed: try again until it is gone.
        for _ in range(100):
            shutil.rmtree(root, ignore_errors=True)
            if not os.path.lexists(root):
                return
            time.sleep(0.01)

    def watch():
        while os.getppid() == parent:
            threading.Event().wait(0.2)
        if root:
            remove_root()
        os._exit(0)

    # A start that fails because the watcher took ROOT away ends the
    # interpreter, and with it the watcher, maybe before ROOT is gone.
    if root:
        atexit.register(lambda: os.getppid() != parent and remove_root())
    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert-dir")
    parser.add_argument("--make-cert")
    parser.add_argument("--parent", type=int)
    args = parser.parse_args()
    if args.make_cert:
        make_cert(args.make_cert)
        return 0
    # Without --parent (a server started by hand) it ends with whatever
    # started it, and leaves ROOT.
    watch_parent(args.parent if args.parent is not None else os.getppid(),
                 args.root if args.parent is not None else None)
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.cert_dir, "cert.pem"), os.path.join(args.cert_dir, "key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(args.root, "port.tmp"), "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(args.root, "port.tmp"), os.path.join(args.root, "port"))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
