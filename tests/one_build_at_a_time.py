#!/usr/bin/python3
"""Every test that builds the suite's own build folder holds its lock, so
that no two such builds run at once: two builds in one folder run the same
steps over each other's files (a digest source that one build removes while
the other copies it, say), and a test fails by the chance of the order.

    one_build_at_a_time.py BUILD_DIR LOCK

Reads the suite's tests as CTest lists them (ctest --show-only=json-v1) and
names each test whose command runs "cmake --build BUILD_DIR" without the
resource lock LOCK. Exit code 0 when there is none, 1 otherwise.
"""

import json
import os
import subprocess
import sys


def builds_folder(command, folder):
    """Whether the command line is `cmake --build folder ...`."""
    for at, argument in enumerate(command[:-1]):
        if argument == "--build" and \
                os.path.realpath(command[at + 1]) == folder:
            return True
    return False


def main():
    folder, lock = os.path.realpath(sys.argv[1]), sys.argv[2]
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=folder,
                             stdout=subprocess.PIPE, check=True)
    tests = json.loads(listing.stdout)["tests"]
    builders, unlocked = [], []
    for test in tests:
        if not builds_folder(test.get("command", []), folder):
            continue
        builders.append(test["name"])
        locks = next((p["value"] for p in test.get("properties", [])
                      if p["name"] == "RESOURCE_LOCK"), [])
        if lock not in locks:
            unlocked.append(test["name"])
    print(f"tests that build {folder}: {', '.join(builders) or 'none'}")
    for name in unlocked:
        print(f"FAIL: {name} builds the suite's build folder without the "
              f"lock {lock}")
    return 1 if unlocked else 0


if __name__ == "__main__":
    sys.exit(main())
