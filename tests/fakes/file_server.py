#!/usr/bin/env python3
"""Serves the files of one folder over HTTP on the loopback interface, as fast as the kernel can.

Prints the port it listens on as its first line of standard output, then serves until killed.
GET only; every answer states its Content-Length, and the body goes out with sendfile, so the
server costs next to nothing beside the client it is measured against.
"""

import argparse
import os
import socket
import sys
import threading
import urllib.parse


def _answer(conn, root):
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(65536)
            if not data:
                return
            request += data
            if len(request) > 65536:
                return
        line = request.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        if len(line) < 2 or line[0] != "GET":
            conn.sendall(b"HTTP/1.1 405 No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        name = urllib.parse.unquote(line[1].split("?", 1)[0]).lstrip("/")
        path = os.path.realpath(os.path.join(root, name))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            conn.sendall(b"HTTP/1.1 404 No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        size = os.path.getsize(path)
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                f"Content-Length: {size}\r\nConnection: close\r\n\r\n")
        conn.sendall(head.encode("latin-1"))
        with open(path, "rb") as source:
            sent = 0
            while sent < size:
                done = os.sendfile(conn.fileno(), source.fileno(), sent, size - sent)
                if done == 0:
                    break
                sent += done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=_answer, args=(conn, root), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
