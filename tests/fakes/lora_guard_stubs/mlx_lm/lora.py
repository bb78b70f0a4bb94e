"""The trainer's entry point as the LoRA guard starts it: it asks for wired memory the way a
trainer might and records what reached MLX, with its own command line, as JSON in the file that
FAKE_GUARD_LOG names."""

import json
import os
import sys

import mlx.core as mx


def main():
    for request in (None, 0, "много", 1 << 40, 1000):
        mx.set_wired_limit(request)
    with open(os.environ["FAKE_GUARD_LOG"], "w", encoding="utf-8") as handle:
        json.dump({"argv": sys.argv[1:], "calls": mx.calls}, handle)
