"""Amounts as a person reads them: two decimals, always."""


def _two_decimals(value, spec):
    # A value that is no number is shown as it is rather than lost.
    try:
        return format(float(value), spec)
    except (TypeError, ValueError):
        return str(value)


def money(value):
    """`value` with two decimals and thousands separated."""
    return _two_decimals(value, ",.2f")


def plain(value):
    """Two decimals without separators, for files that programs read back (CSV)."""
    return _two_decimals(value, ".2f")
