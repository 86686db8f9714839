"""The sandbox host's live-graph module: GlimmerPlot, a balance chart that
is shown in a Tk window when a display is available and written to a PNG in
the session's output folder when the strategy hands it control (run())."""

from sandbox import chart as _chart
from sandbox import session as _session


class GlimmerPlot:
    def __init__(self, title, strategy_name, icon_path, initial_balance):
        self._session = _session.active()
        self._session.record("GlimmerPlot", (title, strategy_name, icon_path, initial_balance))
        self.title, self.strategy_name, self.icon_path = title, strategy_name, icon_path
        self.initial_balance = initial_balance
        self.name = strategy_name
        self.spins, self.balances, self.stake = [], [], 0
        self.updates = 0
        self.png_path = None
        self.window = None
        wanted = self._session.chart_window
        if wanted or (wanted is None and _chart.display_available()):
            try:
                self.window = _chart.Window(f"{title} - {strategy_name}", icon_path)
            except Exception:
                if wanted:  # a window was asked for explicitly: say why there is none
                    raise
        self._session.charts.append(self)

    def update_graph(self, name, spins, balances, stake):
        self._session.record("update_graph", (name, spins, balances, stake))
        if len(spins) != len(balances):
            raise ValueError(f"{len(spins)} spins but {len(balances)} balances")
        # Copies: the caller goes on appending to its own lists.
        self.name, self.spins, self.balances, self.stake = name, list(spins), list(balances), stake
        self.updates += 1
        if self.window is not None:
            self.window.show(self.image())

    def keep_alive(self):
        self._session.record("keep_alive", ())
        if self.window is not None:
            self.window.pump()

    def run(self):
        """Writes the chart's PNG, then keeps the window (if any) up for the
        session's linger time or until the user closes it."""
        self._session.record("run", ())
        self.png_path = self._session.write_chart(self.image())
        if self.window is not None:
            self.window.show(self.image())
            self.window.linger(self._session.chart_linger)
            self.close()

    def image(self):
        terms = self._session.terms
        return _chart.render(self.title, self.name, self.spins, self.balances, self.initial_balance, self.stake,
                             goal=terms.target if terms else None, floor=terms.floor if terms else None,
                             currency=self._session.currency)

    def close(self):
        if self.window is not None:
            self.window.close()
            self.window = None
