#!/usr/bin/python3
"""The program's SHA-256 against Python's hashlib, with one compression
routine: random messages of lengths at and around every block edge up to
a few blocks and at random edges beyond, each read in pieces of several
sizes, and a file of several megabytes read in large pieces.

    sha256_hashlib.py SHA256_FILE_TOOL ROUTINE WORK_DIR

ROUTINE is "portable" or "fast"; where this machine cannot run the fast
one, the tool says so with exit code 77, and so does this check, which
CTest then reports as skipped.
"""

import hashlib
import os
import random
import subprocess
import sys

PIECES = (1, 63, 64, 65, 2048, 65536)
SKIPPED = 77


def edge_lengths(rng):
    """0 to 3 blocks and a byte, every length; then a block edge chosen at
    random up to 1 MiB, with each of its neighbours a block's padding
    distinguishes (the length word needs 9 bytes: 55 and 56 past an
    edge)."""
    lengths = list(range(0, 3 * 64 + 2))
    for _ in range(6):
        edge = 64 * rng.randrange(4, 16384)
        lengths += [edge + offset for offset in (-9, -8, -1, 0, 1, 55, 56)]
    return lengths


def program_digests(tool, routine, path, pieces):
    """The program's digest of the file at path, read in each of pieces."""
    result = subprocess.run([tool, routine, path, *map(str, pieces)],
                            capture_output=True, text=True)
    if result.returncode == SKIPPED:
        print(result.stderr.strip())
        sys.exit(SKIPPED)
    result.check_returncode()
    digests = result.stdout.split()
    if len(digests) != len(pieces):
        sys.exit(f"{tool} printed {len(digests)} digests for "
                 f"{len(pieces)} piece sizes:\n{result.stdout}")
    return digests


def main():
    tool, routine, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    seed = int.from_bytes(os.urandom(4), "little")
    rng = random.Random(seed)
    print(f"random seed {seed}")
    failures = []
    cases = []
    for n in edge_lengths(rng):
        # Short messages in every piece size; a longer one in the pieces
        # that split it in some way that the short ones do not.
        pieces = PIECES if n < 4096 else (63, 65, 2048, 65536)
        cases.append((f"{n} bytes", rng.randbytes(n), pieces))
    cases.append(("5 MiB + 3 bytes", rng.randbytes(5 * 1024 * 1024 + 3),
                  (1000, 2048, 65536)))
    path = os.path.join(work, f"message-{routine}")
    checked = 0
    for label, message, pieces in cases:
        with open(path, "wb") as f:
            f.write(message)
        expected = hashlib.sha256(message).hexdigest()
        for piece, got in zip(pieces,
                              program_digests(tool, routine, path, pieces)):
            checked += 1
            if got != expected:
                failures.append(f"{label} in pieces of {piece}: {got}, "
                                f"hashlib {expected}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{routine}: {checked} digests compared, {len(failures)} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
