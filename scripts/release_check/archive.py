"""The published zip: opened, its entries' names checked to be plain file
names, an entry written into a folder of our own, and its files checked to
be named after the saver."""

import os
import shutil
import zipfile
import zlib

from release_check.common import SUFFIXES, Failure, NotChecked, quoted, shown


def open_zip(zip_path):
    """The zip archive; NotChecked if there is no such file, Failure if it
    is no zip."""
    if not os.path.exists(zip_path):
        raise NotChecked(f"{shown(zip_path)}: no such file")
    if not os.path.isfile(zip_path):
        raise NotChecked(f"{shown(zip_path)}: not a file")
    try:
        return zipfile.ZipFile(zip_path)
    except zipfile.BadZipFile as error:
        raise Failure(f"{shown(zip_path)} is not a zip archive ({error})")
    except OSError as error:
        raise NotChecked(f"cannot read {shown(zip_path)}: {error}")


def plain_names(archive):
    """The entries' names, each checked to be a plain file name at the zip's
    top level: no folder, no path, no "..", no drive, no duplicate."""
    bad, names = [], []
    for info in archive.infolist():
        name = info.filename
        if (info.is_dir() or "/" in name or "\\" in name or ":" in name
                or name in ("", ".", "..") or "\0" in name):
            bad.append(name)
        names.append(name)
    if bad:
        raise Failure("the zip holds paths, not plain file names at its top "
                      "level: " + ", ".join(quoted(n) for n in bad) +
                      "; a saver's zip holds its four files side by side")
    folded = [name.lower() for name in names]
    twice = sorted({n for n in names if folded.count(n.lower()) > 1})
    if twice:
        raise Failure("the zip holds more than one entry named " +
                      ", ".join(quoted(n) for n in twice))
    encrypted = [i.filename for i in archive.infolist() if i.flag_bits & 1]
    if encrypted:
        raise Failure("the zip holds encrypted entries: " +
                      ", ".join(quoted(n) for n in encrypted))
    return names


def read_entry(archive, name, target):
    """Writes entry `name` (a checked plain name) to the file `target`."""
    try:
        with archive.open(name) as source, open(target, "wb") as sink:
            shutil.copyfileobj(source, sink, 1 << 20)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, zlib.error, OSError,
            NotImplementedError, EOFError) as error:
        raise Failure(f"the zip's entry {quoted(name)} cannot be read "
                      f"({error})")


def expect_saver_files(names, saver):
    """The zip holds exactly setup.exe and the saver's three files."""
    expected = ["setup.exe"] + [saver + suffix for suffix in SUFFIXES]
    missing = [n for n in expected if n not in names]
    extra = [n for n in names if n not in expected]
    if missing or extra:
        parts = []
        if missing:
            parts.append("lacks " + ", ".join(quoted(n) for n in missing))
        if extra:
            parts.append("also holds " +
                         ", ".join(quoted(n) for n in extra))
        raise Failure(
            f"the zip's files are not named after the saver's name "
            f"{quoted(saver)} in its setup.exe: it " + " and ".join(parts) +
            ". A saver's zip holds exactly setup.exe, NAME.scr, NAME.dat and "
            "NAMEuninstall.exe, named exactly after the name, case included")
    return expected
