"""The parts of scripts/verify_release.py, one subject each."""
