#!/usr/bin/env python3
"""Writes the saver's distributable zip, the same bytes from every build of
the same files: the entries in the order given, each at the top level under
its own file name (in UTF-8, flagged as such where it is not ASCII), with
one fixed time, the plain archive attribute of a
Windows file, no owner, no Unix permission bits and no extra fields.

    make_zip.py ZIP EPOCH FILE...

EPOCH is the entries' time in seconds since 1970 (UTC), from 1980-01-01
00:00:00 to 2107-12-31 23:59:59, the dates a zip's entries can hold; the
configure refuses any other (cmake/SaverDate.cmake), and so does this.

The zip is written as ZIP.partial and renamed to ZIP only when complete; a
failure of any kind leaves neither, and the last line says that no zip was
written.
"""
import os
import shutil
import sys
import time
import zipfile

ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
LATEST_ZIP_EPOCH = 4354819199  # 2107-12-31 23:59:59 UTC


def write_zip(target, date_time, files, names):
    """Writes the entries into the zip file target."""
    with zipfile.ZipFile(target, 'w') as archive:
        for path, name in zip(files, names):
            entry = zipfile.ZipInfo(name, date_time=date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0  # MS-DOS: no Unix owner or mode bits
            entry.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE, as Windows
            # Known beforehand, the size decides whether the entry needs
            # the zip64 form, which some unzippers cannot read.
            entry.file_size = os.path.getsize(path)
            with open(path, 'rb') as source, \
                    archive.open(entry, 'w') as target_entry:
                shutil.copyfileobj(source, target_entry, 1 << 20)


def refuse(zip_path, reason):
    """Removes the zip and its .partial, where there are any, and exits
    with reason and the line that says no zip was written."""
    for path in (zip_path + '.partial', zip_path):
        if os.path.exists(path):
            os.remove(path)
    sys.exit(f'make_zip.py: {reason}\n'
             f'make_zip.py: no zip was written ("{zip_path}").')


def main():
    zip_path, epoch, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not epoch.isdigit() or not (ZIP_EPOCH <= int(epoch)
                                   <= LATEST_ZIP_EPOCH):
        refuse(zip_path, f'the time {epoch} is not one a zip can hold '
               f'({ZIP_EPOCH}, 1980-01-01, to {LATEST_ZIP_EPOCH}, '
               '2107-12-31 23:59:59 UTC)')
    date_time = time.gmtime(int(epoch))[:6]
    # Each entry's name as the file's own bytes read in UTF-8 (the build
    # names the saver's files in UTF-8), whatever the locale decoded them
    # as: zipfile stores a name in ASCII as it is and any other in UTF-8
    # with the entry's Unicode flag (general purpose bit 11) set, which
    # unzippers read the name by; so a saver named in ASCII gets the zip it
    # always did.
    names = [os.fsencode(os.path.basename(path)).decode('utf-8')
             for path in files]
    if len(set(name.lower() for name in names)) != len(names):
        refuse(zip_path, f'two files share a name: {names}')
    # Written under a temporary name, the zip appears only when complete;
    # whatever stops the writing (an error of any kind, an interrupt)
    # removes what there is of it.
    partial = zip_path + '.partial'
    try:
        write_zip(partial, date_time, files, names)
        os.replace(partial, zip_path)
    except (KeyboardInterrupt, SystemExit):
        for path in (partial, zip_path):
            if os.path.exists(path):
                os.remove(path)
        raise
    except Exception as error:  # noqa: BLE001 (any failure: no zip)
        refuse(zip_path, str(error))


if __name__ == '__main__':
    main()
