#!/usr/bin/python3
"""Both programs after a resource editor: Windows' own resource updater
(BeginUpdateResourceA, UpdateResourceA, EndUpdateResourceA, called by
update_resource.exe under Wine) changes setup.exe's version block and adds
a resource large enough that the resource section must grow; the changed
setup.exe then installs the saver as built. The installed uninstaller is
changed the same way, and then removes the saver as built.

    resource_edit.py STATE SETUP_EXE UPDATER_EXE DRIVER_EXE

Run in the end-to-end fixture's Wine machine; exit 0 when every check
holds, 1 with the failed checks named."""

import os
import sys

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from wineenv import Driver, WineEnv, WineError, windows_path  # noqa: E402

RT_VERSION, RT_RCDATA, ENGLISH_US = 16, 10, 1033
# Larger than the room left in either program's resource section, so that
# the updater must grow it.
ADDED_SIZE = 6000
VERSION = "win10"


def resource(image, kind, number):
    """The bytes of the image's resource of that type and number, or None."""
    if not hasattr(image, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for entry in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            if named.id == number:
                data = named.directory.entries[0].data.struct
                return image.get_data(data.OffsetToData, data.Size)
    return None


def imports(image):
    """{DLL: [names]} of the image's import directory."""
    return {module.dll.decode().lower():
            sorted(symbol.name.decode() for symbol in module.imports)
            for module in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])}


def edited_version_block(path):
    """The program's version block with its file version text "1.05" as
    "1.06": the same size, another content."""
    image = pefile.PE(path)
    block = resource(image, RT_VERSION, 1)
    image.close()
    old, new = "1.05".encode("utf-16-le"), "1.06".encode("utf-16-le")
    if block is None or old not in block:
        raise WineError(f"{path} carries no version block with \"1.05\"")
    return block.replace(old, new)


def update(c, updater, program, kind, number, data):
    """Replaces (or adds) one resource of `program` (a Unix path in the Wine
    machine) through the resource updater under Wine."""
    data_file = os.path.join(c.folder, f"resource-{kind}-{number}.bin")
    with open(data_file, "wb") as f:
        f.write(data)
    result = c.env.wine([updater, windows_path(program), str(kind),
                         str(number), str(ENGLISH_US),
                         windows_path(data_file)], timeout=100)
    print("  ", result.stdout.decode("latin-1").strip())
    c.check(result.returncode == 0,
            f"the resource updater failed on {os.path.basename(program)} "
            f"(exit {result.returncode}): "
            f"{result.stdout.decode('latin-1').strip()}")


def edit(c, updater, program):
    """The two changes, and the image read back: the new version block and
    the added resource, in a section that grew, with the imports as
    built."""
    before = pefile.PE(program)
    built_imports, built_size = imports(before), len(before.__data__)
    before.close()
    update(c, updater, program, RT_VERSION, 1, edited_version_block(program))
    update(c, updater, program, RT_RCDATA, 100, bytes(range(256)) *
           (ADDED_SIZE // 256))
    after = pefile.PE(program)
    name = os.path.basename(program)
    c.check("1.06".encode("utf-16-le") in
            (resource(after, RT_VERSION, 1) or b""),
            f"{name}'s version block was not changed")
    c.check(resource(after, RT_RCDATA, 100) is not None,
            f"{name} lacks the added resource")
    c.check(len(after.__data__) > built_size,
            f"{name} did not grow ({built_size} bytes before, "
            f"{len(after.__data__)} after)")
    c.check(imports(after) == built_imports,
            f"{name}'s imports changed: {imports(after)}")
    after.close()


def case(c, updater):
    q = e2e.Q
    c.reset(q)
    unix, win = c.lay_out("edited", q)
    edit(c, updater, os.path.join(unix, "setup.exe"))
    boxes = c.run(win, f"{win}\\setup.exe", VERSION)
    c.expect_boxes(boxes, [e2e.confirmation(q), e2e.success(q)])
    c.expect_files(unix, q, copied=e2e.SUFFIXES)
    c.expect_key(q)
    installed = os.path.join(c.env.windows_folder(), q + "uninstall.exe")
    if not os.path.isfile(installed):
        c.check(False, "no uninstaller was installed to change")
        return
    edit(c, updater, installed)
    boxes = e2e.remove(c, q, VERSION)
    c.expect_boxes(boxes, [e2e.removal_question(q), e2e.removed(q)])
    e2e.expect_removed(c, q)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 64
    state, setup_exe, updater, driver_exe = argv[1:]
    env = WineEnv.load(state)
    c = e2e.Case(env, Driver(env, driver_exe), setup_exe, "resource_edit")
    try:
        case(c, updater)
    except WineError as error:
        c.failures.append(f"case resource_edit: {error}")
    for message in c.failures:
        print("FAIL:", message)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
