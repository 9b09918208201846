#!/usr/bin/python3
"""The figures of the benchmark, one a line (scripts/bench runs this after
building the windows preset and the two setup.exe of the install figures):

    bench.py BUILD_DIR TYPICAL_BUILD LARGE_BUILD RUNS

- the processor (its model, maker, family and model numbers, and whether
  it has the SHA extensions) and the load average, at the start and the
  end, so that the figures of two machines are never read as one;
- the size of BUILD_DIR's setup.exe, of its headers and of each section;
- under Wine: the time from starting that setup.exe to its confirmation box
  appearing, against a program that only shows one box (onebox.exe);
- the time setup.exe's SHA-256 takes under Wine to hash LARGE_BUILD's data
  file as setup.exe reads a copy back (sha256_speed.exe), with each of its
  compression routines (the fast one where this processor and system allow
  it), against the machine's sha256sum and openssl dgst -sha256 on the same
  file, and the ratios of their throughputs; the bench stops unless all
  give the same digest; then the compression alone, in memory: each
  routine and openssl's (Python's hashlib) on the file's first 64 KiB
  piece added 4096 times, and the reads' share of the time from the file;
- under Wine: a whole install of the payload of TYPICAL_BUILD and then of
  LARGE_BUILD by that build's own setup.exe (it installs only the files whose
  digests it carries), from the answer Yes to the closing box, against the
  same two boxes around three plain CopyFileA calls (copier.exe); each run
  must have installed the three files byte for byte, or the bench stops;
- under Wine: the unattended install of TYPICAL_BUILD's payload
  (setup.exe /S) and its removal by the key's QuietUninstallString, each
  started and waited for as a package manager does (waiter.exe: the started
  process alone, to its end, exit code 0 required); each install must leave
  the three files and the key, each removal neither (its uninstaller's own
  file within seconds). A setup.exe or an uninstaller without an unattended
  mode (a box, an exit code other than 0, no QuietUninstallString) is
  reported as not measured, with what it did;
- under Wine, side by side: that unattended removal against Windows
  Installer's msiexec /x /qn removing a package of the same three files in
  the Windows folder (built by wixl from the same bytes), each installed
  afresh before each of its timed removals and waited for alone, taking
  turns, and the ratio of the medians.

Times are medians over RUNS alternating runs of each, after a warm-up run of
each, with their spread (the fastest and the slowest run). The programs run in a fresh Wine prefix on an Xvfb of its own, started
through the end-to-end driver, whose report gives each box the microseconds
since it started the program.
"""

import hashlib
import os
import shutil
import statistics
import ssl
import subprocess
import sys
import time

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from wineenv import (Driver, WineEnv, WineError, cache_value,  # noqa: E402
                     windows_path)

SUFFIXES = (".scr", ".dat", "uninstall.exe")
MIB = 1 << 20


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

    def run(self, disk, cmdline, answers):
        """One run in the distribution folder `disk`: its boxes' times (in
        microseconds since the start), after checking that it ended by
        itself with exit code 0."""
        # A look for a box every millisecond, as a user's eye is quicker
        # than the tests' usual 20 ms.
        Driver.case_file(self.case, disk.windows_path, cmdline, "",
                         answers=answers, timeout=120, poll_ms=1)
        events = self.driver.run(self.case)
        exits = [e["code"] for e in events if e["event"] == "exit"]
        if exits != [0]:
            raise WineError(f"{cmdline}: no clean exit: {events}")
        return [e["us"] for e in events if e["event"] == "box"]

    def first_box(self, disk, cmdline):
        """From the start to the first box, answered No."""
        return self.run(disk, cmdline, ["no"])[0]

    def between_boxes(self, disk, cmdline):
        """From the first box (answered Yes at once) to the second, of a run
        that shows exactly two: the question and the closing message."""
        times = self.run(disk, cmdline, ["yes", "ok"])
        if len(times) != 2:
            raise WineError(f"{cmdline}: expected two boxes, saw "
                            f"{len(times)}")
        return times[1] - times[0]


