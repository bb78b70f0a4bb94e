"""A stand-in for the mlx-lm package under the LoRA guard in tests."""
