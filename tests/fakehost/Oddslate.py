"""Stand-in for the host module the strategy imports and never calls."""
