#!/usr/bin/python3
"""The figures of the benchmark, one a line (scripts/bench runs this after
building the windows preset):

    bench.py BUILD_DIR RUNS

- the size of setup.exe, of its headers and of each section;
- under Wine: the time from starting setup.exe to its confirmation box
  appearing, against a program that only shows one box (onebox.exe);
- under Wine: a whole install of a 256 MiB data file, from the answer Yes to
  the closing box, against the same two boxes around three plain CopyFileA
  calls (copier.exe).

Times are medians over RUNS alternating runs of each, after a warm-up run of
each. The programs run in a fresh Wine prefix on an Xvfb of its own, started
through the end-to-end driver, whose report gives each box the microseconds
since it started the program.
"""

import os
import shutil
import statistics
import sys

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from wineenv import Driver, WineEnv, WineError, cache_value  # noqa: E402

SUFFIXES = (".scr", ".dat", "uninstall.exe")
DISK = "Saver Disk"  # the distribution folder, on the prefix's C: drive


def sizes(setup_exe):
    image = pefile.PE(setup_exe)
    print(f"setup.exe: {len(image.__data__)} bytes")
    print(f"headers: {image.OPTIONAL_HEADER.SizeOfHeaders} bytes")
    for section in image.sections:
        name = section.Name.rstrip(b"\0").decode()
        print(f"{name}: {section.SizeOfRawData} bytes")
        print(f"{name} used: {section.Misc_VirtualSize} bytes")


class Bench:
    def __init__(self, env, driver):
        self.env = env
        self.driver = driver
        self.case = os.path.join(env.root, "bench-case.txt")

    def run(self, cmdline, answers):
        """One run in the distribution folder: its boxes' times (in
        microseconds since the start), after checking that it ended by
        itself with exit code 0."""
        # A look for a box every millisecond, as a user's eye is quicker
        # than the tests' usual 20 ms.
        Driver.case_file(self.case, f"C:\\{DISK}", cmdline, "",
                         answers=answers, timeout=120, poll_ms=1)
        events = self.driver.run(self.case)
        exits = [e["code"] for e in events if e["event"] == "exit"]
        if exits != [0]:
            raise WineError(f"{cmdline}: no clean exit: {events}")
        return [e["us"] for e in events if e["event"] == "box"]

    def first_box(self, cmdline):
        """From the start to the first box, answered No."""
        return self.run(cmdline, ["no"])[0]

    def between_boxes(self, cmdline):
        """From the first box (answered Yes at once) to the second, of a run
        that shows exactly two: the question and the closing message."""
        times = self.run(cmdline, ["yes", "ok"])
        if len(times) != 2:
            raise WineError(f"{cmdline}: expected two boxes, saw "
                            f"{len(times)}")
        return times[1] - times[0]


def same_bytes(path_a, path_b):
    if not os.path.isfile(path_b):
        return False
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        while True:
            chunk = a.read(1 << 20)
            if chunk != b.read(1 << 20):
                return False
            if not chunk:
                return True


def median_ms(label, times):
    value = statistics.median(times) / 1000
    print(f"{label} (median of {len(times)}): {value:.1f} ms")
    return value


def alternate(runs, first, second):
    """RUNS runs of each, alternating, after a warm-up run of each."""
    first()
    second()
    a, b = [], []
    for _ in range(runs):
        a.append(first())
        b.append(second())
    return a, b


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or \
            int(sys.argv[2]) < 1:
        raise SystemExit(__doc__)
    build, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    setup_exe = os.path.join(build, "setup.exe")
    name = cache_value(build, "SAVER_NAME")
    if not name:
        raise SystemExit("bench: SAVER_NAME is not in the build's cache")
    sizes(setup_exe)
    sys.stdout.flush()

    env = WineEnv.create(name="setup-bench-")
    try:
        bench = Bench(env, Driver(env, os.path.join(build, "tests", "e2e",
                                                    "driver.exe")))
        # The distribution folder: setup.exe, the yardsticks and the saver's
        # files.
        disk = env.drive_c(DISK)
        os.makedirs(disk)
        for program in ("setup.exe", "bench/onebox.exe", "bench/copier.exe"):
            shutil.copy(os.path.join(build, program), disk)
        for suffix in SUFFIXES:
            shutil.copyfile(os.path.join(ROOT, "samples", "sample" + suffix),
                            os.path.join(disk, name + suffix))

        setup, onebox = alternate(runs,
                                  lambda: bench.first_box("setup.exe"),
                                  lambda: bench.first_box("onebox.exe"))
        a = median_ms("start to confirmation box, setup.exe", setup)
        b = median_ms("start to box, onebox.exe", onebox)
        print(f"start-up ratio, setup.exe / onebox.exe: {a / b:.2f}")
        sys.stdout.flush()

        # A whole install of a large payload: the data file is 256 MiB.
        data = os.path.join(disk, name + ".dat")
        with open(data, "wb") as f:
            for _ in range(256):
                f.write(os.urandom(1 << 20))
        installed = os.path.join(env.windows_folder(), name + ".dat")
        copier = "copier.exe " + (f'"{name}"' if " " in name else name)

        def installs(cmdline):
            """A run that must leave the data file installed."""
            def run():
                if os.path.exists(installed):
                    os.remove(installed)
                time = bench.between_boxes(cmdline)
                if not same_bytes(data, installed):
                    raise WineError(f"{cmdline} did not install the data "
                                    "file; the install figures are void")
                return time
            return run

        setup, copied = alternate(runs, installs("setup.exe"),
                                  installs(copier))
        a = median_ms("install of 256 MiB, setup.exe", setup)
        b = median_ms("install of 256 MiB, copier.exe", copied)
        print(f"install ratio, setup.exe / copier.exe: {a / b:.2f}")
    finally:
        env.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
