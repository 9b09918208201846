"""End-to-end cases of the uninstaller: it removes only what is the saver's.

A file of the saver's name with other content, and another program's key of
its name, stay and are named; the hand-over to the removal copy happens only
when the uninstaller itself makes it; WININIT.INI keeps every byte and gains
the one line the 95 family's restart reads; a read-only installed
uninstaller gives a removal copy that its restart can delete; the selection
is cleared without switching the screen saver's timeout off.

cases(e2e) returns the cases by name, built on the helpers of e2e.py (the
module passed in), for its CASES.
"""

import os
import re

KEPT_LINE = ("\nFiles or entries of the same name that are not this screen "
             "saver's were left in place.")
OTHER_COMMAND = "C:\\Program Files\\Other\\remove.exe"
# The line of WININIT.INI that the 95 family's restart reads: NUL=, the
# short (8.3) path of the removal copy beneath the Windows folder's Temp,
# CR LF.
SHORT_PART = r"[A-Z0-9_~!#$%&'()@^`{}-]{1,8}"
NUL_LINE = re.compile(
    rb"NUL=C:\\WINDOWS\\TEMP\\" + SHORT_PART.encode() + rb"\\" +
    SHORT_PART.encode() + rb"\.EXE\r\n", re.IGNORECASE)


def cases(e2e):
    Q = e2e.Q
    WINDOWS = e2e.WINDOWS
    OK, ICON = e2e.OK, e2e.ICON
    saver_key = f"HKLM\\{e2e.UNINSTALL}\\{Q}"

    def kept_file(path):
        return ("File Left in Place, Not This Screen Saver's:", path, OK, ICON)

    def kept_key(name):
        return ("Registry Key Left in Place, Another Program's:",
                f"HKEY_LOCAL_MACHINE\\{e2e.UNINSTALL}\\{name}", OK, ICON)

    def with_kept(box):
        return (box[0], box[1] + KEPT_LINE, box[2], box[3])

    def by_hand(c, version, answers=(), tail=""):
        """The build's uninstaller started by hand from a download folder
        with a space in its path; returns its boxes and its Unix path."""
        unix, win = c.lay_out("Down Load", Q)
        cmdline = f'"{win}\\{Q}uninstall.exe"' + (f" {tail}" if tail else "")
        boxes = e2e.remove(c, Q, version, answers=answers, cmdline=cmdline)
        return boxes, os.path.join(unix, Q + "uninstall.exe")

    def windows_path(c, name):
        return os.path.join(c.env.windows_folder(), name)

    def add_other_key(c):
        for name, data in (("DisplayName", "Another Program"),
                           ("UninstallString", OTHER_COMMAND)):
            c.env.wine(["reg", "add", saver_key, "/v", name, "/d", data,
                        "/f"], check=True)

    def other_data_file(version):
        """A NAME.dat that is another program's (the 95 family's SYSTEM.DAT
        for a saver named System): with nothing of the saver installed it
        is named and left, and the notice says so. Written over the
        installed one, it is the file on record changed since its install:
        the rest goes, it stays, named as changed."""
        def case(c):
            c.reset(Q)
            dat = windows_path(c, Q + ".dat")
            other = b"another program's data\r\n"
            with open(dat, "wb") as f:
                f.write(other)
            boxes, _ = by_hand(c, version)
            c.expect_boxes(boxes, [e2e.removal_question(Q),
                                   kept_file(f"{WINDOWS}\\{Q}.dat"),
                                   with_kept(e2e.not_installed(Q))])
            c.check(e2e.read(dat) == other, "the other NAME.dat was changed")

            c.reset(Q)
            e2e.install(c, Q, version)
            with open(dat, "wb") as f:
                f.write(other)
            boxes = e2e.remove(c, Q, version)
            c.expect_boxes(boxes, [e2e.removal_question(Q),
                                   e2e.file_changed(f"{WINDOWS}\\{Q}.dat"),
                                   e2e.removed(Q)])
            c.check(e2e.installed_files(c, Q) == [Q + ".dat"],
                    f"in the Windows folder: {e2e.installed_files(c, Q)}")
            c.check(e2e.read(dat) == other, "the other NAME.dat was changed")
            c.expect_key(Q, registered=False)
            os.remove(dat)
        return case

    def other_key(version):
        """Another program's Uninstall key of the saver's name stays, with
        its values, and is named; the notice says so."""
        def case(c):
            c.reset(Q)
            add_other_key(c)
            try:
                boxes, _ = by_hand(c, version)
                c.expect_boxes(boxes, [e2e.removal_question(Q), kept_key(Q),
                                       with_kept(e2e.not_installed(Q))])
                key = c.driver.key(f"{e2e.UNINSTALL}\\{Q}")
                c.check(key["exists"] and
                        key["values"].get("UninstallString", (0, b""))[1]
                        .rstrip(b"\0") == OTHER_COMMAND.encode(),
                        f"the other program's key was changed: {key!r}")
            finally:
                c.reset(Q)
        return case

    def handover_by_chance(version):
        """A command tail that only looks like the hand-over's (a letter, a
        number that may be a handle, the marker from a download folder) is
        an ordinary run: answered No, nothing at all is scheduled and the
        copy stays. The installed uninstaller given such a tail is an
        ordinary run too: answered No, it makes and schedules nothing;
        answered Yes, what it leaves to the restart lies beneath the
        temporary folder, never in the Windows folder or the Windows folder
        itself."""
        def case(c):
            c.reset(Q)
            for tail in ("C", "4", "*removal-copy* 4"):
                before = e2e.pending_deletions(c)
                boxes, own = by_hand(c, version, answers=["no"], tail=tail)
                c.expect_boxes(boxes, [e2e.removal_question(Q)])
                c.check(e2e.pending_deletions(c) == before,
                        f"tail {tail!r}: scheduled "
                        f"{e2e.pending_deletions(c)[len(before):]}")
                c.check(os.path.isfile(own), f"tail {tail!r}: copy gone")
            e2e.install(c, Q, version)
            path = f"{WINDOWS}\\{Q}uninstall.exe"
            for answer in ("no", "yes"):
                before = e2e.pending_deletions(c)
                boxes = e2e.remove(c, Q, version, answers=[answer],
                                   cmdline=f"{path} C")
                added = e2e.pending_deletions(c)[len(before):]
                if answer == "no":
                    c.expect_boxes(boxes, [e2e.removal_question(Q)])
                    c.check(added == [], f"answered No, scheduled {added}")
                    c.expect_files(os.path.join(c.folder, "disk"), Q,
                                   copied=e2e.SUFFIXES)
                    continue
                c.expect_boxes(boxes, [e2e.removal_question(Q),
                                       e2e.removed(Q)])
                # The 95 family's lines name the folder in its short form.
                temp = WINDOWS.lower() + "\\temp\\"
                c.check(added and all(p.lower().startswith(temp)
                                      for p in added),
                        f"scheduled outside a removal folder: {added}")
                e2e.expect_removed(c, Q)
        return case

    def wininit_kept(c):
        """WININIT.INI keeps every byte: a comment, duplicate lines, another
        section and a second [rename] section; the one new line goes right
        after the first [rename] header and is exactly what the restart
        reads: NUL=, the copy's short path, CR LF. Wine's restart then
        deletes the copy."""
        c.reset(Q)
        e2e.install(c, Q, "win95")
        wininit = windows_path(c, "wininit.ini")
        head = (b"; pending replacements of another installer\r\n"
                b"[Other]\r\nkept=1\r\n[rename]\r\n")
        tail = (b"NUL=C:\\other.tmp\r\nNUL=C:\\other.tmp\r\n"
                b"; a comment in the section\r\n" +
                b"".join(b"NUL=C:\\OTHER\\F%03d.TMP\r\n" % i
                         for i in range(40)) +
                b"[rename]\r\nC:\\B.DLL=C:\\B.NEW\r\n")
        with open(wininit, "wb") as f:
            f.write(head + tail)
        try:
            boxes = e2e.remove(c, Q, "win95")
            c.expect_boxes(boxes, [e2e.removal_question(Q), e2e.removed(Q)])
            e2e.expect_removed(c, Q)
            now = e2e.read(wininit)
            line = now[len(head):len(now) - len(tail)]
            c.check(now.startswith(head) and now.endswith(tail) and
                    NUL_LINE.fullmatch(line) is not None,
                    f"WININIT.INI is not the old one with one line added: "
                    f"{now[:400]!r}")
        finally:
            os.remove(wininit)

    def pending_kept_nt(c):
        """On the NT family the copy is scheduled with MoveFileExA, after the
        operations already pending (here an earlier removal's), which stay;
        WININIT.INI is not touched."""
        c.reset(Q)
        e2e.install(c, Q, "winxp")
        e2e.remove(c, Q, "winxp")
        e2e.install(c, Q, "winxp")
        before = e2e.pending_deletions(c)
        e2e.remove(c, Q, "winxp")
        now = e2e.pending_deletions(c)
        c.check(before and now[:len(before)] == before and
                len(now) == len(before) + 2,
                f"pending before {before}, after {now}")
        c.check(not os.path.exists(windows_path(c, "wininit.ini")),
                "WININIT.INI was written on the NT family")
        e2e.expect_removed(c, Q)

    def read_only(version):
        """An uninstaller installed read-only (from a read-only disk) is
        removed, and the removal copy made from it is writable, so that the
        restart deletes it."""
        def case(c):
            c.reset(Q)
            e2e.install(c, Q, version)
            installed = windows_path(c, Q + "uninstall.exe")
            os.chmod(installed, 0o444)
            before = e2e.pending_deletions(c)
            temp = os.path.join(c.env.windows_folder(), "temp")
            folders = set(os.listdir(temp))
            boxes = e2e.remove(c, Q, version)
            c.expect_boxes(boxes, [e2e.removal_question(Q), e2e.removed(Q)])
            e2e.expect_removed(c, Q)
            added = [p for p in e2e.pending_deletions(c)[len(before):]
                     if p.lower().endswith(".exe")]
            copies = [os.path.join(temp, folder, name)
                      for folder in set(os.listdir(temp)) - folders
                      for name in os.listdir(os.path.join(temp, folder))]
            c.check(len(added) == 1, f"scheduled: {added}")
            c.check(len(copies) == 1 and
                    all(os.stat(p).st_mode & 0o222 for p in copies),
                    f"not one writable removal copy: {copies}")
            e2e.restart(c)
            left = [p for p in copies if os.path.exists(p)]
            c.check(left == [], f"left after the restart: {left}")
        return case

    def selection_kept_settings(c):
        """An expandable selection (%SystemRoot%) names the saver once
        expanded and is cleared; the timeout, its lock on resume and
        whether it is on stay as the user set them."""
        desktop = e2e.DESKTOP
        settings = {"ScreenSaveActive": "1", "ScreenSaverIsSecure": "1",
                    "ScreenSaveTimeOut": "600"}
        c.reset(Q)
        e2e.install(c, Q, "winxp")
        c.env.wine(["reg", "add", desktop, "/v", "SCRNSAVE.EXE", "/t",
                    "REG_EXPAND_SZ", "/d", f"%SystemRoot%\\{Q}.scr", "/f"],
                   check=True)
        for name, value in settings.items():
            c.env.wine(["reg", "add", desktop, "/v", name, "/d", value,
                        "/f"], check=True)
        boxes = e2e.remove(c, Q, "winxp")
        c.expect_boxes(boxes, [e2e.removal_question(Q), e2e.removed(Q)])
        e2e.expect_removed(c, Q)
        c.check(e2e.reg_value(c, desktop, "SCRNSAVE.EXE") is None,
                "the expandable selection of the saver stays")
        for name, value in settings.items():
            now = e2e.reg_value(c, desktop, name)
            c.check(now == value, f"{name} is {now!r}, was {value!r}")

    def silent(version):
        """The QuietUninstallString's way: the installed uninstaller with
        /S, waited for. No box at all; exit code 0; the files and the key
        are gone once the started process has ended, which it does only
        when its copy has removed them; the installed uninstaller itself
        follows within seconds. Started by hand with /S: nothing installed
        is success (0); a NAME.dat that is another's is kept (2)."""
        def case(c):
            c.reset(Q)
            path = f"{WINDOWS}\\{Q}uninstall.exe"
            # Through the driver, which also waits for the copy.
            e2e.install(c, Q, version)
            boxes = e2e.remove(c, Q, version, cmdline=f"{path} /S")
            c.expect_boxes(boxes, [])
            e2e.expect_removed(c, Q)
            # Waited for as a package manager waits: for that process alone
            # (Wine's own start waits for the program it started, not for
            # what that one started).
            e2e.install(c, Q, version)
            result = c.env.wine([path, "/S"], timeout=60)
            left = e2e.installed_files(c, Q)
            c.check(result.returncode == 0,
                    f"exit code {result.returncode}, expected 0")
            c.check(left in ([], [Q + "uninstall.exe"]),
                    f"left when the started process ended: {left}")
            c.expect_key(Q, registered=False)
            # The copy that removes the uninstaller's file does so once
            # the started process has ended, and then ends itself: once it
            # has, the file is gone. (The bound is that of a hung copy,
            # well within the case's own.)
            uninstaller = windows_path(c, Q + "uninstall.exe")
            c.check(c.env.wait_for_end_of(Q + "uninstall.exe", 60),
                    "the removal's copy still runs 60 s after the end")
            c.check(not os.path.exists(uninstaller),
                    "the installed uninstaller is there after its removal's "
                    "copy has ended")
            # By hand, nothing installed: success.
            unix, win = c.lay_out("Down Load", Q)
            boxes = c.run("C:\\", f'"{win}\\{Q}uninstall.exe" /s', version,
                          program=f"{Q}uninstall.exe")
            c.expect_boxes(boxes, [])
            # A NAME.dat that is another's: kept, and said so in the code.
            dat = windows_path(c, Q + ".dat")
            with open(dat, "wb") as f:
                f.write(b"another program's data\r\n")
            boxes = c.run("C:\\", f'"{win}\\{Q}uninstall.exe" /S', version,
                          program=f"{Q}uninstall.exe", exits=(2,))
            c.expect_boxes(boxes, [])
            c.check(os.path.isfile(dat), "the other NAME.dat was deleted")
            os.remove(dat)
        return case

    return {
        "removal_silent_95_family": silent("win95"),
        "removal_silent_nt_family": silent("win10"),
        "removal_keeps_other_dat_95_family": other_data_file("win95"),
        "removal_keeps_other_dat_nt_family": other_data_file("winxp"),
        "removal_keeps_other_key_95_family": other_key("win95"),
        "removal_keeps_other_key_nt_family": other_key("win10"),
        "removal_handover_by_chance_95_family": handover_by_chance("win95"),
        "removal_handover_by_chance_nt_family": handover_by_chance("win10"),
        "removal_wininit_kept_95_family": wininit_kept,
        "removal_pending_kept_nt_family": pending_kept_nt,
        "removal_read_only_95_family": read_only("win95"),
        "removal_read_only_nt_family": read_only("win10"),
        "removal_selection_settings_kept": selection_kept_settings,
    }
