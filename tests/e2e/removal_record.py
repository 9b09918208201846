"""End-to-end cases of the uninstaller's judgement from the install record.

Two builds of one saver, same name, other payload: the build under test (A)
and another (B), made from A's images with a payload of other bytes (each
file as long as A's, so that the entry states the same size) and the
digests that the programs carry replaced by that payload's: what a build
from that payload gives, the code byte for byte A's. Under Wine in the 98
and the 10 modes:

- another build's uninstaller, run by hand, removes the installed build
  whole by its record; without the record (an entry of an earlier setup.exe)
  it keeps the three files and the key, and names the installed uninstaller
  to run;
- a data file changed since its install is kept and named as changed, with
  its own silent exit code;
- the question that could not be shown (no display) removes nothing;
- the three upgrade orders (a newer build over an older, the same build
  again, an older over a newer) each leave one whole install on record,
  which each build's uninstaller removes;
- an upgrade whose copy of the screen saver failed (the older one running)
  leaves the older file with its value on record, and the newer build's
  uninstaller removes it with the rest.

cases(e2e) returns the cases by name, built on the helpers of e2e.py (the
module passed in), for its CASES.
"""

import hashlib
import os
import shutil
import subprocess

import pefile

EXIT_PARTS_REMAIN, EXIT_NOT_STARTED, EXIT_KEPT_CHANGED = 1, 4, 5


def sha256(data):
    return hashlib.sha256(data).digest()


def replace_once(image, old, new, what):
    if image.count(old) != 1:
        raise AssertionError(f"{what}: the digest stands {image.count(old)} "
                             "times in the image, not once")
    return image.replace(old, new)


def with_checksum(image):
    """The image with its PE checksum made again, as a linker makes it."""
    pe = pefile.PE(data=image)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    return pe.write()


def other_build(payload, setup):
    """Build B from build A's payload ({suffix: bytes}) and setup.exe's
    bytes: (its payload, its setup.exe)."""
    def changed(data, marker):
        # The last bytes replaced, the length kept.
        return data[:-len(marker)] + marker
    scr = changed(payload[".scr"], b"B-build")
    dat = changed(payload[".dat"], b"B-build\r\n")
    uninstaller = payload["uninstall.exe"]
    for old, new in ((payload[".scr"], scr), (payload[".dat"], dat)):
        uninstaller = replace_once(uninstaller, sha256(old), sha256(new),
                                   "the uninstaller")
    uninstaller = with_checksum(uninstaller)
    built = {".scr": scr, ".dat": dat, "uninstall.exe": uninstaller}
    for suffix in built:
        setup = replace_once(setup, sha256(payload[suffix]),
                             sha256(built[suffix]), "setup.exe")
    return built, with_checksum(setup)


