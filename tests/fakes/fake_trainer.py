#!/usr/bin/env python3
"""Stands in for the MLX environment's python when it runs the LoRA trainer in tests.

It accepts exactly the command line of a training run (the guard script, then the trainer's
options in their fixed order, the resume option only at the end), checks the data set as the
trainer does (every record a chat of system, user and assistant; at least one batch in each
file), prints its progress with Cyrillic text, and writes numbered checkpoints, the adapter and
adapter_config.json into the adapter folder.

Every start is recorded as one JSON line in trainer_calls.jsonl beside this file: the
arguments, the working folder and PYTHONUNBUFFERED. fake_trainer.json beside this file, when
present, changes the behaviour:

  {"delay_ms": 0,           # pause before each step
   "fail_at": 0,            # after this step print a Cyrillic error line and exit with 1
   "blank_only": false,     # print only blank lines and exit with 1
   "no_adapter": false,     # train, but leave no adapters.safetensors; exit with 0
   "ignore_term": false,    # SIGTERM does nothing
   "helper": false,         # start a second process in the group that outlives nothing
   "bytewise": false}       # write every byte of the first line on its own, flushed

With "helper" the helper's process id goes to helper.pid beside this file; the trainer's own
goes to trainer.pid.
"""

import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(sys.argv[0]))

OPTIONS = [
    ("--model", True),
    ("--data", True),
    ("--train", False),
    ("--fine-tune-type", "lora"),
    ("--mask-prompt", False),
    ("--optimizer", "adamw"),
    ("--grad-checkpoint", False),
    ("--num-layers", True),
    ("--batch-size", True),
    ("--iters", True),
    ("--learning-rate", True),
    ("--max-seq-length", True),
    ("--adapter-path", True),
    ("--save-every", True),
    ("--steps-per-eval", True),
]


def behaviour():
    try:
        with open(os.path.join(HERE, "fake_trainer.json"), encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return {}


def refuse(text):
    sys.stderr.write("fake trainer: " + text + "\n")
    sys.stderr.flush()
    sys.exit(2)


def parse(arguments):
    if not arguments or not arguments[0].endswith("/mlx_lora_guard.py"):
        refuse("the guard script does not come first: %r" % arguments[:1])
    if not os.path.isfile(arguments[0]):
        refuse("no guard script at " + arguments[0])
    values = {}
    rest = arguments[1:]
    for name, value in OPTIONS:
        if not rest or rest[0] != name:
            refuse("expected %s, got %r" % (name, rest[:1]))
        rest = rest[1:]
        if value is False:
            continue
        if not rest:
            refuse(name + " has no value")
        if value is not True and rest[0] != value:
            refuse("%s must be %s, got %s" % (name, value, rest[0]))
        values[name] = rest[0]
        rest = rest[1:]
    if rest[:1] == ["--resume-adapter-file"] and len(rest) == 2:
        values["--resume-adapter-file"] = rest[1]
        rest = []
    if rest:
        refuse("unexpected arguments %r" % rest)
    for name in ("--num-layers", "--batch-size", "--iters", "--max-seq-length", "--save-every",
                 "--steps-per-eval"):
        try:
            int(values[name])
        except ValueError:
            refuse(name + " is not a decimal number: " + values[name])
    return values


def records(path):
    with open(path, encoding="utf-8") as handle:
        lines = [line for line in handle.read().split("\n") if line.strip()]
    for line in lines:
        roles = [entry["role"] for entry in json.loads(line)["messages"]]
        if roles != ["system", "user", "assistant"]:
            raise ValueError("a record of roles %r" % roles)
    return len(lines)


def say(text, bytewise):
    data = text.encode("utf-8")
    if not bytewise:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    for index in range(len(data)):
        sys.stdout.buffer.write(data[index:index + 1])
        sys.stdout.buffer.flush()
        time.sleep(0.002)


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def main():
    values = parse(sys.argv[1:])
    rules = behaviour()
    with open(os.path.join(HERE, "trainer_calls.jsonl"), "a", encoding="utf-8") as handle:
        handle.write(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd(),
                                 "unbuffered": os.environ.get("PYTHONUNBUFFERED")}) + "\n")
    write(os.path.join(HERE, "trainer.pid"), str(os.getpid()).encode())
    if rules.get("ignore_term"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if rules.get("helper"):
        import subprocess

        helper = subprocess.Popen(["sleep", "60"])
        write(os.path.join(HERE, "helper.pid"), str(helper.pid).encode())
    bytewise = bool(rules.get("bytewise"))

    if not os.path.isdir(values["--model"]):
        say("FileNotFoundError: нет модели " + values["--model"] + "\n", bytewise)
        sys.exit(1)
    batch = int(values["--batch-size"])
    data = values["--data"]
    try:
        train = records(os.path.join(data, "train.jsonl"))
        valid = records(os.path.join(data, "valid.jsonl"))
    except (OSError, ValueError, KeyError) as error:
        say("ValueError: %s\n" % error, bytewise)
        sys.exit(1)
    for count in (train, valid):
        if count < batch:
            say("ValueError: Dataset must have at least batch_size=%d examples but only has %d.\n"
                % (batch, count), bytewise)
            sys.exit(1)
    resume = values.get("--resume-adapter-file")
    if resume is not None and not os.path.isfile(resume):
        say("FileNotFoundError: нет адаптера " + resume + "\n", bytewise)
        sys.exit(1)

    if rules.get("blank_only"):
        say("\n   \n\n", bytewise)
        sys.exit(1)

    adapters = values["--adapter-path"]
    os.makedirs(adapters, exist_ok=True)
    steps = int(values["--iters"])
    save_every = int(values["--save-every"])
    with open(os.path.join(adapters, "adapter_config.json"), "w", encoding="utf-8") as handle:
        json.dump({"num_layers": int(values["--num-layers"]),
                   "max_seq_length": int(values["--max-seq-length"]),
                   "iters": steps, "fine_tune_type": "lora"}, handle)
    say("Загрузка модели… готово. Обучаю на %d примерах.\n" % train, bytewise)
    delay = float(rules.get("delay_ms", 0)) / 1000.0
    fail_at = int(rules.get("fail_at", 0))
    for step in range(1, steps + 1):
        if delay:
            time.sleep(delay)
        if step % 10 == 0 or step == steps:
            say("Шаг %d из %d: потеря %.3f, ёмкость в норме\n" % (step, steps, 2.0 / step), False)
        if step % save_every == 0 and not rules.get("no_adapter"):
            weights = ("адаптер шага %d" % step).encode("utf-8")
            write(os.path.join(adapters, "%07d_adapters.safetensors" % step), weights)
            write(os.path.join(adapters, "adapters.safetensors"), weights)
        if fail_at and step == fail_at:
            say("RuntimeError: сбой Metal на шаге %d\n" % step, bytewise)
            sys.exit(1)
    if not rules.get("no_adapter"):
        write(os.path.join(adapters, "adapters.safetensors"), "готовый адаптер".encode("utf-8"))
    say("Сохранил адаптер в %s.\n" % adapters, bytewise)


if __name__ == "__main__":
    main()
