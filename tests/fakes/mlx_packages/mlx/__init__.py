"""A stand-in for the MLX framework in tests: only what the worker calls."""
