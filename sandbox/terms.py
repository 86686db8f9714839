"""What the player chose for one session, as the host's form hands it to the
strategy: the four amounts, the pair of groups and the progression. The
sandbox host keeps them beside the session so that its records, its e-mail
and its report can say what the strategy's own calls do not carry (the loss
limit, the progression, why the session stopped)."""

from dataclasses import dataclass

from zedezor_exact import PROGRESSIONS as _NAMES

# The strategy's option values (the form's) and the short names the analysis
# gives them, from the analysis package's one table of progression names.
PROGRESSIONS = {option: name for option, name in _NAMES.items() if option != name}


@dataclass(frozen=True)
class Terms:
    base_unit: int | float
    initial_balance: int | float
    goal: int | float
    max_loss: int | float
    group: str = "Tarvin change streets"
    progression: str = "Tarvin Zedezor Fibonacci"

    def __post_init__(self):
        if self.progression not in PROGRESSIONS:
            raise ValueError(f"unknown progression option {self.progression!r}; "
                             f"the options are {', '.join(map(repr, PROGRESSIONS))}")

    @property
    def progression_name(self):
        """"martingale" or "fibonacci", as the analysis names them."""
        return PROGRESSIONS[self.progression]

    @property
    def target(self):
        """The balance at which the goal is reached."""
        return self.initial_balance + self.goal

    @property
    def floor(self):
        """The balance that no lost bet may take the session below."""
        return self.initial_balance - self.max_loss