class Disk:
    """A distribution folder on the prefix's C: drive: a build's setup.exe
    with the saver's files whose digests it carries (the build's staged
    payload), and the yardsticks."""

    def __init__(self, env, folder, build, yardsticks):
        self.name = cache_value(build, "SAVER_NAME")
        if not self.name:
            raise SystemExit(f"bench: SAVER_NAME is not in {build}'s cache")
        self.path = env.drive_c(folder)
        self.windows_path = f"C:\\{folder}"
        os.makedirs(self.path)
        shutil.copy(os.path.join(build, "setup.exe"), self.path)
        for program in ("onebox.exe", "copier.exe"):
            shutil.copy(os.path.join(yardsticks, program), self.path)
        self.files = [self.name + suffix for suffix in SUFFIXES]
        for file in self.files:
            shutil.copyfile(os.path.join(build, "payload", file),
                            os.path.join(self.path, file))
        quoted = f'"{self.name}"' if " " in self.name else self.name
        self.copier = "copier.exe " + quoted

    def file(self, suffix):
        return os.path.join(self.path, self.name + suffix)

    def label(self):
        """The payload's files of 1 MiB or more, with their sizes."""
        sizes = [(os.path.getsize(self.file(suffix)), suffix)
                 for suffix in SUFFIXES]
        return ", ".join(f"{size // MIB} MiB {suffix}"
                         for size, suffix in sizes if size >= MIB)


def same_bytes(path_a, path_b):
    if not os.path.isfile(path_b):
        return False
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        while True:
            chunk = a.read(MIB)
            if chunk != b.read(MIB):
                return False
            if not chunk:
                return True


def median_ms(label, times, size=None):
    """Prints the median of `times` (in microseconds) in milliseconds, with
    the fastest and the slowest run, and with `size` the throughput of that
    many bytes in the median time."""
    value = statistics.median(times) / 1000
    rate = f", {size / MIB / value * 1000:.0f} MiB/s" if size else ""
    spread = f" (spread {min(times) / 1000:.1f} to {max(times) / 1000:.1f})"
    print(f"{label} (median of {len(times)}): {value:.1f} ms{rate}{spread}")
    return value


def alternate(runs, *programs):
    """RUNS runs of each program, taking turns, after a warm-up run of
    each; the times of each."""
    for program in programs:
        program()
    times = [[] for _ in programs]
    for _ in range(runs):
        for program, own in zip(programs, times):
            own.append(program())
    return times


def start_up(bench, disk, runs):
    setup, onebox = alternate(runs,
                              lambda: bench.first_box(disk, "setup.exe"),
                              lambda: bench.first_box(disk, "onebox.exe"))
    a = median_ms("start to confirmation box, setup.exe", setup)
    b = median_ms("start to box, onebox.exe", onebox)
    print(f"start-up ratio, setup.exe / onebox.exe: {a / b:.2f}")


