#!/usr/bin/env python3
"""A scripted OpenAI-style chat server on the loopback interface, for tests.

Prints the port it listens on as its first line of standard output, then serves until killed.
Besides its own options it accepts the command-line shapes of the inference engines it stands in
for (llama-server's -m/-c/--host/--port and the rest); unknown options are ignored.

The script (--script, JSON, re-read on every request) answers by path:

  {"chat":   [reply, ...],   # /v1/chat/completions, one reply per request in order; the last
                             # one repeats
   "models": reply,          # /v1/models   (default: 200 with a one-model list)
   "health": reply}          # /health      (default: 200 {"status": "ok"})

A reply is {"status": 200, "headers": {...}, "body": text-or-JSON} for a whole answer, or
{"status": 200, "events": [...]} for an event stream. "framing" is "chunked" (default) or
"close" (the body ends when the connection closes). Events, written in order:

  {"delta": "text"}          one data: event with choices[0].delta.content
  {"delta": "text", "split": true}
                             the same event written in two pieces cut inside its first
                             multi-byte UTF-8 character, 50 ms apart
  {"event": {...}}           one data: event with this JSON payload
  {"keepalive": "text"}      a ": keepalive text" comment line
  {"raw": "text"}            these bytes as they are
  {"done": true}             data: [DONE]
  {"delay": ms}              wait
  {"flood": "text", "count": N, "per_chunk": K}
                             N delta events as fast as the socket takes them, K events to a
                             write (an HTTP chunk when chunked; default 256)
  {"flood": ..., "instant": true}
                             the same events (K to an HTTP chunk), all made beforehand and
                             written at once, so that the server costs nothing per event
  {"hang": true}             wait until the client closes the connection
  {"close": true}            close the connection at once, mid-body (inside a chunk when
                             chunked)

A whole answer may carry "cut": N to announce its full length but close after N bytes.

With --tls-cert and --tls-key (PEM files) it serves HTTPS.

Every request is appended to --log as one JSON line {"method", "path", "headers", "body"};
a client that closes the connection while the server is still writing or waiting adds
{"event": "client_closed", "path": ...}.
"""

import argparse
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_lock = threading.Lock()
_counters = {}


class ClientGone(Exception):
    pass


def _options():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--script", default="")
    parser.add_argument("--log", default="")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    # Serve HTTPS with this certificate chain and key (PEM files).
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    # The engines' own shapes, accepted and recorded in the log's start line.
    parser.add_argument("-m", "--model", default="")
    parser.add_argument("-c", "--ctx-size", "--ctx", dest="ctx", default="")
    options, rest = parser.parse_known_args()
    return options, rest


OPTIONS, EXTRA = _options()


def _log(entry):
    if not OPTIONS.log:
        return
    with _lock:
        with open(OPTIONS.log, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(entry, ensure_ascii=False) + "\n")


