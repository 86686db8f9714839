"""The `zedezor` command: its arguments (args), its run (run) and what it prints (output)."""
