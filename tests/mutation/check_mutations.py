#!/usr/bin/python3
"""Shows that the tests catch the faults they are there for: each fault
below is made, one at a time, in a scratch copy of the tree, which is then
built and tested; at least one test must fail, and the ones that fail are
named (of the unit tests, the first that fails).

    check_mutations.py SOURCE WORK [--preset host|windows|windows-llvm]
                       [--only NAME]

SOURCE is the tree, WORK a folder of the scratch copy (emptied first). The
host preset makes the faults of the setup sequence and runs the unit test
programs that link the changed file (GoogleTest, straight, not through
CTest: the tests that can see a fault of the setup sequence, without the
digest checks against hashlib and the second run under memcheck, which see
none of these and took most of the time), each until its first failing
test, and the thousands of whole runs of the fault combinations only when
the other tests all passed; the windows preset makes the faults of the
image and runs its image check. Each fault rebuilds only the targets that
run, and of them only what the changed file touches. Each fault is one exact replacement of text that
must stand exactly once in its file, so that a change of the code makes
this script fail loudly instead of passing without having made the fault.
Exit code 0 when every fault was caught, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

# name: (preset, file, the text as it stands, the text of the fault)
FAULTS = {
    "windows_folder_not_cleared": (
        "host", "src/core/folders.cpp",
        "  windowsFolder[0] = '\\0';\n"
        "  UINT length = GetWindowsDirectoryA",
        "  UINT length = GetWindowsDirectoryA"),
    "destination_fit_ignored": (
        "host", "src/setup/paths.cpp",
        "  return run.FoldersUsable && sourceFits && destinationFits;",
        "  return run.FoldersUsable && sourceFits && "
        "(destinationFits || true);"),
    "failed_open_not_nulled": (
        "host", "src/setup/registration.cpp",
        "  if (status != ERROR_SUCCESS) {\n"
        "    run.Key = NULL;\n"
        "  }\n"
        "  ReportRegistryFailure(\n"
        "      run, status,\n"
        "      OwnText(TEXT_KEY_OPEN_FAILED,",
        "  ReportRegistryFailure(\n"
        "      run, status,\n"
        "      OwnText(TEXT_KEY_OPEN_FAILED,"),
    "failed_create_not_nulled": (
        "host", "src/setup/registration.cpp",
        "  if (status != ERROR_SUCCESS) {\n"
        "    run.Key = NULL;\n"
        "  }\n"
        "  ReportRegistryFailure(\n"
        "      run, status,\n"
        "      OwnText(TEXT_KEY_CREATE_FAILED,",
        "  ReportRegistryFailure(\n"
        "      run, status,\n"
        "      OwnText(TEXT_KEY_CREATE_FAILED,"),
    # The folder beyond the code page: its fallback is taken only where the
    # ANSI folder holds a question mark, and the files are then taken by
    # their bare names from the folder made current.
    "wide_folder_taken_for_every_folder": (
        "host", "src/setup/paths.cpp",
        "  if (sourceUsable && HoldsQuestionMark(run.SourceFolder)) {",
        "  if (sourceUsable || HoldsQuestionMark(run.SourceFolder)) {"),
    "wide_folder_set_but_ansi_folder_kept": (
        "host", "src/setup/paths.cpp",
        "  if (setFolder(folder)) {\n    run.SourceFolder[0] = '\\0';",
        "  if (setFolder(folder)) {\n    run.SourceFolder[1] = '\\0';"),
    # A box whose text and caption are both translated takes them from two
    # buffers: one buffer for every text gives the caption in both places.
    "own_text_slot_not_advanced": (
        "host", "src/core/languages.cpp",
        "Slots[NextSlot++ % OWN_TEXT_SLOTS]",
        "Slots[NextSlot % OWN_TEXT_SLOTS]"),
    "wide_path_call_trusted_found": (
        "host", "src/setup/paths.cpp",
        "  if (getPath == NULL || setFolder == NULL ||",
        "  if (setFolder == NULL ||"),
    "wide_folder_call_trusted_found": (
        "host", "src/setup/paths.cpp",
        "  if (getPath == NULL || setFolder == NULL ||",
        "  if (getPath == NULL ||"),
    "link_source_copied_through": (
        "host", "src/setup/copy.cpp",
        "                !IsReparsePoint(run.SourcePath) &&\n",
        "                (IsReparsePoint(run.SourcePath) || true) &&\n"),
    # A link at the destination is refused as one at the source is.
    "link_destination_written_through": (
        "host", "src/setup/copy.cpp",
        "                !IsReparsePoint(run.DestinationPath) && CopySource(run);",
        "                (IsReparsePoint(run.DestinationPath) || true) && "
        "CopySource(run);"),
    # Another program's entry under the saver's name is never written.
    "other_programs_entry_taken_over": (
        "host", "src/setup/registration.cpp",
        "      !IsSaversEntry(existing, command)) {",
        "      !IsSaversEntry(existing, command) && false) {"),
    # The stream listing is read only as far as the answer's byte count.
    "stream_listing_past_its_count": (
        "host", "src/setup/copy.cpp",
        "  DWORD count = static_cast<DWORD>(status[1]);",
        "  DWORD count = sizeof ReadBuffer;"),
    "registration_failure_reported_as_success": (
        "host", "src/setup/copy.cpp",
        "         : run.Registered && run.Described ? EXIT_INSTALLED",
        "         : true ? EXIT_INSTALLED"),
    # The install record must name only what this run copied and checked:
    # a failed copy's older file keeps the older record.
    "failed_copy_recorded": (
        "host", "src/setup/copy.cpp",
        "    run.Checked[i] = copied;",
        "    run.Checked[i] = true;"),
    # An outcome flag left unset: the run, in uninitialised data, holds 0
    # in a fresh process and what the last run left in the next one, and
    # never 1, so every install that works closes with the failure message.
    "install_ok_not_set": (
        "host", "src/setup/driver.cpp",
        "  run.InstallOk = 1;\n",
        ""),
    # The uninstaller's judgement of what is the saver's.
    "install_record_ignored": (
        "host", "src/uninstall/files.cpp",
        "  return (onRecord && SameDigest(digest, run.Record[file])) ||",
        "  return (false && SameDigest(digest, run.Record[file])) ||"),
    "changed_file_called_anothers": (
        "host", "src/uninstall/files.cpp",
        "         : onRecord         ? FOUND_CHANGED\n",
        "         : onRecord         ? FOUND_OTHER\n"),
    "unshown_question_taken_for_yes": (
        "host", "src/uninstall/driver.cpp",
        "  return answer == IDYES;",
        "  return answer != IDNO;"),
    "key_with_subkeys_deleted": (
        "host", "src/uninstall/key.cpp",
        "  return listed == ERROR_NO_MORE_ITEMS ? FOUND_SAVERS",
        "  return true ? FOUND_SAVERS"),
    "key_removed_while_its_uninstaller_stays": (
        "host", "src/uninstall/key.cpp",
        "  if (run.KeyFound == FOUND_SAVERS && uninstaller != FOUND_SAVERS &&",
        "  if (false && uninstaller != FOUND_SAVERS &&"),
    "cut_in_a_literal_not_reported": (
        "host", "src/core/text.cpp",
        "      fits = AppendChars(buffer, size, c, 1) && fits;",
        "      AppendChars(buffer, size, c, 1);"),
    # The uninstaller's way out of the Windows folder.
    "hand_over_honoured_on_nt": (
        "host", "src/uninstall/relaunch.cpp",
        "  if (run.Platform == VER_PLATFORM_WIN32_NT || length == 0 ||",
        "  if (length == 0 ||"),
    "hand_over_from_any_folder_start": (
        "host", "src/uninstall/relaunch.cpp",
        "  return ComposeOwnInFolder(run, expected) && "
        "lstrcmpiA(own, expected) == 0;",
        "  return ComposeOwnInFolder(run, expected) && "
        "lstrcmpiA(own + start, expected + start) == 0;"),
    "hand_over_handle_not_a_process": (
        "host", "src/uninstall/relaunch.cpp",
        "  return read && GetExitCodeProcess(*handle, &code) != 0;",
        "  return read || GetExitCodeProcess(*handle, &code) != 0;"),
    "failed_wait_goes_on": (
        "host", "src/uninstall/relaunch.cpp",
        "  if (waited != WAIT_OBJECT_0) {\n    return EXIT_PARTS_REMAIN;\n  }\n",
        "  static_cast<void>(waited);\n"),
    "late_deletion_trusts_the_survey": (
        "host", "src/uninstall/relaunch.cpp",
        "    if ((found != FOUND_SAVERS && found != FOUND_UNREADABLE) ||\n"
        "        StillNamed(keyNow)) {",
        "    static_cast<void>(keyNow);\n"
        "    if (found != FOUND_SAVERS && found != FOUND_UNREADABLE) {"),
    "own_file_moved_while_its_key_stays": (
        "host", "src/uninstall/relaunch.cpp",
        "      !StillNamed(keyNow) && ComposeOwnInFolder(run, moved) && "
        "found != NULL &&",
        "      ComposeOwnInFolder(run, moved) && found != NULL &&"),
    "moved_file_left_read_only": (
        "host", "src/uninstall/relaunch.cpp",
        "  SetFileAttributesA(moved, FILE_ATTRIBUTE_NORMAL);\n",
        ""),
    "way_out_made_after_the_removal": (
        "host", "src/uninstall/driver.cpp",
        "  if (self && !PrepareWayOut(run)) {\n"
        "    return EXIT_NOT_STARTED;\n"
        "  }\n",
        "  if (self) {\n    PrepareWayOut(run);\n  }\n"),
    # Dropping --nxcompat changes nothing with binutils 2.40, whose default
    # it is: the fault is the opposite option, which lld takes too. (No
    # option makes GNU ld set DYNAMIC_BASE or clear the relocations-stripped
    # flag without a relocation section, and the linker script refuses one;
    # lld without /fixed writes one, the fault below.)
    "image_without_nx_compat": (
        "windows", "cmake/WindowsImage.cmake",
        "    -Wl,--nxcompat\n",
        "    -Wl,--disable-nxcompat\n"),
    # lld's MinGW mode is Terminal Server aware by default: the fault is the
    # opposite option, which GNU ld takes too.
    "image_not_terminal_server_aware": (
        "windows", "cmake/WindowsImage.cmake",
        "    -Wl,--tsaware\n",
        "    -Wl,--disable-tsaware\n"),
    "image_with_relocations": (
        "windows-llvm", "cmake/WindowsImage.cmake",
        "      LINKER:--Xlink=-fixed\n",
        ""),
}

# What each preset builds and runs: the build target (None for all) and the
# ctest selection. The static checks (clang-tidy, no heap) are left out: a
# fault must be caught by a test of behaviour.
# The tests are either ctest's selection or, for None, the test programs of
# GOOGLE_TESTS, run straight.
RUNS = {
    "host": (["unit_tests", "uninstall_tests"], None),
    "windows": (["setup"], ["-L", "image"]),
    "windows-llvm": (["setup"], ["-L", "image"]),
}

# The GoogleTest programs of the host preset, in its build folder, by
# target.
GOOGLE_TESTS = {"unit_tests": "tests/unit/unit_tests",
                "uninstall_tests": "tests/unit/uninstall_tests",
                "setup_language_tests": "tests/unit/setup_language_tests"}

# The programs that link a folder's code (the others cannot see a fault in
# it): setup.exe's sequence is unit_tests', the uninstaller's
# uninstall_tests', the core both's; the own-texts routine of a build with
# languages is setup_language_tests'.
LINKED_BY = {"src/setup/": ["unit_tests"],
             "src/uninstall/": ["uninstall_tests"],
             "src/core/languages.cpp": ["setup_language_tests"]}

# The tests of unit_tests that take most of its time, run last and only
# when every other test passed.
SLOW_TESTS = "FaultCombinations.*"

# The faults that only an uninitialised read shows, and the tests run under
# valgrind's memcheck for them (a few, since memcheck is slow).
UNDER_MEMCHECK = {"install_ok_not_set": ("tests/unit/unit_tests",
                                         "SetupRunTest.*")}

# The faults of the windows preset are made in both Windows builds: GCC's
# and LLVM's.
APPLIES = {"host": {"host"}, "windows": {"windows", "windows-llvm"},
           "windows-llvm": {"windows-llvm"}}


def run(command, cwd, log):
    """Runs a command, its output into the log; returns its exit code."""
    log.write(f"$ {' '.join(command)}\n")
    log.flush()
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=log, stderr=subprocess.STDOUT,
                          timeout=600).returncode


def copy_tree(source, tree):
    """The tree's files as they stand, tracked or new (not ignored), or
    everything but build/ and .git/ outside a git checkout."""
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=source, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n]
    else:
        names = []
        for folder, subfolders, files in os.walk(source):
            subfolders[:] = [d for d in subfolders
                             if d not in (".git", "build")]
            names += [os.path.relpath(os.path.join(folder, f), source)
                      for f in files]
    for name in names:
        if not os.path.isfile(os.path.join(source, name)):
            continue  # deleted in the working tree
        target = os.path.join(tree, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(source, name), target)


def programs_for(file):
    """The GoogleTest programs (targets) that link `file` (None: the
    unchanged tree, which every program runs)."""
    for folder, programs in LINKED_BY.items():
        if file is not None and file.startswith(folder):
            return programs
    return list(GOOGLE_TESTS)


def failed_google_program(tree, preset, program, options, log):
    """Runs one GoogleTest program with `options`; the names of the tests
    that failed, or the program's when it ended without naming any (a
    crash)."""
    path = os.path.join(tree, "build", preset, GOOGLE_TESTS[program])
    command = [path, "--gtest_brief=1"] + options
    result = subprocess.run(command, cwd=tree, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=600)
    text = result.stdout.decode(errors="replace")
    log.write(f"$ {' '.join(command)}\n{text}")
    names = sorted(set(re.findall(r"^\[  FAILED  \] ([^\s,]+)", text,
                                  re.MULTILINE)))
    if result.returncode != 0 and not names:
        names = [f"{program} (exit {result.returncode})"]
    return names


def failed_google_tests(tree, preset, log, file=None):
    """Runs the GoogleTest programs that can see a fault in `file`; the
    names of the tests that failed. For a fault, each program stops at its
    first failing test, and the slow tests run only when the others all
    passed; the unchanged tree runs every test of every program."""
    failed = []
    for program in programs_for(file):
        if file is None:
            failed += failed_google_program(tree, preset, program, [], log)
            continue
        failed += failed_google_program(
            tree, preset, program,
            ["--gtest_fail_fast", "--gtest_filter=-" + SLOW_TESTS], log)
        if not failed:
            failed += failed_google_program(
                tree, preset, program,
                ["--gtest_fail_fast", "--gtest_filter=" + SLOW_TESTS], log)
        if failed:
            break
    return failed


def failed_under_memcheck(tree, preset, fault, log):
    """For a fault of UNDER_MEMCHECK, its tests under memcheck: the program
    named when memcheck saw an error, none otherwise."""
    if fault not in UNDER_MEMCHECK:
        return []
    program, selection = UNDER_MEMCHECK[fault]
    path = os.path.join(tree, "build", preset, program)
    command = ["valgrind", "--quiet", "--error-exitcode=99",
               "--suppressions=" + os.path.join(tree, "tests", "unit",
                                                "memcheck.supp"),
               path, "--gtest_brief=1", "--gtest_filter=" + selection]
    result = subprocess.run(command, cwd=tree, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=600)
    log.write(f"$ {' '.join(command)}\n"
              f"{result.stdout.decode(errors='replace')}")
    if result.returncode == 0:
        return []
    return [f"{os.path.basename(program)} under memcheck (exit "
            f"{result.returncode})"]


def failed_tests(tree, preset, log, fault=None, file=None):
    """Runs the preset's tests that can see a fault in `file` (for `fault`,
    also those that memcheck must run); the names of those that failed."""
    selection = RUNS[preset][1]
    if selection is None:
        return (failed_google_tests(tree, preset, log, file) or
                failed_under_memcheck(tree, preset, fault, log))
    output = os.path.join(tree, "build", "ctest-output.txt")
    with open(output, "w") as out:
        subprocess.run(["ctest", "--preset", preset, "-j",
                        str(os.cpu_count() or 2)] + selection,
                       cwd=tree, stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.STDOUT, timeout=600)
    with open(output) as f:
        text = f.read()
    log.write(text)
    return re.findall(r"^\s*\d+ - (\S+) \(", text, re.MULTILINE)


def build(tree, preset, log, file=None):
    """Builds what the preset runs for a fault in `file` (None: all of
    it)."""
    targets = RUNS[preset][0]
    if RUNS[preset][1] is None:
        targets = programs_for(file)
    return run(["cmake", "--build", "--preset", preset, "--target"] +
               targets, tree, log) == 0


def replace_once(path, old, new):
    with open(path) as f:
        text = f.read()
    count = text.count(old)
    if count != 1:
        raise SystemExit(f"check_mutations.py: the text to change stands "
                         f"{count} times in {path}, not once:\n{old}")
    with open(path, "w") as f:
        f.write(text.replace(old, new))
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("work")
    parser.add_argument("--preset", default="host", choices=sorted(RUNS))
    parser.add_argument("--only")
    args = parser.parse_args()
    faults = {name: fault for name, fault in FAULTS.items()
              if args.preset in APPLIES[fault[0]] and args.only in (None, name)}
    if not faults:
        raise SystemExit(f"check_mutations.py: no fault named {args.only}")

    shutil.rmtree(args.work, ignore_errors=True)
    tree = os.path.join(args.work, "tree")
    copy_tree(os.path.abspath(args.source), tree)
    log_path = os.path.join(args.work, "log.txt")
    print(f"scratch tree {tree}, log {log_path}")
    uncaught = []
    with open(log_path, "w") as log:
        started = time.monotonic()
        if run(["cmake", "--preset", args.preset], tree, log) != 0 or \
                not build(tree, args.preset, log):
            raise SystemExit(f"check_mutations.py: the unchanged tree does "
                             f"not build; see {log_path}")
        failing = failed_tests(tree, args.preset, log)
        if failing:
            raise SystemExit(f"check_mutations.py: the unchanged tree fails "
                             f"{failing}; see {log_path}")
        print(f"unchanged tree: built and passed "
              f"({time.monotonic() - started:.0f} s)")
        for name, (_, file, old, new) in faults.items():
            path = os.path.join(tree, file)
            original = replace_once(path, old, new)
            try:
                if not build(tree, args.preset, log, file):
                    print(f"UNCAUGHT {name}: the changed tree does not "
                          f"build, so no test could catch it; see {log_path}")
                    uncaught.append(name)
                    continue
                failing = failed_tests(tree, args.preset, log, name, file)
            finally:
                with open(path, "w") as f:
                    f.write(original)
            if failing:
                print(f"caught {name}: {len(failing)} failing: "
                      + ", ".join(failing))
            else:
                print(f"UNCAUGHT {name}: every test passed")
                uncaught.append(name)
        # Leave the scratch build as the unchanged tree, for the next run.
        build(tree, args.preset, log)
    if uncaught:
        print(f"{len(uncaught)} fault(s) no test caught: {uncaught}")
        return 1
    print(f"every fault was caught ({len(faults)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
