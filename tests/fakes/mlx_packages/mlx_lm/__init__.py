"""A stand-in for the mlx-lm package in tests.

The model folder's "fake_model.json" says how the fake behaves:

  {"load_error": "text",       # load raises this
   "load_exit": 4,             # the process exits with this code while loading
   "load_delay_ms": 0,         # pause before the load ends
   "noise": true,              # print to standard output while loading and generating
   "pieces": ["При", "вет"],   # generated text, one piece per step
   "delay_ms": 0,              # pause before each step
   "exit_after": 1,            # the process exits after this many steps
   "finish": "stop",           # finish reason of the last step
   "echo_prompt": true}        # generate one piece that describes the prompt's token ids

load records its arguments in "load_calls.jsonl" in the model folder. The tokenizer turns
the chat messages into one token per character of their joined contents (token i is i).
"""

import json
import os
import sys
import time


class _Tokenizer:
    def apply_chat_template(self, messages, add_generation_prompt=False, tokenize=False, **extra):
        if "enable_thinking" in extra and os.environ.get("FAKE_MLX_NO_THINKING_ARG"):
            raise TypeError("unexpected keyword argument 'enable_thinking'")
        text = "".join(message.get("content", "") for message in messages)
        return list(range(len(text)))


class _Model:
    def __init__(self, folder, behaviour):
        self.folder = folder
        self.behaviour = behaviour


class _Step:
    def __init__(self, text, finish_reason=None):
        self.text = text
        self.finish_reason = finish_reason


def _behaviour(folder):
    try:
        with open(os.path.join(folder, "fake_model.json"), encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return {}


def load(path, adapter_path=None, model_config=None, **extra):
    behaviour = _behaviour(path)
    with open(os.path.join(path, "load_calls.jsonl"), "a", encoding="utf-8") as handle:
        handle.write(
            json.dumps({"adapter_path": adapter_path, "model_config": model_config}) + "\n"
        )
    if behaviour.get("noise"):
        print("loading weights... 100%")
    if behaviour.get("load_delay_ms"):
        time.sleep(behaviour["load_delay_ms"] / 1000.0)
    if "load_exit" in behaviour:
        sys.stderr.write("fatal: cannot map the weights\n")
        sys.stderr.flush()
        os._exit(int(behaviour["load_exit"]))
    if behaviour.get("load_error"):
        raise RuntimeError(behaviour["load_error"])
    return _Model(path, behaviour), _Tokenizer()


def stream_generate(model, tokenizer, prompt, max_tokens=256, sampler=None,
                    prompt_progress_callback=None, **extra):
    behaviour = model.behaviour
    ids = list(prompt)
    if prompt_progress_callback:
        prompt_progress_callback(len(ids), len(ids))
    if behaviour.get("echo_prompt"):
        middle = (ids[2047], ids[2048]) if len(ids) > 2048 else (-1, -1)
        pieces = ["%d %d %d %d %d" % (len(ids), ids[0], middle[0], middle[1], ids[-1])]
    else:
        pieces = behaviour.get("pieces", ["ok"])
    pieces = pieces[:max_tokens]
    for index, piece in enumerate(pieces):
        if "exit_after" in behaviour and index == int(behaviour["exit_after"]):
            sys.stdout.flush()
            os._exit(3)
        if behaviour.get("delay_ms"):
            time.sleep(behaviour["delay_ms"] / 1000.0)
        if behaviour.get("noise"):
            print("step", index)
        last = index == len(pieces) - 1
        yield _Step(piece, behaviour.get("finish", "stop") if last else None)
