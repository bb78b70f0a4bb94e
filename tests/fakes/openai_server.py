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

A reply {"status": 200, "tokens": ["text", ...]} is generated as llama-server generates: one token
per element, cut to the request's max_tokens (0 still yields one token); streamed when the request
asks for it (no role chunk, one chunk per token, one chunk with empty content, a last chunk with
finish_reason, usage and timings, then data: [DONE]), else one chat.completion object. It is the
default chat reply.

Started as an engine (with -m), it also meets what llama-server meets before any reply:

  "loading_ms": N            for N ms after the start /health, /v1/models and the chat answer
                             503 "Loading model"
  "overflow": "refuse"       a prompt longer than -c (one token per "chars_per_token" characters
                             of the messages' text, default 4) is refused as newer builds refuse:
                             HTTP 400 when not streamed; HTTP 200 with one "error: {...}" line and
                             data: [DONE] when streamed (the default)
  "overflow": "shift"        as older builds do unless started with --no-context-shift: the start
                             of the prompt is dropped without a word and the reply is served;
                             the log gets {"event": "context_shift", ...}
  an image part without --mmproj is HTTP 500 whose message echoes the whole request.

The listening socket takes SO_REUSEPORT, as llama-server's does: a second server on a port that
another one holds starts without error, and the two share the connections.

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
    parser.add_argument("--mmproj", default="")
    parser.add_argument("--no-context-shift", dest="no_context_shift", action="store_true")
    options, rest = parser.parse_known_args()
    return options, rest


OPTIONS, EXTRA = _options()
STARTED = time.monotonic()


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


def _error_body(code, message, kind):
    return {"error": {"code": code, "message": message, "type": kind}}


def _loading(script):
    if not OPTIONS.model:
        return False
    return (time.monotonic() - STARTED) * 1000.0 < float(script.get("loading_ms", 0))


def _request_json(body):
    try:
        value = json.loads(body.decode("utf-8")) if body else {}
    except ValueError:
        return {}
    return value if isinstance(value, dict) else {}


def _message_parts(request):
    for message in request.get("messages") or []:
        content = message.get("content") if isinstance(message, dict) else None
        if isinstance(content, str):
            yield {"type": "text", "text": content}
        elif isinstance(content, list):
            for part in content:
                if isinstance(part, dict):
                    yield part


def _prompt_tokens(script, request):
    per_token = max(1, int(script.get("chars_per_token", 4)))
    texts = [part.get("text") or "" for part in _message_parts(request) if part.get("type") == "text"]
    chars = sum(len(text) for text in texts)
    return (chars + per_token - 1) // per_token


def _context_size():
    try:
        return int(OPTIONS.ctx)
    except ValueError:
        return 0


def _chunk(delta, finish=None, extra=None):
    payload = {
        "choices": [{"finish_reason": finish, "index": 0, "delta": delta}],
        "created": int(time.time()),
        "id": "chatcmpl-fake",
        "model": "local",
        "system_fingerprint": "b10702-fake",
        "object": "chat.completion.chunk",
    }
    payload.update(extra or {})
    return payload


def _usage(prompt, generated):
    return {
        "usage": {
            "completion_tokens": generated,
            "prompt_tokens": prompt,
            "total_tokens": prompt + generated,
        },
        "timings": {
            "prompt_n": prompt,
            "prompt_ms": 1.0,
            "predicted_n": generated,
            "predicted_ms": 1.0,
        },
    }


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
        request = _request_json(body)
        if _loading(script) and (path in ("/health", "/v1/models") or path.endswith("/completions")):
            reply = {"status": 503, "body": _error_body(503, "Loading model", "unavailable_error")}
        elif path.endswith("/chat/completions"):
            reply = self._engine_refusal(script, request, body) or _next_reply(script, "chat") or {
                "status": 200,
                "tokens": ["ok"],
            }
        elif path.endswith("/models"):
            reply = _next_reply(script, "models") or {
                "body": {"object": "list", "data": [{"id": "local", "object": "model"}]}
            }
        elif path == "/health":
            reply = _next_reply(script, "health") or {"body": {"status": "ok"}}
        else:
            reply = {"status": 404, "body": "Not Found"}
        try:
            if "tokens" in reply:
                self._generate(reply, request)
            elif "events" in reply:
                self._stream(reply)
            else:
                self._whole(reply)
        except (ClientGone, BrokenPipeError, ConnectionResetError):
            _log({"event": "client_closed", "path": self.path})
            self.close_connection = True

    def _engine_refusal(self, script, request, body):
        """What llama-server answers before it generates anything, or None."""
        if not OPTIONS.model:
            return None
        images = any(part.get("type") == "image_url" for part in _message_parts(request))
        if images and not OPTIONS.mmproj:
            message = (
                "image input is not supported - hint: if this is unexpected, you may need to "
                "provide the mmproj; request: " + body.decode("utf-8", errors="replace")
            )
            return {"status": 500, "body": _error_body(500, message, "server_error")}
        context = _context_size()
        prompt = _prompt_tokens(script, request)
        if context <= 0 or prompt <= context:
            return None
        if script.get("overflow", "refuse") == "shift" and not OPTIONS.no_context_shift:
            _log({"event": "context_shift", "n_prompt_tokens": prompt, "n_ctx": context})
            return None
        error = _error_body(
            400,
            "the request exceeds the available context size. try increasing the context size "
            "or enable context shift",
            "invalid_request_error",
        )
        if request.get("stream"):
            line = "error: " + json.dumps(error, ensure_ascii=False) + "\n\n"
            return {"status": 200, "events": [{"raw": line}, {"done": True}]}
        return {"status": 400, "body": error}

    def _generate(self, reply, request):
        tokens = [str(token) for token in reply.get("tokens", [])]
        limit = request.get("max_tokens", request.get("n_predict"))
        finish = "stop"
        if isinstance(limit, int) and limit >= 0 and len(tokens) > max(1, limit):
            tokens = tokens[: max(1, limit)]
            finish = "length"
        script = _script()
        prompt = _prompt_tokens(script, request)
        if not request.get("stream"):
            answer = {
                "choices": [
                    {
                        "finish_reason": finish,
                        "index": 0,
                        "message": {"role": "assistant", "content": "".join(tokens)},
                    }
                ],
                "created": int(time.time()),
                "model": "local",
                "system_fingerprint": "b10702-fake",
                "object": "chat.completion",
                "id": "chatcmpl-fake",
            }
            answer.update(_usage(prompt, len(tokens)))
            self._whole({"status": reply.get("status", 200), "body": answer})
            return
        events = [{"event": _chunk({"content": token})} for token in tokens]
        events.append({"event": _chunk({"content": ""})})
        events.append({"event": _chunk({}, finish, _usage(prompt, len(tokens)))})
        events.append({"done": True})
        self._stream({"status": reply.get("status", 200), "events": events})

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


class ReusePortServer(ThreadingHTTPServer):
    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        super().server_bind()


def main():
    server = ReusePortServer((OPTIONS.host, OPTIONS.port), Handler)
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
