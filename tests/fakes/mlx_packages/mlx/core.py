"""The cache controls of the MLX framework, recorded instead of acted on."""

calls = []


def set_cache_limit(limit):
    calls.append(("set_cache_limit", limit))
    return 0


def clear_cache():
    calls.append(("clear_cache",))
