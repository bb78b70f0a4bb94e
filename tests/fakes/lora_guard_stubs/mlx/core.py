"""The memory controls of MLX's core as the LoRA guard uses them, recorded instead of acted on.

FAKE_METAL: "0" when Metal is not available (default "1").
FAKE_RECOMMENDED: the device's max_recommended_working_set_size: a number, "missing" (no such
key), "text" (not a number) or "raise" (the query fails); missing by default.
"""

import os

calls = []


class _Metal:
    @staticmethod
    def is_available():
        return os.environ.get("FAKE_METAL", "1") == "1"

    @staticmethod
    def device_info():
        figure = os.environ.get("FAKE_RECOMMENDED", "missing")
        if figure == "raise":
            raise RuntimeError("no device")
        info = {"architecture": "applegpu_g15s"}
        if figure == "text":
            info["max_recommended_working_set_size"] = "много"
        elif figure != "missing":
            info["max_recommended_working_set_size"] = int(figure)
        return info


metal = _Metal()


def set_wired_limit(limit):
    calls.append(["set_wired_limit", limit])
    return 0


def set_cache_limit(limit):
    calls.append(["set_cache_limit", limit])
    return 0