def cases(e2e):
    Q = e2e.Q
    WINDOWS = e2e.WINDOWS
    OK, ICON = e2e.OK, e2e.ICON
    KEPT_LINE = ("\nFiles or entries of the same name that are not this "
                 "screen saver's were left in place.")
    SUFFIXES = e2e.SUFFIXES
    key_path = f"{e2e.UNINSTALL}\\{Q}"
    uninstaller = f"{WINDOWS}\\{Q}uninstall.exe"

    def builds(c):
        """{"A": (payload, setup.exe bytes), "B": ...}."""
        a_payload = e2e.payload_contents(c.setup_exe)
        a_setup = e2e.read(c.setup_exe)
        return {"A": (a_payload, a_setup),
                "B": other_build(a_payload, a_setup)}

    def lay_out(c, build, name, subfolder):
        """The build's setup.exe and payload in a folder of the case;
        returns its Unix and Windows paths."""
        payload, setup = build
        unix = os.path.join(c.folder, subfolder)
        if os.path.isdir(unix):
            shutil.rmtree(unix)
        os.makedirs(unix)
        with open(os.path.join(unix, "setup.exe"), "wb") as f:
            f.write(setup)
        for suffix in SUFFIXES:
            with open(os.path.join(unix, Q + suffix), "wb") as f:
                f.write(payload[suffix])
        return unix, c.windows_name + "\\" + subfolder

    def install(c, build, name, version):
        _, win = lay_out(c, build, name, "disk " + name)
        c.run(win, f'"{win}\\setup.exe" /S', version)
        c.expect_key(Q, payload=build[0])
        expect_installed(c, build)

    def expect_installed(c, build):
        for suffix in SUFFIXES:
            path = os.path.join(c.env.windows_folder(), Q + suffix)
            c.check(os.path.isfile(path) and
                    e2e.read(path) == build[0][suffix],
                    f"{Q + suffix} is not the installed build's")

    def by_hand(c, build, name, version, silent=False, exits=(0,)):
        """The build's uninstaller started by hand from its download folder
        (a path with a space); returns its boxes."""
        _, win = lay_out(c, build, name, "Down Load " + name)
        command = f'"{win}\\{Q}uninstall.exe"' + (" /S" if silent else "")
        return c.run("C:\\", command, version,
                     program=f"{Q}uninstall.exe", exits=exits)

    def drop_record(c):
        for suffix in SUFFIXES:
            c.env.wine(["reg", "delete", f"HKLM\\{key_path}", "/v",
                        Q + suffix, "/f"], check=True)

    def left(c):
        return e2e.installed_files(c, Q)

    def another_build(version):
        """Build B installed; build A's uninstaller run by hand. By the
        record it removes B whole, interactively and silently (exit 0).
        Without the record it keeps B's three files and B's key, named,
        and names the installed uninstaller to run (silent: exit 1)."""
        def case(c):
            b = builds(c)
            for silent in (False, True):
                c.reset(Q)
                install(c, b["B"], "B", version)
                boxes = by_hand(c, b["A"], "A", version, silent=silent)
                c.expect_boxes(boxes, [] if silent else
                               [e2e.removal_question(Q), e2e.removed(Q)])
                e2e.expect_removed(c, Q)
            for silent in (False, True):
                c.reset(Q)
                install(c, b["B"], "B", version)
                drop_record(c)
                boxes = by_hand(c, b["A"], "A", version, silent=silent,
                                exits=(EXIT_PARTS_REMAIN,) if silent
                                else (0,))
                kept = [("File Left in Place, Not This Screen Saver's:",
                         f"{WINDOWS}\\{Q}{suffix}", OK, ICON)
                        for suffix in SUFFIXES]
                failure = (Q, "There were errors in this removal.  Parts "
                           "of your screen saver may remain.", OK, ICON)
                c.expect_boxes(boxes, [] if silent else
                               [e2e.removal_question(Q)] + kept +
                               [("Registry Key Left in Place, Remove With:",
                                 uninstaller, OK, ICON),
                                (failure[0], failure[1] + KEPT_LINE,
                                 failure[2], failure[3])])
                expect_installed(c, b["B"])
                key = c.driver.key(key_path)
                c.check(key["exists"] and
                        key["values"]["UninstallString"][1].rstrip(b"\0")
                        .lower() == uninstaller.lower().encode(),
                        f"B's key was changed: {key!r}")
            # B's own uninstaller, through the list, still removes B.
            boxes = e2e.remove(c, Q, version)
            c.expect_boxes(boxes, [e2e.removal_question(Q), e2e.removed(Q)])
            e2e.expect_removed(c, Q)
        return case

    def changed_settings(version):
        """The saver keeps its settings in NAME.dat: changed after the
        install, it is kept and named as changed, the rest goes; silent,
        exit 5."""
        def case(c):
            a = builds(c)["A"]
            dat = os.path.join(c.env.windows_folder(), Q + ".dat")
            settings = a[0][".dat"] + b"[settings]\r\nspeed=3\r\n"
            for silent in (False, True):
                c.reset(Q)
                install(c, a, "A", version)
                with open(dat, "wb") as f:
                    f.write(settings)
                if silent:
                    key = c.driver.key(key_path)
                    command = key["values"]["QuietUninstallString"][1]
                    boxes = c.run("C:\\", command.rstrip(b"\0")
                                  .decode("latin-1"), version,
                                  program=f"{Q}uninstall.exe",
                                  exits=(EXIT_KEPT_CHANGED,))
                    c.expect_boxes(boxes, [])
                else:
                    boxes = e2e.remove(c, Q, version)
                    c.expect_boxes(boxes, [
                        e2e.removal_question(Q),
                        e2e.file_changed(f"{WINDOWS}\\{Q}.dat"),
                        e2e.removed(Q)])
                c.check(left(c) == [Q + ".dat"],
                        f"in the Windows folder: {left(c)}")
                c.check(e2e.read(dat) == settings, "the settings changed")
                c.expect_key(Q, registered=False)
                os.remove(dat)
        return case

    def question_unshown(version):
        """Without a display the question cannot be shown (Wine answers
        -1): nothing is removed, and the exit code says so (4)."""
        def case(c):
            a = builds(c)["A"]
            c.reset(Q)
            install(c, a, "A", version)
            unix, win = lay_out(c, a, "A", "Down Load A")
            defaults = f"HKCU\\Software\\Wine\\AppDefaults\\{Q}uninstall.exe"
            c.env.wine(["reg", "add", defaults, "/v", "Version", "/d",
                        version, "/f"], check=True)
            environment = c.env.environment()
            environment.pop("DISPLAY", None)
            try:
                result = subprocess.run(
                    ["wine", os.path.join(unix, Q + "uninstall.exe")],
                    env=environment, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    timeout=60)
            finally:
                c.env.wine(["reg", "delete", defaults, "/f"])
            c.check(result.returncode == EXIT_NOT_STARTED,
                    f"exit code {result.returncode} without a display, "
                    f"expected {EXIT_NOT_STARTED}")
            expect_installed(c, a)
            c.expect_key(Q, payload=a[0])
            c.reset(Q)
        return case

    def upgrade(first, second, version):
        """`first` installed, then `second` over it: one whole install of
        `second` on record. Then removed by the list's uninstaller (the
        second's), and, installed the same way again, by the first build's
        uninstaller by hand, silently: nothing left, nothing pending in
        the Windows folder."""
        def case(c):
            b = builds(c)
            for remover in ("list", first):
                c.reset(Q)
                install(c, b[first], first, version)
                install(c, b[second], second, version)
                if remover == "list":
                    boxes = e2e.remove(c, Q, version)
                    c.expect_boxes(boxes, [e2e.removal_question(Q),
                                           e2e.removed(Q)])
                else:
                    boxes = by_hand(c, b[remover], remover, version,
                                    silent=True)
                    c.expect_boxes(boxes, [])
                e2e.expect_removed(c, Q)
        return case

    def upgrade_with_screen_saver_held(version):
        """B installed; A installed over it while B's screen saver runs (held
        open for reading): A's copy of it fails (setup.exe exits 1), B's
        file and its value on record stay beside A's other two. A's
        uninstaller removes all three by the record, by hand silently and
        through the list."""
        def case(c):
            b = builds(c)
            scr = f"{WINDOWS}\\{Q}.scr"
            for remover in ("hand", "list"):
                c.reset(Q)
                install(c, b["B"], "B", version)
                _, win = lay_out(c, b["A"], "A", "disk A")
                c.run(win, f'"{win}\\setup.exe" /S', version, holds=[scr],
                      exits=(1,))
                key = c.driver.key(key_path)["values"]
                for suffix, build in ((".scr", "B"), (".dat", "A"),
                                      ("uninstall.exe", "A")):
                    path = os.path.join(c.env.windows_folder(), Q + suffix)
                    c.check(e2e.read(path) == b[build][0][suffix],
                            f"{Q + suffix} is not {build}'s")
                    c.check(key.get(Q + suffix) ==
                            (3, sha256(b[build][0][suffix])),
                            f"the record of {Q + suffix} is not {build}'s: "
                            f"{key.get(Q + suffix)!r}")
                if remover == "hand":
                    boxes = by_hand(c, b["A"], "A", version, silent=True)
                    c.expect_boxes(boxes, [])
                else:
                    boxes = e2e.remove(c, Q, version)
                    c.expect_boxes(boxes, [e2e.removal_question(Q),
                                           e2e.removed(Q)])
                e2e.expect_removed(c, Q)
        return case

    return {
        "removal_record_upgrade_screen_saver_held_98":
            upgrade_with_screen_saver_held("win98"),
        "removal_record_upgrade_screen_saver_held_10":
            upgrade_with_screen_saver_held("win10"),
        "removal_record_another_build_98": another_build("win98"),
        "removal_record_another_build_10": another_build("win10"),
        "removal_record_changed_settings_98": changed_settings("win98"),
        "removal_record_changed_settings_10": changed_settings("win10"),
        "removal_record_question_unshown_98": question_unshown("win98"),
        "removal_record_question_unshown_10": question_unshown("win10"),
        "removal_record_upgrade_newer_98": upgrade("A", "B", "win98"),
        "removal_record_upgrade_newer_10": upgrade("A", "B", "win10"),
        "removal_record_upgrade_repair_98": upgrade("A", "A", "win98"),
        "removal_record_upgrade_repair_10": upgrade("A", "A", "win10"),
        "removal_record_upgrade_older_98": upgrade("B", "A", "win98"),
        "removal_record_upgrade_older_10": upgrade("B", "A", "win10"),
    }
