"""Present so that the environment probe finds the Qwen 3.5 architecture."""
