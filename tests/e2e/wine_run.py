#!/usr/bin/python3
"""Runs a Windows program in the Wine machine of the end-to-end fixture:
    wine_run.py STATE PROGRAM [ARGUMENTS...]
Its output is passed on and its exit code returned."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wineenv import WineEnv  # noqa: E402

env = WineEnv.load(sys.argv[1])
os.environ["CONFORMANCE_WINE_AS_ROOT"] = "1" if os.getuid() == 0 else "0"
result = env.wine(sys.argv[2:], timeout=100)
sys.stdout.write(result.stdout.decode("latin-1"))
sys.stderr.write(result.stderr.decode("latin-1"))
sys.exit(result.returncode)
