#!/usr/bin/env python3
"""HTTPS file server on 127.0.0.1 for the update, dashboard and library tests.

Serves the files under --root. A few path prefixes ask for a misbehaviour:
  /silent/<file>         headers only, then nothing until the client gives up
  /nolength/<file>       the body in four pieces, no Content-Length, then closed
  /drop/<file>           Content-Length of the whole file, half the body, closed
  /drop/<N>/<file>       the same, closed after N bytes of the body
  /redirect-http/<path>  a redirect to the same path over plain http
  /slow/<file>           the body in small pieces, 100 ms apart
  /generated/<N>/<name>  N bytes made on the fly, Content-Length N, no file needed
  /generated-nolength/<N>/<name>  the same without a Content-Length, then closed
  /gzip/<N>/<name>       N zero bytes as one gzip member (1 GiB in about 1 MB),
                         with "Content-Encoding: gzip" whatever was asked
  /endless/<name>        zero bytes without end and without a Content-Length
  /paced/<B>/<file>      the file at B bytes a second, a tenth every 100 ms
  /norange/<file>        the whole file with 200, whatever Range asks
  /endless-404/<name>    a 404 page without end and without a Content-Length
  /huge-404/<name>       a 404 page that announces 10^12 bytes and sends a line
  /stuck-redirect/<name> a 300 without a Location, with a page
  /norange-drop/<file>   a ranged request as /norange/, any other as /drop/
  /range416/<file>       416 for a range that starts at or past the file's end
A request with "Range: bytes=S-" gets 206 with Content-Range and the rest of
the file (a ranged /drop/ request is served whole: the resumed part arrives).
Every request's path, User-Agent, Range and Accept-Encoding go to --log, one
tab-separated line each.
Prints "PORT <n>" once it listens. Stops by itself after --lifetime seconds.
"""
import argparse
import http.server
import os
import re
import socketserver
import ssl
import sys
import struct
import threading
import time
import zlib

