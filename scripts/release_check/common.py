"""What every part of the release check shares: the verdicts' exceptions,
the report's printing and quoting, running a tool, a file's SHA-256, and
the Python modules that reading an image needs (None when missing:
check_tools says so)."""

import hashlib
import os
import subprocess

REPO = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
SUFFIXES = (".scr", ".dat", "uninstall.exe")

try:
    import pefile
except ImportError:
    pefile = None
try:
    from asn1crypto import cms
    from asn1crypto import parser as asn1_parser
except ImportError:
    cms = asn1_parser = None


class Failure(Exception):
    """The published zip fails a check (verdict FAIL)."""


class NotChecked(Exception):
    """The check could not be made (verdict NOT CHECKED)."""


def say(text=""):
    """One line of the report, at once (the rebuild takes seconds)."""
    print(text, flush=True)


def quoted(text):
    """Text shown in double quotes, safely (a name may hold a quote ')."""
    return f'"{shown(text)}"'


def shown(text):
    """Text as it can be printed safely: control and non-ASCII characters
    escaped, so that a name taken from a file cannot move the terminal."""
    return "".join(c if " " <= c <= "~" else c.encode(
        "unicode_escape", "backslashreplace").decode("ascii") for c in text)


def run(command, **kwargs):
    """Runs a command without a shell; its output as text, never raises for
    its exit code."""
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", **kwargs)


def sha256(path):
    """The file's SHA-256, in hexadecimal."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()
