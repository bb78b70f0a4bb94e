"""The sampler factory of mlx-lm, as far as the worker uses it."""


def make_sampler(temp=0.0, **extra):
    return lambda logits: logits
