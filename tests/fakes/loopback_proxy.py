#!/usr/bin/env python3
"""A small HTTP proxy on the loopback interface, for tests.

Prints the port it listens on as its first line of standard output, then serves until killed.
It tunnels CONNECT requests and forwards requests in absolute form ("GET http://host:port/path"),
but only to loopback addresses: nothing a test sends through it leaves the machine. Every request
line it receives is appended to --log, one line each.
"""

import argparse
import socket
import sys
import threading

_lock = threading.Lock()


def _log(path, line):
    with _lock:
        with open(path, "a", encoding="utf-8") as log:
            log.write(line + "\n")


def _pipe(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def _read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        data += piece
        if len(data) > 256 * 1024:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n"), rest


def _loopback(host):
    return host in ("127.0.0.1", "localhost", "::1", "[::1]")


def _split_authority(authority):
    host, _, port = authority.rpartition(":")
    return host.strip("[]"), int(port)


def _serve(conn, log_path):
    try:
        lines, rest = _read_head(conn)
        if not lines:
            return
        _log(log_path, lines[0])
        method, target, version = lines[0].split(" ", 2)
        if method == "CONNECT":
            host, port = _split_authority(target)
            if not _loopback(host):
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection((host, port))
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
        else:
            if not target.startswith("http://"):
                conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                return
            authority, _, path = target[len("http://"):].partition("/")
            host, port = _split_authority(authority if ":" in authority else authority + ":80")
            if not _loopback(host):
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection((host, port))
            headers = [h for h in lines[1:] if not h.lower().startswith("proxy-")]
            head = " ".join([method, "/" + path, version]) + "\r\n" + "\r\n".join(headers)
            upstream.sendall(head.encode("latin-1") + b"\r\n\r\n" + rest)
        back = threading.Thread(target=_pipe, args=(upstream, conn), daemon=True)
        back.start()
        _pipe(conn, upstream)
        back.join()
    except (OSError, ValueError):
        pass
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=_serve, args=(conn, options.log), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
