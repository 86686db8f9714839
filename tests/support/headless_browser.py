"""Debian's Chromium, headless, driven by Playwright (no browser is
downloaded), for the tests that open pages in a real browser."""

import os
import shutil
from contextlib import contextmanager

import pytest
from playwright.sync_api import sync_playwright

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"


@contextmanager
def chromium():
    if not os.path.exists(CHROMIUM):
        pytest.fail(f"Chromium is missing ({CHROMIUM}): run tools/system_deps.sh")
    with sync_playwright() as playwright:
        # Chromium's own sandbox cannot start as root. A runtime preloaded for
        # the modules (the sanitizer lane's) is not the browser's.
        env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        browser = playwright.chromium.launch(
            executable_path=CHROMIUM, headless=True, args=["--no-sandbox"] if os.geteuid() == 0 else [], env=env)
        try:
            yield browser
        finally:
            browser.close()
