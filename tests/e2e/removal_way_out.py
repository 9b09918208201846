"""End-to-end cases of the uninstaller's way out of the Windows folder.

The program that the list of removable programs starts removes the saver
itself and ends only when the removal is done, in every mode, with its
result: on the NT family with no second process at all (its own file is
renamed into its removal folder), on the 95 family with a copy that only
deletes the original's file once it has ended. Once it has ended (and, on
the 95 family, its copy), nothing of the saver is left in the Windows folder
or scheduled there, so that setup.exe /S right after it stays whole across a
restart. A tail that is not /S alone asks in the started program; a crafted
hand-over from a planted removal folder is an ordinary run that asks.

cases(e2e) returns the cases by name, built on the helpers of e2e.py (the
module passed in), for its CASES.
"""

import os
import shutil


def cases(e2e):
    Q = e2e.Q
    WINDOWS = e2e.WINDOWS
    installed_path = f"{WINDOWS}\\{Q}uninstall.exe"

    def processes(c):
        """The processes of the last run's tree, and whether every box was
        the started program's own."""
        start = [e["pid"] for e in c.events if e["event"] == "start"]
        boxes = [e["pid"] for e in c.events if e["event"] == "box"]
        ends = [e["processes"] for e in c.events if e["event"] == "exit"]
        own = bool(start) and all(pid == start[0] for pid in boxes)
        return (ends[0] if ends else None), own

    def expect_whole_after_restart(c, version):
        """setup.exe /S at once, then Wine's restart: the new install is
        still whole."""
        unix, win = c.lay_out("again", Q)
        boxes = c.run(win, f"{win}\\setup.exe /S", version)
        c.expect_boxes(boxes, [])
        pending = e2e.pending_deletions(c)
        e2e.restart(c)
        c.check(e2e.installed_files(c, Q) ==
                sorted(Q + suffix for suffix in e2e.SUFFIXES),
                "the restart took files of the saver installed right after "
                f"the removal: {e2e.installed_files(c, Q)} (pending were "
                f"{pending})")
        c.expect_files(unix, Q, copied=e2e.SUFFIXES)
        c.expect_key(Q)

    def way_out(version, family_processes):
        """Asked: both boxes are the started program's own, and the run's
        tree holds `family_processes` processes (1 on the NT family: no
        second process). Silent, waited for as a package manager waits (for
        the started process alone): exit code 0, and on the NT family the
        three files and the key are gone and nothing is scheduled in the
        Windows folder the moment it ends; on the 95 family once its copy
        has ended too. Then setup.exe /S and a restart: whole."""
        def case(c):
            c.reset(Q)
            e2e.install(c, Q, version)
            boxes = e2e.remove(c, Q, version)
            c.expect_boxes(boxes, [e2e.removal_question(Q), e2e.removed(Q)])
            count, own = processes(c)
            c.check(own, "a box of the removal came from another process")
            c.check(count == family_processes,
                    f"{count} processes, expected {family_processes}")
            e2e.expect_removed(c, Q)

            e2e.install(c, Q, version)
            result = c.env.wine([installed_path, "/S"], timeout=60)
            c.check(result.returncode == 0,
                    f"exit code {result.returncode}, expected 0")
            if family_processes == 1:
                e2e.expect_removed(c, Q)
            else:
                c.check(c.env.wait_for_end_of(Q + "uninstall.exe", 60),
                        "the removal's copy still runs 60 s after the end")
                e2e.expect_removed(c, Q)
            expect_whole_after_restart(c, version)
        return case

    def other_tails(version):
        """A tail that is not /S alone is an asked run: the started program
        asks itself, answered No it ends with nothing changed and started
        nothing; answered Yes it ends once all is removed."""
        def case(c):
            c.reset(Q)
            unix = e2e.install(c, Q, version)
            for tail in ("-S", "/S /S", "/Sfoo"):
                boxes = e2e.remove(c, Q, version, answers=["no"],
                                   cmdline=f"{installed_path} {tail}")
                c.expect_boxes(boxes, [e2e.removal_question(Q)])
                count, own = processes(c)
                c.check(own and count == 1,
                        f"tail {tail!r}: {count} processes, boxes of the "
                        f"started program only: {own}")
                c.expect_files(unix, Q, copied=e2e.SUFFIXES)
                c.expect_key(Q)
            boxes = e2e.remove(c, Q, version, answers=["yes"],
                               cmdline=f"{installed_path} /Sfoo")
            c.expect_boxes(boxes, [e2e.removal_question(Q), e2e.removed(Q)])
            e2e.expect_removed(c, Q)
        return case

    def crafted_hand_over(version):
        """The earlier silent hand-over's tail (*removal-copy* 4 8 /S) given
        to a copy of the uninstaller in a planted folder of the removal
        folder's form: an ordinary run, which asks; answered No, nothing
        is removed or scheduled."""
        def case(c):
            c.reset(Q)
            unix = e2e.install(c, Q, version)
            folder = os.path.join(c.env.windows_folder(), "temp",
                                  "uninstall-0123456789ABCDEF")
            os.makedirs(folder, exist_ok=True)
            try:
                shutil.copy(os.path.join(unix, Q + "uninstall.exe"), folder)
                planted = (f"{WINDOWS}\\Temp\\uninstall-0123456789ABCDEF\\"
                           f"{Q}uninstall.exe")
                before = e2e.pending_deletions(c)
                boxes = e2e.remove(c, Q, version, answers=["no"],
                                   cmdline=f'"{planted}" *removal-copy* 4 8 '
                                           "/S")
                c.expect_boxes(boxes, [e2e.removal_question(Q)])
                c.expect_files(unix, Q, copied=e2e.SUFFIXES)
                c.expect_key(Q)
                c.check(e2e.pending_deletions(c) == before,
                        "scheduled: "
                        f"{e2e.pending_deletions(c)[len(before):]}")
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        return case

    return {
        "removal_way_out_95_family": way_out("win98", 2),
        "removal_way_out_nt_family": way_out("win10", 1),
        "removal_other_tails_95_family": other_tails("win98"),
        "removal_other_tails_nt_family": other_tails("win10"),
        "removal_crafted_hand_over_95_family": crafted_hand_over("win98"),
        "removal_crafted_hand_over_nt_family": crafted_hand_over("win10"),
    }
