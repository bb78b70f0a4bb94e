#!/usr/bin/env python3
"""Stands in for the Kovrin engine's setup program in tests.

It takes the driver's command line, writes a progress line and a weights file into --data-dir,
and then, by the environment: FAKE_KOVRIN_SLEEP_MS waits first, FAKE_KOVRIN_EXIT exits with that
code (writing FAKE_KOVRIN_STDERR to the error output first) instead of finishing; on success it
leaves kovrin-<slug>.json in its working folder. Its arguments go to the log.
"""

import argparse
import json
import os
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--yes", action="store_true")
parser.add_argument("--family")
parser.add_argument("--model")
parser.add_argument("--vision")
parser.add_argument("--no-start", action="store_true")
parser.add_argument("--host")
parser.add_argument("--data-dir")
parser.add_argument("--models-dir")
args = parser.parse_args()

print("setup argv " + json.dumps(sys.argv[1:]), flush=True)
os.makedirs(args.models_dir, exist_ok=True)
with open(os.path.join(args.data_dir, "weights.bin"), "wb") as handle:
    handle.write(b"\0" * 4096)
time.sleep(int(os.environ.get("FAKE_KOVRIN_SLEEP_MS", "0")) / 1000.0)
if "FAKE_KOVRIN_EXIT" in os.environ:
    if os.environ.get("FAKE_KOVRIN_STDERR"):
        sys.stderr.write(os.environ["FAKE_KOVRIN_STDERR"] + "\n")
    sys.exit(int(os.environ["FAKE_KOVRIN_EXIT"]))
prefix = "" if args.family == "qwen" else args.family + "-"
with open("kovrin-" + (prefix + args.model).lower() + ".json", "w", encoding="utf-8") as handle:
    json.dump({"family": args.family, "model": args.model}, handle)
