"""Stand-in for the host's main module: its operations answer from the
default recording host (fakehost.DEFAULT), which clicks, saves and sends
nothing. Tests that need their own answers rebind the strategy module's
`Rondavo` (see fakehost.FakeHost.install)."""

import fakehost as _fakehost

host = _fakehost.DEFAULT
globals().update(vars(host.rondavo))
