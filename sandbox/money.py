"""Amounts as a person reads them: two decimals, always."""


def money(value):
    """`value` with two decimals and thousands separated; a value that is no
    number is shown as it is rather than lost."""
    try:
        return f"{float(value):,.2f}"
    except (TypeError, ValueError):
        return str(value)


def plain(value):
    """Two decimals without separators, for files that programs read back (CSV)."""
    try:
        return f"{float(value):.2f}"
    except (TypeError, ValueError):
        return str(value)
