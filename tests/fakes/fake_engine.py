#!/usr/bin/env python3
"""Stands in for an engine executable (llama-server, Vedorud's coli) in tests.

A test copies this file to the engine's real file name and writes "<that name>.fake.json"
beside it:

  {"server": ".../openai_server.py",  # the scripted server that answers
   "script": "...", "log": "...",     # its --script and --log
   "ignore_sigterm": false,           # keep running on SIGTERM
   "stderr": "text",                  # written to the error output at start
   "exit_now": 3,                     # exit at once with this code, before serving
   "exit_after_ms": 500, "exit_code": 2,  # exit later, while serving
   "never_bind": true}                # run on without ever listening on its port

The command line it was started with (after its own name), its working folder and a few
environment variables are appended to the log as {"event": "launch", ...}; then it serves as
the scripted server, taking the engine's own options (-m, -c, --port, ...) from its command line.
"""

import json
import os
import runpy
import signal
import sys
import threading
import time

with open(os.path.abspath(sys.argv[0]) + ".fake.json", encoding="utf-8") as handle:
    CONFIG = json.load(handle)

if CONFIG.get("ignore_sigterm"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if CONFIG.get("stderr"):
    sys.stderr.write(CONFIG["stderr"] + "\n")
    sys.stderr.flush()
if "exit_now" in CONFIG:
    os._exit(int(CONFIG["exit_now"]))

with open(CONFIG["log"], "a", encoding="utf-8") as handle:
    handle.write(
        json.dumps(
            {
                "event": "launch",
                "pid": os.getpid(),
                "argv": sys.argv[1:],
                "cwd": os.getcwd(),
                "env": {
                    key: os.environ.get(key)
                    for key in ("COLI_MODEL", "PYTHONUNBUFFERED", "PATH")
                },
            },
            ensure_ascii=False,
        )
        + "\n"
    )

if "exit_after_ms" in CONFIG:

    def _die():
        time.sleep(CONFIG["exit_after_ms"] / 1000.0)
        os._exit(int(CONFIG.get("exit_code", 1)))

    threading.Thread(target=_die, daemon=True).start()

if CONFIG.get("never_bind"):
    while True:
        time.sleep(60)

sys.argv = [CONFIG["server"], "--script", CONFIG["script"], "--log", CONFIG["log"]] + sys.argv[1:]
runpy.run_path(CONFIG["server"], run_name="__main__")
