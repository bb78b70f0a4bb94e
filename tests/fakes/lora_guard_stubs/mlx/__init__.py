"""A stand-in for the MLX framework under the LoRA guard in tests."""