def _script():
    if not OPTIONS.script:
        return {}
    try:
        with open(OPTIONS.script, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return {}


def _next_reply(script, key):
    replies = script.get(key)
    if replies is None:
        return None
    if isinstance(replies, dict):
        return replies
    if not replies:
        return None
    with _lock:
        index = _counters.get(key, 0)
        _counters[key] = index + 1
    return replies[min(index, len(replies) - 1)]


def _event_bytes(payload):
    return ("data: " + json.dumps(payload, ensure_ascii=False) + "\n\n").encode("utf-8")


def _delta_bytes(text):
    return _event_bytes({"choices": [{"index": 0, "delta": {"content": text}}]})


def _split_inside_character(data):
    for index, byte in enumerate(data):
        if byte >= 0xC0:
            return data[: index + 1], data[index + 1 :]
    middle = len(data) // 2
    return data[:middle], data[middle:]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _record(self, body):
        _log(
            {
                "method": self.command,
                "path": self.path,
                "headers": [[key, value] for key, value in self.headers.items()],
                "body": body.decode("utf-8", errors="replace"),
            }
        )

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self._serve(b"")

    def do_POST(self):
        self._serve(self._read_body())

    def _serve(self, body):
        self._record(body)
        path = self.path.split("?", 1)[0]
        script = _script()
        if path.endswith("/chat/completions"):
            reply = _next_reply(script, "chat") or {"status": 200, "events": [{"delta": "ok"}]}
        elif path.endswith("/models"):
            reply = _next_reply(script, "models") or {
                "body": {"object": "list", "data": [{"id": "local", "object": "model"}]}
            }
        elif path == "/health":
            reply = _next_reply(script, "health") or {"body": {"status": "ok"}}
        else:
            reply = {"status": 404, "body": "Not Found"}
        try:
            if "events" in reply:
                self._stream(reply)
            else:
                self._whole(reply)
        except (ClientGone, BrokenPipeError, ConnectionResetError):
            _log({"event": "client_closed", "path": self.path})
            self.close_connection = True

    def _head(self, reply, content_type, extra):
        self.send_response(int(reply.get("status", 200)))
        headers = {"Content-Type": content_type}
        headers.update(extra)
        headers.update(reply.get("headers", {}))
        for key, value in headers.items():
            self.send_header(key, str(value))
        self.end_headers()

    def _whole(self, reply):
        body = reply.get("body", "")
        if isinstance(body, (dict, list)):
            data = json.dumps(body, ensure_ascii=False).encode("utf-8")
            content_type = "application/json"
        else:
            data = str(body).encode("utf-8")
            content_type = "text/plain; charset=utf-8"
        time.sleep(reply.get("delay", 0) / 1000.0)
        self._head(reply, content_type, {"Content-Length": len(data)})
        cut = reply.get("cut")
        if cut is not None:
            self.wfile.write(data[:cut])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(data)
        self.wfile.flush()

    def _write(self, data, chunked):
        if not data:
            return
        if chunked:
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        else:
            self.wfile.write(data)
        self.wfile.flush()

    def _wait(self, seconds):
        """Sleeps, noticing a client that closes the connection meanwhile."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            readable, _, _ = select.select([self.connection], [], [], min(left, 0.05))
            if readable:
                try:
                    if isinstance(self.connection, ssl.SSLSocket):
                        # TLS cannot peek: a byte the client sends meanwhile is read and dropped.
                        if not self.connection.recv(1):
                            raise ClientGone()
                    elif not self.connection.recv(1, socket.MSG_PEEK):
                        raise ClientGone()
                except (OSError, ssl.SSLError):
                    raise ClientGone()

    def _stream(self, reply):
        framing = reply.get("framing", "chunked")
        chunked = framing == "chunked"
        extra = {"Cache-Control": "no-cache"}
        if chunked:
            extra["Transfer-Encoding"] = "chunked"
        else:
            extra["Connection"] = "close"
            self.close_connection = True
        self._head(reply, "text/event-stream", extra)
        for event in reply.get("events", []):
            if "delay" in event:
                self._wait(event["delay"] / 1000.0)
            elif "delta" in event:
                data = _delta_bytes(event["delta"])
                if event.get("split"):
                    first, second = _split_inside_character(data)
                    self._write(first, chunked)
                    self._wait(0.05)
                    self._write(second, chunked)
                else:
                    self._write(data, chunked)
            elif "event" in event:
                self._write(_event_bytes(event["event"]), chunked)
            elif "keepalive" in event:
                self._write((": keepalive " + event["keepalive"] + "\n\n").encode("utf-8"), chunked)
            elif "raw" in event:
                self._write(event["raw"].encode("utf-8"), chunked)
            elif event.get("done"):
                self._write(b"data: [DONE]\n\n", chunked)
            elif "flood" in event:
                piece = _delta_bytes(event["flood"])
                per_chunk = max(1, int(event.get("per_chunk", 256)))
                batch = piece * per_chunk
                count = int(event.get("count", 0))
                if event.get("instant"):
                    framed = b"%x\r\n" % len(batch) + batch + b"\r\n" if chunked else batch
                    body = framed * (count // per_chunk)
                    if count % per_chunk:
                        rest = piece * (count % per_chunk)
                        body += b"%x\r\n" % len(rest) + rest + b"\r\n" if chunked else rest
                    self.wfile.write(body)
                    self.wfile.flush()
                    continue
                while count >= per_chunk:
                    self._write(batch, chunked)
                    count -= per_chunk
                if count:
                    self._write(piece * count, chunked)
            elif event.get("hang"):
                self._wait(3600)
            elif event.get("close"):
                if chunked:
                    # Promise a chunk and break off inside it, so that the cut is unmistakable.
                    self.wfile.write(b"64\r\ndata: {")
                    self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()


def main():
    server = ThreadingHTTPServer((OPTIONS.host, OPTIONS.port), Handler)
    server.daemon_threads = True
    if OPTIONS.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(OPTIONS.tls_cert, OPTIONS.tls_key)
        # A client that rejects the certificate fails its own handshake; the server goes on.
        server.socket = context.wrap_socket(server.socket, server_side=True)
    _log({"event": "start", "model": OPTIONS.model, "ctx": OPTIONS.ctx, "argv": sys.argv[1:]})
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
