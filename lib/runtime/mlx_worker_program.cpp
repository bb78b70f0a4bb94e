// The MLX worker program, written into the runtime folder before every start of the worker.

#include "runtime/mlx_worker.h"

namespace hv {

namespace {

// The Python side of the line protocol. It duplicates descriptor 1 for its own messages and then
// points descriptor 1 at the error output, so a library that prints cannot break a JSON line. A
// prompt over the limit keeps its start and its end: with 16384 the first 2048 tokens and the last
// 14336 remain, with 1000 the first 512 and the last 488. Text is sent in batches of eight pieces
// or after a quarter of a second, checked as each step arrives, and a bare count goes out when
// steps bring no text for 0.8 seconds.
constexpr char _program[] = R"PY(# MLX chat worker of Halvetor: loads one model, then answers JSON-line requests.
# Protocol lines go only to the original standard output; everything else that anything in
# this process prints ends up on the error output, which the application logs.
import gc
import json
import os
import sys
import tempfile
import time
import traceback

_protocol = os.fdopen(os.dup(1), "w", encoding="utf-8", buffering=1)
os.dup2(2, 1)
sys.stdout = sys.stderr


def send(obj):
    _protocol.write(json.dumps(obj, ensure_ascii=False) + "\n")
    _protocol.flush()


try:
    import mlx.core as mx
except Exception:
    mx = None


def _cache_limit():
    for owner in (mx, getattr(mx, "metal", None)):
        if owner is not None and hasattr(owner, "set_cache_limit"):
            owner.set_cache_limit(512 * 1024 * 1024)
            return


def _clear_cache():
    for owner in (mx, getattr(mx, "metal", None)):
        if owner is not None and hasattr(owner, "clear_cache"):
            owner.clear_cache()
            return


def _write_json_atomic(path, data):
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".tokenizer_config.", suffix=".tmp")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            json.dump(data, out, indent=2, ensure_ascii=False)
            out.write("\n")
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _fixes(model):
    fixes = {}
    try:
        with open(os.path.join(model, "config.json"), encoding="utf-8") as handle:
            config = json.load(handle)
    except Exception:
        config = None
    if isinstance(config, dict):
        if config.get("model_type") == "nemotron_h" and "time_step_limit" not in config:
            fixes["time_step_limit"] = [0.0, float("inf")]
        if isinstance(config.get("hybrid_override_pattern"), str):
            fixes["hybrid_override_pattern"] = list(config["hybrid_override_pattern"])
    try:
        path = os.path.join(model, "tokenizer_config.json")
        with open(path, encoding="utf-8") as handle:
            tokenizer = json.load(handle)
        if isinstance(tokenizer, dict) and tokenizer.get("tokenizer_class") == "TokenizersBackend":
            tokenizer["tokenizer_class"] = "PreTrainedTokenizerFast"
            _write_json_atomic(path, tokenizer)
    except Exception:
        pass
    return fixes


def _prompt_ids(tokenizer, messages):
    try:
        return tokenizer.apply_chat_template(
            messages, add_generation_prompt=True, tokenize=True, enable_thinking=False
        )
    except TypeError:
        return tokenizer.apply_chat_template(messages, add_generation_prompt=True, tokenize=True)


def _answer(model, tokenizer, request, stream_generate, make_sampler):
    ids = list(_prompt_ids(tokenizer, request.get("messages") or []))
    limit = max(512, int(request.get("max_prompt") or 16384))
    if len(ids) > limit:
        head = min(2048, max(512, limit // 2))
        ids = ids[:head] + ids[len(ids) - (limit - head):]
        send({"p": "trim/" + str(limit)})
    temperature = request.get("temperature")
    sampler = make_sampler(temp=0.3 if temperature is None else float(temperature))
    reason = "stop"
    count = 0
    pieces = []
    last = time.monotonic()
    send({"h": 0})

    def progress(done, total):
        send({"p": str(done) + "/" + str(total)})

    for step in stream_generate(
        model,
        tokenizer,
        prompt=ids,
        max_tokens=int(request.get("max_tokens") or 16384),
        sampler=sampler,
        prompt_progress_callback=progress,
    ):
        text = getattr(step, "text", "")
        if text:
            pieces.append(text)
            count += 1
        now = time.monotonic()
        if pieces and (len(pieces) >= 8 or now - last >= 0.25):
            send({"t": "".join(pieces), "h": count})
            pieces = []
            last = now
        elif now - last >= 0.8:
            send({"h": count})
            last = now
        finish = getattr(step, "finish_reason", None)
        if finish:
            reason = finish
    if pieces:
        send({"t": "".join(pieces), "h": count})
    send({"done": True, "reason": reason})
    try:
        _clear_cache()
        gc.collect()
    except Exception:
        pass


def main():
    try:
        _cache_limit()
    except Exception:
        pass
    model = sys.argv[1] if len(sys.argv) > 1 else ""
    adapter = sys.argv[2] if len(sys.argv) > 2 else ""
    if adapter in ("", "-"):
        adapter = None
    try:
        from mlx_lm import load, stream_generate
        from mlx_lm.sample_utils import make_sampler

        fixes = _fixes(model)
        options = {}
        if adapter:
            options["adapter_path"] = adapter
        if fixes:
            options["model_config"] = fixes
        loaded = load(model, **options)
        net, tokenizer = loaded[0], loaded[1]
    except Exception as error:
        send({"error": str(error) or type(error).__name__})
        traceback.print_exc(file=sys.stderr)
        sys.stderr.flush()
        sys.exit(1)
    send({"ready": True})
    for raw in sys.stdin:
        if not raw.strip():
            continue
        try:
            request = json.loads(raw)
            if not isinstance(request, dict):
                raise ValueError("request is not a JSON object")
            _answer(net, tokenizer, request, stream_generate, make_sampler)
        except Exception as error:
            send({"error": str(error) or type(error).__name__})
            traceback.print_exc(file=sys.stderr)
            sys.stderr.flush()


if __name__ == "__main__":
    main()
)PY";

} // namespace

// The keys in this text and the parsing in MlxWorker form one contract and must change together.
// "ready" or "error" settles the load; later "p" reports prompt progress, "t" carries text, "h" a
// count, and "done" or "error" ends a request. The end event holds no text, so the receiver has to
// add up the "t" pieces. "t" must stay the first key of its line, because the log filter looks at
// the start of the line. A load error ends the process with code 1, while an error in one request
// leaves the loop running for the next. The loop ends when its input is closed.
QByteArray MlxWorker::program()
{
    // The constructor copies the characters up to the first null byte, so the program text must
    // never contain one; the caller owns the copy. In the raw literal a backslash stays a
    // backslash, which is why "\n" reaches Python as an escape and not as a line break. The text
    // begins right after the opening parenthesis and ends with a line break, so it can be written
    // to a file as it is. The closing mark, a parenthesis followed by PY and a quote, must not
    // occur inside the Python code, or the literal would end there.
    return QByteArray(_program);
}

} // namespace hv
