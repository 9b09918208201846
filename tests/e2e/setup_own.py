"""End-to-end cases of setup.exe's own rules for its sources and copies:
read-only sources and installed copies, forward slashes in the program's
path, another program's entry under the saver's name, a destination that is
a link. (A source that is a link cannot be shown: Wine 8.0 follows a Unix
symbolic link as if it were the file, and reports no reparse point.) e2e.py takes cases(itself) into its CASES:
the boxes and names come from there, which runs as the main script."""

import os
import stat

Q = "Quillaby"
SUFFIXES = (".scr", ".dat", "uninstall.exe")
WINDOWS = "C:\\windows"
e2e = None  # the e2e module, set by cases()


def confirmation(name):
    return e2e.confirmation(name)


def success(name):
    return e2e.success(name)


def failure(name):
    return e2e.failure(name)


def copy_error(source, destination):
    return e2e.copy_error(source, destination)


def writable(path):
    return os.stat(path).st_mode & stat.S_IWUSR != 0


def read_only_install(version):
    """Installed from read-only files over read-only copies (a CD, a
    read-only folder, an earlier install from one): every copy is made,
    and left writable, so that installing again works too. Wine shows a
    read-only file as one without write permission; run as root, it
    replaces such a file all the same, so what Wine shows here is that the
    installed copies are writable."""
    def case(c):
        c.reset(Q)
        unix, win = c.lay_out("", Q)
        for suffix in SUFFIXES:
            installed = os.path.join(c.env.windows_folder(), Q + suffix)
            with open(installed, "wb") as f:
                f.write(b"an older copy, read-only")
            os.chmod(installed, 0o444)
            os.chmod(os.path.join(unix, Q + suffix), 0o444)
        for run in ("first", "second"):
            boxes = c.run(win, f"{win}\\setup.exe", version)
            c.expect_boxes(boxes, [confirmation(Q), success(Q)])
            c.expect_files(unix, Q, copied=SUFFIXES)
            for suffix in SUFFIXES:
                installed = os.path.join(c.env.windows_folder(), Q + suffix)
                c.check(os.path.isfile(installed) and writable(installed),
                        f"{run} run: {Q + suffix} is installed read-only")
        c.expect_key(Q)
        for suffix in SUFFIXES:
            c.check(not writable(os.path.join(unix, Q + suffix)),
                    f"the source {Q + suffix} was made writable")
    return case


