# The fake pip of an MLX environment in tests (fake_system_python.sh prepends its shebang and
# FAKES). "install" copies the fake mlx and mlx_lm packages into the environment and records
# its arguments in pip_calls.jsonl beside bin/; with FAKE_PIP_FAIL set it prints that text to
# its error output and fails instead. With FAKE_PIP_PID_FILE set it writes its process id there
# first; FAKE_PIP_HANG makes it wait for ever without a word, FAKE_PIP_CHATTY_MS makes it report
# a line every tenth of a second for that long before it installs.
import json
import os
import shutil
import site
import sys
import time

if os.environ.get("FAKE_PIP_PID_FILE"):
    with open(os.environ["FAKE_PIP_PID_FILE"] + ".part", "w", encoding="utf-8") as handle:
        handle.write(str(os.getpid()))
    os.replace(os.environ["FAKE_PIP_PID_FILE"] + ".part", os.environ["FAKE_PIP_PID_FILE"])
if os.environ.get("FAKE_PIP_HANG"):
    while True:
        time.sleep(60)
if os.environ.get("FAKE_PIP_CHATTY_MS"):
    end = time.monotonic() + int(os.environ["FAKE_PIP_CHATTY_MS"]) / 1000.0
    while time.monotonic() < end:
        print("Collecting mlx-lm ...", flush=True)
        time.sleep(0.1)

root = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[0])))
with open(os.path.join(root, "pip_calls.jsonl"), "a", encoding="utf-8") as handle:
    handle.write(json.dumps(sys.argv[1:]) + "\n")
if os.environ.get("FAKE_PIP_FAIL"):
    sys.stderr.write(os.environ["FAKE_PIP_FAIL"] + "\n")
    sys.exit(1)
target = site.getsitepackages()[0]
for name in ("mlx", "mlx_lm"):
    shutil.copytree(os.path.join(FAKES, "mlx_packages", name), os.path.join(target, name),
                    dirs_exist_ok=True)
