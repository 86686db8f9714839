"""The `zedezor` command (also python -m zedezor_exact):

    zedezor analyze --balance 1000 --goal 100 --max-loss 500 --base-units 0.5,1,2:10:2

prints, per candidate base unit, the exact chance of reaching the goal, the
chances of the other two ends (loss floor, table limit), the expected spins
with their standard deviation, the expected final balance, and an estimate
of 10000 simulated sessions with its Wilson 95 % interval; then the best
candidate. `--json` prints the same as one JSON document, `--plot FILE`
draws it (PNG, SVG or PDF by the file's extension; needs the `plot` extra).
Nothing here needs a display, the strategy module or the host.
"""

from __future__ import annotations

import os
import sys

from .command.args import parse, parser
from .command.run import analyze


def main(argv=None):
    # numpy's BLAS would start a thread a core when first imported, which the
    # command never uses (its transforms are not BLAS): under a tight
    # address-space limit they took the room the solve's threads need.
    os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
    if not (sys.argv[1:] if argv is None else argv):
        parser().print_help(sys.stderr)  # the command alone: what it takes
        return 2
    args = parse(argv)
    if sys.stdout is None:  # started with its output closed: the answer would be lost
        print("zedezor: error: standard output is closed", file=sys.stderr)
        return 1
    try:
        return analyze(args)
    except KeyboardInterrupt:
        print("\ninterrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:  # the reader went away (| head): nothing more to say
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except OSError as error:  # the plot file could not be written
        print(f"zedezor: error: {error}", file=sys.stderr)
        return 1
    except MemoryError as error:  # beyond what --max-memory bounds: an address-space limit, say
        print(f"zedezor: error: out of memory{f' ({error})' if str(error) else ''}; a lower --max-memory "
              "or a higher memory limit may help", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
