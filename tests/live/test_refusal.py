"""The refused casino: an error box in front of everything, then the whole
process ends with status 0; the table is never touched."""

import os
import shutil
import subprocess
import sys
import time
import types
from pathlib import Path

import pytest

from livecase import ARGUMENTS, setting

REFUSED = setting("refused_casino")
TEXT = f"Tarvin Zedezor does not work on {setting('refused_casino_name')} yet."


class ProcessEnded(BaseException):
    pass


@pytest.fixture
def desktop(tz, host, monkeypatch):
    """Stand-ins for tkinter, its message box and os._exit, recording into the host's log."""

    class Root:
        def __init__(self):
            host.record("Tk", ())

        def __getattr__(self, name):
            return lambda *args, **kwargs: host.record(name, args, kwargs) and None

    def showerror(*args, **kwargs):
        host.record("showerror", args, kwargs)

    def exit_now(status):
        host.record("_exit", (status,))
        raise ProcessEnded(status)

    monkeypatch.setattr(tz, "tk", types.SimpleNamespace(Tk=Root))
    monkeypatch.setattr(tz, "messagebox", types.SimpleNamespace(showerror=showerror))
    monkeypatch.setattr(tz, "os", types.SimpleNamespace(_exit=exit_now))
    return host


def test_the_refusal_shows_the_box_on_a_hidden_topmost_root_then_ends_the_process(desktop, play):
    with pytest.raises(ProcessEnded):
        play(casino=REFUSED, number=0, liveStats=True)
    log = [repr(call) for call in desktop.log]
    assert log[:3] == ["Tk()", "withdraw()", "attributes('-topmost', True)"]
    assert log[3].startswith(f"showerror('Tarvin Zedezor', {TEXT!r}, parent=")
    assert desktop.log[3].kwargs["parent"].__class__.__name__ == "Root"
    assert log[4:] == ["sleep(1)", "destroy()", "_exit(0)"]


def test_the_casino_is_compared_by_equality(desktop, play):
    class SameSite(str):
        pass

    with pytest.raises(ProcessEnded):
        play(casino=SameSite(REFUSED))


def test_a_refused_casino_is_not_played_even_if_the_process_goes_on(tz, desktop, play, monkeypatch):
    # Should the host's os._exit return, nothing of the session happens.
    monkeypatch.setattr(tz, "os", types.SimpleNamespace(_exit=lambda status: desktop.record("_exit", (status,))))
    assert play(casino=REFUSED) is None
    assert desktop.names()[-1] == "_exit"
    assert "is_light" not in desktop.names()


FAKEHOST = Path(__file__).resolve().parents[1] / "fakehost"


def visible_window(title, deadline):
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


@pytest.mark.skipif(not os.environ.get("DISPLAY") or not shutil.which("xdotool"),
                    reason="needs an X display and xdotool (run under tools/with_display.sh)")
def test_the_real_error_box_appears_and_the_process_exits_with_status_0(tmp_path):
    journal = tmp_path / "host-calls.txt"
    journal.write_text("")
    arguments = dict(ARGUMENTS, casino=REFUSED, liveStats=True)
    code = f"""
import Tarvin_Zedezor as tz, fakehost
host = fakehost.FakeHost(journal={str(journal)!r})
tz.Rondavo, tz.Glimmerplot, tz.time = host.rondavo, host.glimmerplot, host.time
print("playing", flush=True)
tz.Tarvin_Zedezor_Strategy(*{list(arguments.values())!r})
print("returned to the host", flush=True)
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [str(FAKEHOST), os.environ.get("PYTHONPATH")])))
    process = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        window = visible_window("Tarvin Zedezor", time.monotonic() + 60)
        assert window, "no error box appeared"
        assert process.poll() is None  # the run waits for the user
        subprocess.run(["xdotool", "key", "--window", window, "Return"], capture_output=True)
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    assert process.returncode == 0, err
    assert out == "playing\n"
    # the one second after the box, and no host operation at all
    assert journal.read_text().splitlines() == ["sleep(1)"]
