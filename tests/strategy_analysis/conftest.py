import sys
from pathlib import Path

# The plain-Python oracle beside these tests.
sys.path.insert(0, str(Path(__file__).resolve().parent))
