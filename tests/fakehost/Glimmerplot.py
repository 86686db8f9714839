"""Stand-in for the host's live-graph module: windows that only record."""

import fakehost as _fakehost

GlimmerPlot = _fakehost.DEFAULT.glimmerplot.GlimmerPlot
