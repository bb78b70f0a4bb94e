#!/usr/bin/env python3
"""Stands in for the Kovrin engine's server in tests: GET /health answers {"loaded": false}
to its first FAKE_KOVRIN_LOADING requests (default 2), then {"loaded": true}."""

import argparse
import json
from http.server import BaseHTTPRequestHandler, HTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--engine")
parser.add_argument("--config")
parser.add_argument("--port", type=int)
args = parser.parse_args()

import os

loading = int(os.environ.get("FAKE_KOVRIN_LOADING", "2"))
asked = 0


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        global asked
        if self.path != "/health":
            self.send_response(404)
            self.end_headers()
            return
        asked += 1
        body = json.dumps({"loaded": asked > loading, "engine": args.engine}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *unused):
        pass


print("serving " + args.config, flush=True)
HTTPServer(("127.0.0.1", args.port), Handler).serve_forever()
