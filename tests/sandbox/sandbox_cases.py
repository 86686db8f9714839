"""Names the sandbox tests share: the table they open and the repository."""

from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CASINO, TABLE, CURRENCY, VERSION = "Sandbox Casino", "Roulette 1", "EUR", "sandbox-1"