def forward_slashes(c):
    """Started as C:/cases/NAME/setup.exe, as some launchers write paths:
    the files come from the program's own folder."""
    c.reset(Q)
    unix, win = c.lay_out("", Q)
    slashed = win.replace("\\", "/")
    boxes = c.run("C:\\", f"{slashed}/setup.exe", "winxp")
    c.expect_boxes(boxes, [confirmation(Q), success(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES)
    c.expect_key(Q)


def silent_install(version):
    """setup.exe /S run as a package manager runs it: the payload laid out
    in a folder of its own, the program started from there with the switch
    alone. No box on any road, and each outcome of the exit-code table
    that Wine can produce: 0 (the key's values read back), 1 (a file
    missing), 2 (no Uninstall key to register under), 3 (Win32s)."""
    def case(c):
        c.reset(Q)
        unix, win = c.lay_out("package", Q)
        command = f'"{win}\\setup.exe" /S'
        c.expect_boxes(c.run(win, command, version, exits=(0,)), [])
        c.expect_files(unix, Q, copied=SUFFIXES)
        c.expect_key(Q)

        c.reset(Q)
        os.remove(os.path.join(unix, Q + ".dat"))
        c.expect_boxes(c.run(win, command, version, exits=(1,)), [])
        c.expect_files(unix, Q, copied=(".scr", "uninstall.exe"))
        c.expect_key(Q, recorded=(".scr", "uninstall.exe"))

        c.reset(Q)
        unix, win = c.lay_out("package", Q)
        before = c.driver.key_tree(e2e.UNINSTALL)
        c.driver.delete_tree(e2e.UNINSTALL, before)
        try:
            boxes = c.run(win, command, version, exits=(2,))
        finally:
            c.driver.restore_tree(e2e.UNINSTALL, before)
        c.check(c.driver.key_tree(e2e.UNINSTALL) == before,
                "the Uninstall key was not restored as it was")
        c.expect_boxes(boxes, [])
        c.expect_files(unix, Q, copied=SUFFIXES)
        c.expect_key(Q, registered=False)

        c.reset(Q)
        c.expect_boxes(c.run(win, f"{win}\\setup.exe /s", "win31",
                             exits=(3,)), [])
        c.expect_files(unix, Q, copied=())
        c.expect_key(Q, registered=False)
    return case


def another_programs_entry(version):
    """An Uninstall key of the saver's name that another program holds (its
    own UninstallString, InstallLocation and a subkey): setup.exe installs
    the files and leaves the key byte for byte as it was, closes with the
    failure message, and exits 2 when unattended. The saver's own entry of
    an earlier install (its UninstallString names the installed
    uninstaller) is updated as always: the values read back as setup.exe
    writes them."""
    def case(c):
        key = f"{e2e.UNINSTALL}\\{Q}"
        for command, exits, boxes in (
                (None, (0,), [confirmation(Q), failure(Q)]),
                ("/S", (2,), [])):
            c.reset(Q)
            unix, win = c.lay_out("", Q)
            c.driver.create_key(key, "Other Class")
            c.driver.set_value(key, "DisplayName", 1, b"Other Program\0")
            c.driver.set_value(key, "UninstallString", 1,
                               b"C:\\Program Files\\Other\\remove.exe\0")
            c.driver.set_value(key, "InstallLocation", 1,
                               b"C:\\Program Files\\Other\0")
            c.driver.create_key(f"{key}\\Parts")
            c.driver.set_value(f"{key}\\Parts", "", 3, bytes(range(16)))
            before = c.driver.key_tree(key)
            cmdline = f"{win}\\setup.exe" + (f" {command}" if command else "")
            got = c.run(win, cmdline, version, exits=exits)
            after = c.driver.key_tree(key)
            c.driver.delete_tree(key, after)
            c.check(after == before, f"{cmdline}: the other program's key "
                    f"changed: {after!r}, before {before!r}")
            c.expect_boxes(got, boxes)
            c.expect_files(unix, Q, copied=SUFFIXES)
        # The saver's own entry, as an earlier install left it.
        c.reset(Q)
        unix, win = c.lay_out("", Q)
        c.driver.create_key(key, "String")
        c.driver.set_value(key, "DisplayName", 1, Q.encode() + b"\0")
        c.driver.set_value(key, "UninstallString", 1,
                           f"{WINDOWS}\\{Q}uninstall.exe".encode() + b"\0")
        c.driver.set_value(key, "DisplayVersion", 1, b"0.9\0")
        c.expect_boxes(c.run(win, f"{win}\\setup.exe", version),
                       [confirmation(Q), success(Q)])
        c.expect_files(unix, Q, copied=SUFFIXES)
        c.expect_key(Q)
    return case


# The exit code by which a case says that it could not run here, which
# ctest shows as skipped (SKIP_RETURN_CODE).
SKIPPED = 77


def destination_link(version):
    """A link in the Windows folder where the data file goes, naming another
    program's file: setup.exe must take it for a failed copy and write
    nothing through it. Wine 8.0 follows a Unix symbolic link as if it were
    the file and reports no reparse point for it, so where it does (asked
    first, as setup.exe asks), the case cannot show the refusal and reports
    itself skipped; the simulation's tests show it (DestinationLinkTest)."""
    def case(c):
        c.reset(Q)
        unix, win = c.lay_out("", Q)
        target = os.path.join(c.folder, "other-program.dat")
        with open(target, "wb") as f:
            f.write(b"another program's file")
        link = os.path.join(c.env.windows_folder(), Q + ".dat")
        os.symlink(target, link)
        try:
            attributes = c.driver.attributes(f"{WINDOWS}\\{Q}.dat")
            if attributes == 0xFFFFFFFF or not attributes & 0x400:
                print(f"SKIPPED: Wine reports attributes {attributes:#x} for "
                      "a symbolic link, no reparse point: the refusal of a "
                      "link at the destination cannot be shown under Wine")
                c.skipped = True
                return
            boxes = c.run(win, f"{win}\\setup.exe", version)
            c.expect_boxes(boxes, [confirmation(Q),
                                   copy_error(f"{win}\\{Q}.dat",
                                              f"{WINDOWS}\\{Q}.dat"),
                                   failure(Q)])
            with open(target, "rb") as f:
                c.check(f.read() == b"another program's file",
                        "the file the link names was written through it")
        finally:
            if os.path.lexists(link):
                os.remove(link)
    return case


def cases(module):
    """{name: case} of this module, its boxes those of `module` (e2e)."""
    global e2e
    e2e = module
    return CASES


CASES = {
    "read_only_install_95_family": read_only_install("win95"),
    "read_only_install_nt_family": read_only_install("winxp"),
    "forward_slashes_in_the_program_path": forward_slashes,
    "silent_install_95_family": silent_install("win95"),
    "silent_install_nt_family": silent_install("win10"),
    "another_programs_entry_98": another_programs_entry("win98"),
    "another_programs_entry_10": another_programs_entry("win10"),
    "destination_link_98": destination_link("win98"),
    "destination_link_10": destination_link("win10"),
}
