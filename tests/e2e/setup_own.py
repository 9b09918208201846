"""End-to-end cases of setup.exe's own rules for its sources and copies:
read-only sources and installed copies, forward slashes in the program's
path. (A source that is a link cannot be shown: Wine 8.0 follows a Unix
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
}
