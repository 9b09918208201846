#!/usr/bin/python3
"""Runs the built setup.exe under Wine in a throwaway prefix, from a sample
distribution folder, as a user would.

With a usable display ($DISPLAY) the real boxes appear there and you answer
them. Without one, the run happens on a private Xvfb: every box is answered
(Yes, then OK), printed and saved as a PNG. Either way the run ends by
listing the installed files and the saver's Uninstall key as the registry
holds it.

    demo.py BUILD_DIR [--payload DIR] [--screenshots DIR] [--headless]
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from wineenv import Driver, WineEnv, cache_value, windows_path  # noqa: E402

SAVER = "Quillaby"  # the default saver; the build's own name wins
SUFFIXES = (".scr", ".dat", "uninstall.exe")
UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
DISK = "Saver Disk"  # the distribution folder, on the prefix's C: drive


def default_payload(build):
    """The build's payload: the folder SAVER_PAYLOAD_DIR names, or the
    samples the build copies under the saver's name; None when the build
    has neither."""
    for folder in (cache_value(build, "SAVER_PAYLOAD_DIR"),
                   os.path.join(build, "sample-payload")):
        if folder and all(os.path.isfile(os.path.join(folder, SAVER + s))
                          for s in SUFFIXES):
            return folder
    return None


def lay_out(env, build, payload):
    """setup.exe beside the saver's three files: taken from `payload` when
    given, otherwise small sample files made here."""
    folder = env.drive_c(DISK)
    os.makedirs(folder)
    shutil.copyfile(os.path.join(build, "setup.exe"),
                    os.path.join(folder, "setup.exe"))
    for suffix in SUFFIXES:
        target = os.path.join(folder, SAVER + suffix)
        if payload:
            shutil.copyfile(os.path.join(payload, SAVER + suffix), target)
        else:
            with open(target, "wb") as f:
                f.write(f"Sample {SAVER}{suffix} of the demo: payload that "
                        "setup.exe copies without looking inside.\r\n"
                        .encode())
    print(f"Distribution folder C:\\{DISK}:")
    for name in sorted(os.listdir(folder)):
        print(f"  {name:28} {os.path.getsize(os.path.join(folder, name)):7}"
              " bytes")
    return folder


def display_usable():
    display = os.environ.get("DISPLAY")
    if not display or shutil.which("xdpyinfo") is None:
        return None
    result = subprocess.run(["xdpyinfo", "-display", display],
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return display if result.returncode == 0 else None


def screenshot(env, rect, path):
    x, y, width, height = rect
    subprocess.run(["import", "-display", env.display, "-window", "root",
                    "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                   check=True)


def run_headless(env, driver_exe, screenshots):
    os.makedirs(screenshots, exist_ok=True)
    case = os.path.join(env.root, "demo-case.txt")
    Driver.case_file(case, f"C:\\{DISK}", f'"C:\\{DISK}\\setup.exe"',
                     "winxp", step=True, timeout=120)
    process = subprocess.Popen(
        ["wine", driver_exe, "run", windows_path(case)],
        env=env.environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL)
    number = 0
    exit_code = None
    # Read up to the exit event only: Wine's background programs may hold
    # the pipe open after the driver has ended.
    for line in process.stdout:
        events = Driver.events(line)
        if not events:
            continue
        event = events[0]
        if event["event"] == "box":
            number += 1
            time.sleep(0.5)  # let it paint
            path = os.path.join(screenshots, f"box-{number}.png")
            screenshot(env, event["rect"], path)
            print(f"Box {number}: caption \"{event['caption']}\", buttons "
                  f"{' '.join(b.upper() for b in event['buttons'])}")
            for text_line in event["text"].split("\n"):
                print(f"    {text_line}")
            print(f"  answered {event['answer'].upper()}; screenshot {path}")
            process.stdin.write(b"\n")
            process.stdin.flush()
        elif event["event"] == "start":
            continue
        elif event["event"] == "exit":
            exit_code = event["code"]
            break
        else:
            print("Driver:", event)
            break
    process.wait(timeout=60)
    return exit_code


def run_on_display(env):
    print("The boxes of setup.exe appear on your display; answer them.")
    result = env.wine([f"C:\\{DISK}\\setup.exe"], timeout=None,
                      cwd=env.drive_c(DISK))
    return result.returncode


def report(env, driver, source):
    print("\nInstalled in the Windows folder (C:\\windows):")
    for suffix in SUFFIXES:
        name = SAVER + suffix
        target = os.path.join(env.windows_folder(), name)
        if not os.path.exists(target):
            print(f"  {name:28} missing")
            continue
        with open(target, "rb") as a, open(os.path.join(source, name),
                                           "rb") as b:
            same = a.read() == b.read()
        print(f"  {name:28} {os.path.getsize(target):7} bytes, "
              f"{'identical to' if same else 'DIFFERENT from'} its source")
    key_path = f"{UNINSTALL}\\{SAVER}"
    key = driver.key(key_path)
    print(f"\nRegistry key HKEY_LOCAL_MACHINE\\{key_path}:")
    if not key["exists"]:
        print("  missing")
        return
    print(f"  class \"{key['class']}\"")
    types = {1: "REG_SZ"}
    for name, (kind, data) in key["values"].items():
        text = data.decode("latin-1")
        print(f"  {name:16} {types.get(kind, kind)}, {len(data)} bytes: "
              f"{text.rstrip(chr(0))}" + ("\\0" if text.endswith("\0")
                                          else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--payload", help="folder with the saver's files "
                        "(default: the build's payload folder if it has one, "
                        "else small files made here)")
    parser.add_argument("--screenshots",
                        help="where headless runs save the boxes")
    parser.add_argument("--headless", action="store_true",
                        help="use a private Xvfb even if a display exists")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    driver_exe = os.path.join(build, "tests", "e2e", "driver.exe")
    screenshots = os.path.abspath(args.screenshots or
                                  os.path.join(build, "demo-screenshots"))
    global SAVER
    SAVER = cache_value(build, "SAVER_NAME") or SAVER
    payload = args.payload or default_payload(build)
    display = None if args.headless else display_usable()
    if display:
        env = WineEnv.create_on_display(display, name="setup-demo-")
    else:
        print("No usable display: running on a private Xvfb, answering Yes "
              "and OK.")
        env = WineEnv.create(name="setup-demo-")
    exit_code = None
    try:
        print(f"Throwaway Wine prefix {env.prefix}\n")
        source = lay_out(env, build, payload)
        print(f"\nRunning \"C:\\{DISK}\\setup.exe\" under Wine\n")
        if display:
            exit_code = run_on_display(env)
        else:
            exit_code = run_headless(env, driver_exe, screenshots)
        print(f"\nsetup.exe ended with exit code {exit_code}")
        report(env, Driver(env, driver_exe), source)
    finally:
        env.stop()
    return 0 if exit_code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