def timed_command(command, digests):
    """A run of a host program that prints a digest first: its time from
    start to end, in microseconds."""
    def run():
        start = time.perf_counter()
        result = subprocess.run(command, check=True, stdout=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        digests.add(result.stdout.split()[-1 if b"=" in result.stdout
                                         else 0].decode())
        return elapsed * 1e6
    return run


def processor():
    """The processor's model, as Linux names it, with its maker's name, its
    family and model numbers and whether it has the SHA extensions: printed
    with the figures, so that those of two machines are never read as
    one."""
    facts = {}
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            key, _, value = line.partition(":")
            facts.setdefault(key.strip(), value.strip())
    flags = facts.get("flags", "").split()
    sha = "yes" if "sha_ni" in flags else "no"
    print(f"processor: {facts.get('model name', 'unknown')} "
          f"({facts.get('vendor_id', 'unknown maker')}, family "
          f"{facts.get('cpu family', '?')}, model {facts.get('model', '?')}; "
          f"SHA extensions: {sha}), {os.cpu_count()} logical processors")


def load(when):
    """The machine's load average, which the figures met."""
    print(f"load average {when}: " + " ".join(
        f"{value:.2f}" for value in os.getloadavg()))


PIECE = 65536  # the read-back's piece
PIECES_IN_MEMORY = 4096  # 256 MiB


def openssl_in_memory(piece, digests):
    """openssl's SHA-256 of `piece` added PIECES_IN_MEMORY times, in memory:
    Python's hashlib, which calls the same OpenSSL library as the openssl
    command; None where this Python's hashlib does not take SHA-256 from
    OpenSSL."""
    if getattr(hashlib.sha256, "__name__", "") != "openssl_sha256":
        return None

    def run():
        start = time.perf_counter()
        hash = hashlib.sha256()
        for _ in range(PIECES_IN_MEMORY):
            hash.update(piece)
        digest = hash.hexdigest()
        elapsed = time.perf_counter() - start
        digests.add(digest)
        return elapsed * 1e6
    return run


def hashing(env, speed_exe, path, runs):
    """setup.exe's SHA-256 (sha256_speed.exe, under Wine), with each of its
    routines, against sha256sum's and openssl's on the file `path`: the
    same digest from all, or the bench stops. Then the compression alone:
    each routine and openssl's on the file's bytes in memory, so that the
    reads and the compression are seen apart: the file's first 64 KiB
    piece, added 4096 times (256 MiB) in the cache, as a read-back's piece
    lies in it."""
    size = os.path.getsize(path)
    digests = set()
    memory_digests = set()

    def ours(routine, *mode):
        expected = PIECE * PIECES_IN_MEMORY if mode else size
        own = memory_digests if mode else digests

        def run():
            result = env.wine([speed_exe, routine, windows_path(path), *mode],
                              check=True)
            digest, count, seconds, ran = result.stdout.decode().split()
            if int(count) != expected or ran != routine:
                raise WineError(f"sha256_speed.exe {routine}: ran {ran}, "
                                f"hashed {count} of {expected} bytes")
            own.add(digest)
            return float(seconds) * 1e6
        return run

    routines = ["portable"]
    refused = env.wine([speed_exe, "fast", windows_path(path)])
    if refused.returncode == 0:
        routines.insert(0, "fast")
    else:
        print("SHA-256, setup.exe's fast routine: not chosen on this "
              "processor and system; the portable one alone is timed")
    programs = [ours(routine) for routine in routines]
    programs.append(timed_command(["sha256sum", path], digests))
    programs.append(timed_command(["openssl", "dgst", "-sha256", path],
                                  digests))
    times = alternate(runs, *programs)
    label = f"SHA-256 of {size // MIB} MiB"
    medians = {}
    for routine, own in zip(routines, times):
        medians[routine] = median_ms(
            f"{label}, setup.exe's {routine} routine under Wine", own, size)
    medians["sha256sum"] = median_ms(f"{label}, sha256sum", times[-2], size)
    medians["openssl"] = median_ms(f"{label}, openssl dgst -sha256",
                                   times[-1], size)
    for routine in routines:
        for yardstick in ("sha256sum", "openssl"):
            print(f"SHA-256 throughput ratio, setup.exe's {routine} / "
                  f"{yardstick}: {medians[yardstick] / medians[routine]:.2f}")
    sys.stdout.flush()

    if len(digests) != 1:
        raise SystemExit(f"bench: setup.exe's SHA-256, sha256sum and openssl "
                         f"disagree on {path}: {sorted(digests)}")
    with open(path, "rb") as f:
        piece = f.read(PIECE)
    programs = [ours(routine, "memory") for routine in routines]
    theirs = openssl_in_memory(piece, memory_digests)
    if theirs:
        programs.append(theirs)
    times = alternate(runs, *programs)
    if len(memory_digests) != 1:
        raise SystemExit(f"bench: setup.exe's SHA-256 and openssl disagree "
                         f"on a piece of {path} in memory: "
                         f"{sorted(memory_digests)}")
    label = (f"SHA-256 of {PIECE * PIECES_IN_MEMORY // MIB} MiB in memory "
             f"(a 64 KiB piece of the file {PIECES_IN_MEMORY} times)")
    in_memory = {}
    for routine, own in zip(routines, times):
        in_memory[routine] = median_ms(
            f"{label}, setup.exe's {routine} routine under Wine", own,
            PIECE * PIECES_IN_MEMORY)
    if not theirs:
        print(f"{label}, openssl: not measured: this Python's hashlib does "
              "not take SHA-256 from OpenSSL")
        return
    in_memory["openssl"] = median_ms(
        f"{label}, openssl (Python's hashlib, {ssl.OPENSSL_VERSION})",
        times[-1], PIECE * PIECES_IN_MEMORY)
    for routine in routines:
        print(f"SHA-256 in-memory throughput ratio, setup.exe's {routine} / "
              f"openssl: {in_memory['openssl'] / in_memory[routine]:.2f}")
    scale = size / (PIECE * PIECES_IN_MEMORY)
    for routine in routines:
        print(f"SHA-256 of {size // MIB} MiB, setup.exe's {routine} routine: "
              f"the reads (file - memory, per byte): "
              f"{medians[routine] - in_memory[routine] * scale:.1f} ms")


def install(bench, disk, runs):
    """A whole install of the disk's payload by its setup.exe, against the
    copier's plain copies."""
    installed = [os.path.join(bench.env.windows_folder(), file)
                 for file in disk.files]

    def installs(cmdline):
        """A run that must leave the three files installed."""
        def run():
            for path in installed:
                if os.path.exists(path):
                    os.remove(path)
            time_us = bench.between_boxes(disk, cmdline)
            for file, path in zip(disk.files, installed):
                if not same_bytes(os.path.join(disk.path, file), path):
                    raise WineError(f"{cmdline} did not install {file}; "
                                    "the install figures are void")
            return time_us
        return run

    setup, copied = alternate(runs, installs("setup.exe"),
                              installs(disk.copier))
    label = disk.label()
    a = median_ms(f"install of {label}, setup.exe", setup)
    b = median_ms(f"install of {label}, copier.exe", copied)
    print(f"install ratio ({label}), setup.exe / copier.exe: {a / b:.2f}")
    print(f"install ({label}), setup.exe - copier.exe: {a - b:.1f} ms")


UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
OWN_FILE_SECONDS = 10  # the uninstaller's own file goes "within seconds"


class Unattended:
    """setup.exe /S and the QuietUninstallString of the disk's saver, run
    as a package manager runs them: started, the one process waited for."""

    def __init__(self, bench, disk, waiter):
        self.bench = bench
        self.disk = disk
        self.waiter = waiter
        self.case = os.path.join(bench.env.root, "waiter-case.txt")
        self.key = f"{UNINSTALL}\\{disk.name}"
        self.installed = [os.path.join(bench.env.windows_folder(), file)
                          for file in disk.files]
        # By its full path, as a package manager starts the setup.exe of
        # the zip it unpacked.
        self.setup = f'"{disk.windows_path}\\setup.exe" /S'

    def probe(self, folder, cmdline):
        """A run through the end-to-end driver, which answers a box that a
        program without an unattended mode shows: why it is not one (None
        when it showed no box and exited 0)."""
        Driver.case_file(self.bench.case, folder, cmdline, "", timeout=60)
        events = self.bench.driver.run(self.bench.case)
        boxes = [e for e in events if e["event"] == "box"]
        exits = [e["code"] for e in events if e["event"] == "exit"]
        code = exits[0] if exits else "none"
        if not boxes and code == 0:
            return None
        shown = f', and it showed the box "{boxes[0]["caption"]}"' \
            if boxes else ""
        return f"exit code {code}{shown}"

    def quiet_uninstall_string(self):
        """The key's QuietUninstallString, or None."""
        value = self.bench.driver.key(self.key)["values"].get(
            "QuietUninstallString")
        return value[1].rstrip(b"\0").decode("latin-1") if value else None

    def waited(self, folder, cmdline):
        """The microseconds from the start to the end of the started
        process, which must exit with 0."""
        with open(self.case, "wb") as case:
            case.write(f"{folder}\n{cmdline}\n30000\n".encode("latin-1"))
        result = self.bench.env.wine([self.waiter, windows_path(self.case)],
                                     check=True, timeout=60)
        code, us = result.stdout.decode().split()
        if code != "0":
            raise WineError(f"{cmdline}: exit code {code} in an unattended "
                            "run; the unattended figures are void")
        return int(us)

    def own_file_gone(self):
        """Waits (at most OWN_FILE_SECONDS) for the uninstaller's own file
        to go after a removal, or stops the bench."""
        deadline = time.monotonic() + OWN_FILE_SECONDS
        while os.path.exists(self.installed[2]):
            if time.monotonic() > deadline:
                raise WineError(f"{self.disk.files[2]} still there "
                                f"{OWN_FILE_SECONDS} s after its removal")
            time.sleep(0.05)

    def install(self):
        """setup.exe /S in the disk's folder: the three files and the key
        there at its end."""
        us = self.waited(self.disk.windows_path, self.setup)
        for file, path in zip(self.disk.files, self.installed):
            if not same_bytes(os.path.join(self.disk.path, file), path):
                raise WineError(f"setup.exe /S did not install {file}; the "
                                "unattended figures are void")
        if not self.bench.driver.key(self.key)["exists"]:
            raise WineError("setup.exe /S left no key")
        return us

    def remove(self, command):
        """The QuietUninstallString, started in C:\\: neither the saver's
        files nor the key at its end; its own file within seconds."""
        us = self.waited("C:\\", command)
        left = [file for file, path in zip(self.disk.files[:2],
                                           self.installed[:2])
                if os.path.exists(path)]
        if left or self.bench.driver.key(self.key)["exists"]:
            raise WineError(f"{command} left {left or 'the key'} at its end; "
                            "the unattended figures are void")
        self.own_file_gone()
        return us


def unattended(bench, disk, waiter, runs):
    """The unattended install and removal of the disk's payload, each as a
    package manager waits for it; "not measured" where this setup.exe or
    its uninstaller has no unattended mode."""
    payload = disk.label() or "the sample payload"
    label = f"unattended install and removal of {payload}"
    run = Unattended(bench, disk, waiter)
    for path in run.installed:
        if os.path.exists(path):
            os.remove(path)
    why = run.probe(disk.windows_path, run.setup)
    if why:
        print(f"{label}: not measured: this setup.exe has no unattended "
              f"mode ({why})")
        return
    command = run.quiet_uninstall_string()
    if command is None:
        print(f"{label}: not measured: setup.exe /S wrote no "
              "QuietUninstallString")
        return
    why = run.probe("C:\\", command)
    if why:
        print(f"{label}: not measured: {command} is no clean unattended "
              f"removal ({why})")
        return
    run.own_file_gone()
    installs, removals = alternate(runs, run.install,
                                   lambda: run.remove(command))
    median_ms(f"unattended install of {payload}, setup.exe /S", installs)
    median_ms(f"unattended removal of {payload}, {command}", removals)


# The Windows Installer package of the comparison: the typical payload's
# three files, under names of their own, in the Windows folder.
MSI_SOURCE = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Bench Package" Language="1033" Version="1.0.0"
           Manufacturer="Bench"
           UpgradeCode="6A3F0B52-8D7E-4C1A-9E2B-3F4D5C6B7A81">
    <Package InstallerVersion="200" Compressed="yes"
             InstallScope="perMachine"/>
    <Media Id="1" Cabinet="bench.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="WindowsFolder">
        <Component Id="Files" Guid="0B1C2D3E-4F50-4617-8A9B-ACBDCEDFE0F1">
          <File Id="scr" Source="{scr}" Name="BenchPackage.scr"
                KeyPath="yes"/>
          <File Id="dat" Source="{dat}" Name="BenchPackage.dat"/>
          <File Id="exe" Source="{exe}" Name="BenchPackageuninstall.exe"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Files"/></Feature>
  </Product>
</Wix>
"""
MSI_FILES = ("BenchPackage.scr", "BenchPackage.dat",
             "BenchPackageuninstall.exe")


def removal_against_msiexec(bench, disk, waiter, runs):
    """The unattended removal of the disk's saver (setup.exe /S before each,
    untimed) and msiexec /x /qn of a package of the same files (msiexec /i
    /qn before each, untimed), each waited for alone, taking turns; the
    medians and their ratio, or why not measured."""
    label = "unattended removal against msiexec /x /qn"
    wixl = shutil.which("wixl")
    if wixl is None:
        print(f"{label}: not measured: wixl (Debian's wixl) is not installed")
        return
    run = Unattended(bench, disk, waiter)
    run.install()
    command = run.quiet_uninstall_string()
    if command is None or run.probe("C:\\", command):
        print(f"{label}: not measured: no clean unattended removal")
        return
    run.own_file_gone()
    source = os.path.join(disk.path, "bench-package.wxs")
    package = os.path.join(disk.path, "bench-package.msi")
    # wixl takes the sources' paths relative to its folder only.
    with open(source, "w") as f:
        f.write(MSI_SOURCE.format(scr=disk.name + ".scr",
                                  dat=disk.name + ".dat",
                                  exe=disk.name + "uninstall.exe"))
    subprocess.run([wixl, "-o", package, source], check=True, cwd=disk.path,
                   stdout=subprocess.DEVNULL)
    msi = f'{disk.windows_path}\\bench-package.msi'
    installed = [os.path.join(bench.env.windows_folder(), name)
                 for name in MSI_FILES]

    def ours():
        run.install()
        us = run.remove(command)
        return us

    def theirs():
        run.waited("C:\\", f'msiexec /i "{msi}" /qn')
        if not all(os.path.isfile(path) for path in installed):
            raise WineError("msiexec /i /qn did not install the package's "
                            "files; the comparison is void")
        us = run.waited("C:\\", f'msiexec /x "{msi}" /qn')
        left = [path for path in installed if os.path.exists(path)]
        if left:
            raise WineError(f"msiexec /x /qn left {left} at its end; the "
                            "comparison is void")
        return us

    mine, msiexec = alternate(runs, ours, theirs)
    a = median_ms(f"unattended removal, {command}", mine)
    b = median_ms("unattended removal, msiexec /x /qn", msiexec)
    print(f"unattended removal ratio, {command} / msiexec /x /qn: "
          f"{a / b:.2f}")


def main():
    arguments = sys.argv[1:]
    if len(arguments) != 4 or not arguments[3].isdigit() or \
            int(arguments[3]) < 1:
        raise SystemExit(__doc__)
    build, typical, large = (os.path.abspath(a) for a in arguments[:3])
    runs = int(arguments[3])
    processor()
    load("at the start")
    sizes(os.path.join(build, "setup.exe"))
    sys.stdout.flush()

    env = WineEnv.create(name="setup-bench-")
    try:
        bench = Bench(env, Driver(env, os.path.join(build, "tests", "e2e",
                                                    "driver.exe")))
        yardsticks = os.path.join(build, "bench")
        disks = [Disk(env, folder, folder_build, yardsticks)
                 for folder, folder_build in (("Saver Disk", build),
                                              ("Typical Disk", typical),
                                              ("Large Disk", large))]
        start_up(bench, disks[0], runs)
        sys.stdout.flush()
        hashing(env, os.path.join(yardsticks, "sha256_speed.exe"),
                disks[2].file(".dat"), runs)
        sys.stdout.flush()
        for disk in disks[1:]:
            install(bench, disk, runs)
            sys.stdout.flush()
        unattended(bench, disks[1], os.path.join(yardsticks, "waiter.exe"),
                   runs)
        sys.stdout.flush()
        removal_against_msiexec(bench, disks[1],
                                os.path.join(yardsticks, "waiter.exe"), runs)
        load("at the end")
    finally:
        env.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