stop_event = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self):
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write("%s\t%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent", ""),
                                                self.headers.get("Range", ""),
                                                self.headers.get("Accept-Encoding", "")))

    def local_file(self, path):
        path = path.split("?", 1)[0]
        parts = [p for p in path.split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        full = os.path.join(self.server.root, *parts)
        return full if os.path.isfile(full) else None

    def not_found(self):
        body = b"not found\n"
        self.send_response(404, "Not Found")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def generated(self, size, announce):
        """Sends size bytes without holding them; stops when the client goes."""
        self.send_response(200, "OK")
        self.send_header("Content-Type", "application/octet-stream")
        if announce:
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"\0" * (1 << 20)
        left = size
        try:
            while left > 0 and not stop_event.is_set():
                piece = chunk if left >= len(chunk) else chunk[:left]
                self.wfile.write(piece)
                left -= len(piece)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def gzip_zeros(self, size):
        """Sends size zero bytes gzip-compressed, made once per size."""
        with self.server.gzip_lock:
            body = self.server.gzip_bodies.get(size)
            if body is None:
                body = gzip_member_of_zeros(size)
                self.server.gzip_bodies[size] = body
        self.send_response(200, "OK")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def endless(self, status=200, reason="OK"):
        self.send_response(status, reason)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"\0" * (1 << 16)
        try:
            while not stop_event.is_set():
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def do_GET(self):
        self.record()
        path = self.path
        made = re.match(r"^/(generated|generated-nolength)/(\d+)/", path)
        if made:
            self.generated(int(made.group(2)), made.group(1) == "generated")
            return
        packed = re.match(r"^/gzip/(\d+)/", path)
        if packed:
            self.gzip_zeros(int(packed.group(1)))
            return
        if path.startswith("/endless/"):
            self.endless()
            return
        if path.startswith("/endless-404/"):
            self.endless(404, "Not Found")
            return
        if path.startswith("/huge-404/"):
            # An error page that announces a terabyte and sends a line.
            self.send_response(404, "Not Found")
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(10 ** 12))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(b"<html>not here</html>\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass
            return
        if path.startswith("/stuck-redirect/"):
            # A redirect that names no address to go to, with a page.
            body = b"<html>one of several places</html>\n"
            self.send_response(300, "Multiple Choices")
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        for prefix in ("/silent/", "/nolength/", "/drop/", "/redirect-http/", "/slow/", "/paced/", "/norange/",
                       "/norange-drop/", "/range416/"):
            if path.startswith(prefix):
                mode = prefix.strip("/")
                rest = path[len(prefix) - 1:]
                break
        else:
            mode = "plain"
            rest = path

        if mode == "redirect-http":
            self.send_response(302, "Found")
            self.send_header("Location", "http://127.0.0.1:%d%s" % (self.server.server_address[1], rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        counted = re.match(r"^/(\d+)(/.*)$", rest) if mode in ("drop", "paced") else None
        if counted:
            rest = counted.group(2)
        drop_after = int(counted.group(1)) if counted and mode == "drop" else None
        rate = int(counted.group(1)) if counted and mode == "paced" else None

        full = self.local_file(rest)
        if full is None:
            self.not_found()
            return
        with open(full, "rb") as f:
            data = f.read()

        ranged = re.match(r"^bytes=(\d+)-$", self.headers.get("Range", ""))
        if mode == "norange-drop":
            # Ignores a range, and cuts the fresh request short.
            mode = "norange" if ranged else "drop"
        if mode == "norange":
            ranged = None
        if mode == "range416" and ranged and int(ranged.group(1)) >= len(data):
            body = b"range not satisfiable\n"
            self.send_response(416, "Range Not Satisfiable")
            self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if ranged and int(ranged.group(1)) <= len(data):
            start = int(ranged.group(1))
            self.send_response(206, "Partial Content")
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            data = data[start:]
            if mode == "drop":
                mode = "plain"
        else:
            self.send_response(200, "OK")
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "nolength":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.flush()

        if mode == "silent":
            deadline = time.monotonic() + 60
            while not stop_event.is_set() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.close_connection = True
            return
        if mode == "drop":
            self.wfile.write(data[: len(data) // 2 if drop_after is None else drop_after])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "nolength":
            # In a few pieces, so that a client sees the body before its end.
            step = max(1, len(data) // 4)
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.05)
            return
        if mode in ("slow", "paced"):
            # A twentieth of the file, or a tenth of the rate, every 100 ms.
            step = max(1, len(data) // 20 if rate is None else rate // 10)
            try:
                for i in range(0, len(data), step):
                    if stop_event.is_set():
                        break
                    self.wfile.write(data[i:i + step])
                    self.wfile.flush()
                    time.sleep(0.1)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass
            return
        self.wfile.write(data)


def gzip_member_of_zeros(size):
    """One gzip member of size zero bytes, made without deflating them all:
    a block of 1 MiB is deflated once, ended by a full flush (so that it
    refers to nothing before it), and repeated."""
    block_size = 1 << 20
    whole, rest = divmod(size, block_size)
    parts = [b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"]
    crc = 0
    zero_block = b"\0" * block_size
    if whole:
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        block = packer.compress(zero_block) + packer.flush(zlib.Z_FULL_FLUSH)
        parts.append(block * whole)
        for _ in range(whole):
            crc = zlib.crc32(zero_block, crc)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    parts.append(packer.compress(b"\0" * rest) + packer.flush(zlib.Z_FINISH))
    crc = zlib.crc32(b"\0" * rest, crc)
    parts.append(struct.pack("<II", crc & 0xFFFFFFFF, size & 0xFFFFFFFF))
    return b"".join(parts)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.root = args.root
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.gzip_lock = threading.Lock()
    server.gzip_bodies = {}
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop_later():
        # Ends with its parent (standard input closes) or after its lifetime.
        end = time.monotonic() + args.lifetime
        reader = threading.Thread(target=lambda: (sys.stdin.read(), stop_event.set()), daemon=True)
        reader.start()
        while not stop_event.is_set() and time.monotonic() < end:
            time.sleep(0.1)
        stop_event.set()
        server.shutdown()

    threading.Thread(target=stop_later, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
