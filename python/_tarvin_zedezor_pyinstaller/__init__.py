"""PyInstaller hooks for the strategy and installer modules, found by
PyInstaller through this distribution's `pyinstaller40` entry point, so a
host frozen in an environment where this package is installed needs no
hook of its own."""

from pathlib import Path


def get_hook_dirs():
    return [str(Path(__file__).resolve().parent)]
