#!/usr/bin/env python3
"""Proof that the setup program's own code allocates nothing on the heap and,
in setup.exe, calls no library at all: only the system DLLs.

  check_no_heap.py objects [--windows] NM OBJECT...
      Reads the undefined symbols of the program's object files (nm -u) and
      fails if any of them is an allocation function. For the Windows build
      every reference must be a system call through the import table
      (__imp_...) or a routine of the program's own objects: a C library
      routine such as strlen, memset or a printf (one that the compiler
      brought in for a loop or an initialiser, say) is a finding.

  check_no_heap.py image MAP EXE
      Reads the link map (GNU ld's, or lld's) and the import table of a
      program (setup.exe, or the uninstaller) and fails unless every archive
      member linked in is an import stub of KERNEL32, USER32 or ADVAPI32 (no
      code from any library), every import comes from one of those three
      DLLs, and nothing imported is an allocation function.

Exit status 0 when all holds, 1 with a line for each finding otherwise.
"""

import os
import re
import subprocess
import sys

# Allocation functions of the C library, the C++ runtime and Windows, by
# their plain C names (operator new and delete by their mangled forms, below).
ALLOCATION_FUNCTIONS = {
    # C library
    "malloc", "calloc", "realloc", "reallocarray", "free", "cfree",
    "aligned_alloc", "posix_memalign", "memalign", "valloc", "pvalloc",
    "strdup", "strndup", "wcsdup", "asprintf", "vasprintf", "getline",
    "getdelim", "open_memstream", "tempnam",
    # msvcrt and mingw-w64
    "_strdup", "_strndup", "_wcsdup", "_mbsdup", "_tempnam", "_expand",
    "_recalloc", "_malloca", "_freea", "_aligned_malloc", "_aligned_realloc",
    "_aligned_recalloc", "_aligned_free", "_aligned_offset_malloc",
    "__mingw_aligned_malloc", "__mingw_aligned_free", "__mingw_asprintf",
    "__mingw_vasprintf",
    # C++ runtime: exceptions live on the heap
    "__cxa_allocate_exception", "__cxa_free_exception",
    "__cxa_allocate_dependent_exception",
    # Windows
    "HeapAlloc", "HeapReAlloc", "HeapFree", "HeapCreate", "GlobalAlloc",
    "GlobalReAlloc", "GlobalFree", "LocalAlloc", "LocalReAlloc", "LocalFree",
    "VirtualAlloc", "CoTaskMemAlloc", "CoTaskMemRealloc", "SysAllocString",
}
# operator new, new[], delete and delete[] in every form (sized, aligned,
# nothrow), for 32- and 64-bit size types.
OPERATOR_NEW_OR_DELETE = re.compile(r"_Z(n[wa][jmy]|d[la]Pv)")

# The DLLs setup.exe may import from, and the import libraries behind them.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll"}
SYSTEM_IMPORT_LIBRARIES = {"libkernel32.a", "libuser32.a", "libadvapi32.a"}

# Members of a Windows import library: one stub per imported function, plus
# the library's head and tail.
IMPORT_STUB = re.compile(r"\w+(s\d{5}|h|t)\.o")


def is_allocation(name):
    return name in ALLOCATION_FUNCTIONS or bool(
        OPERATOR_NEW_OR_DELETE.match(name))


def c_name(symbol, windows):
    """The plain name behind an object file's symbol: without the import
    pointer prefix, the i386 Windows leading underscore and the stdcall
    argument size."""
    if windows:
        if symbol.startswith("__imp_"):
            symbol = symbol[len("__imp_"):]
        if symbol.startswith("_"):
            symbol = symbol[1:]
        symbol = re.sub(r"@\d+$", "", symbol)
    return symbol


def symbols(nm, path, undefined, windows=False):
    """The object file's undefined symbols, or the ones it defines. GCC's
    Windows objects carry both the link-time optimiser's intermediate code
    and the compiled code (-flto -ffat-lto-objects): GNU nm would read the
    optimiser's symbol table through its plugin, which names a system call
    by its plain name, not the import table's __imp_ one; named as COFF,
    it reads the compiled code's own table."""
    target = ["--target=pe-i386"] if windows and \
        "llvm" not in os.path.basename(nm) else []
    output = subprocess.run([nm, *target,
                             "-u" if undefined else "--defined-only",
                             path], check=True, capture_output=True,
                            text=True).stdout
    names = set()
    for line in output.splitlines():
        fields = line.split()
        if fields and (undefined or len(fields) == 3):
            names.add(fields[-1])
    return names


def check_objects(arguments):
    windows = arguments[:1] == ["--windows"]
    if windows:
        arguments = arguments[1:]
    nm, objects = arguments[0], arguments[1:]
    if not objects:
        return ["no object files given"]
    defined = set()
    if windows:
        for path in objects:
            defined |= symbols(nm, path, undefined=False, windows=True)
    findings = []
    for path in objects:
        for symbol in sorted(symbols(nm, path, undefined=True,
                                     windows=windows)):
            name = c_name(symbol, windows)
            if is_allocation(name):
                findings.append(f"{path}: references {symbol}, an allocation")
            elif windows and not symbol.startswith("__imp_") and \
                    symbol not in defined:
                findings.append(f"{path}: references {symbol}, which is "
                                "neither the program's own nor a system "
                                "call: a library routine")
    print(f"checked the undefined symbols of {len(objects)} object files")
    return findings


def map_name(symbol):
    """The plain name of a symbol as the link map prints it (the leading
    underscore already gone, import pointers as _imp_ and the decorated
    name)."""
    if symbol.startswith("_imp_"):
        symbol = symbol[len("_imp_"):]
        if symbol.startswith("_"):
            symbol = symbol[1:]
    return re.sub(r"@\d+$", "", symbol)


# A line of lld's map: address, size, alignment, and either an output
# section, an input section ("file:(section)") or a symbol, each one column
# further in.
LLD_INPUT = re.compile(r"^[0-9a-f]{8} [0-9a-f]{8} +\d+ {9}(\S.*):\((\S+)\)$")
LLD_SYMBOL = re.compile(r"^[0-9a-f]{8} [0-9a-f]{8} +\d+ {17}(\S+)$")
# The build's own objects and resources, which lld names by their path,
# and the code its link-time optimiser made of them (PROGRAM.exe.lto.obj).
OWN_OBJECT = re.compile(r"(^|/)CMakeFiles/.*\.(obj|res)$|^\w+\.exe\.lto\.obj$")


def lld_archive_members(map_text):
    """(archive, member, symbol) for each file that lld took in that is not
    one of the build's own objects. lld names an import library's member
    without its archive; the member's name begins with the library's."""
    members = {}
    current = None
    for line in map_text.splitlines():
        match = LLD_INPUT.match(line)
        if match:
            current = match.group(1)
            if OWN_OBJECT.search(current):
                current = None
            elif current not in members:
                members[current] = ""
            continue
        match = LLD_SYMBOL.match(line)
        if match and current is not None and not members[current]:
            members[current] = map_name(match.group(1).lstrip("_"))
    found = []
    for member, symbol in members.items():
        library = re.match(r"(lib\w+?)(s\d{5}|h|t)\.o$", member)
        archive = library.group(1) + ".a" if library else "(no archive)"
        found.append((archive, member, symbol))
    return found


def archive_members(map_text):
    """(archive, member, symbol) for each archive member the linker took in,
    from the map's first section."""
    if map_text.startswith("Address  Size     Align Out     In      Symbol"):
        return lld_archive_members(map_text)
    section = map_text.split("Archive member included", 1)
    if len(section) != 2:
        return None
    section = re.split(r"\n(?:Discarded input sections|Memory Configuration"
                       r"|Allocating common symbols)", section[1], 1)[0]
    members = []
    # "archive(member)", then (on the same line or the next) the file that
    # referenced it and the symbol in parentheses.
    pattern = re.compile(r"^(\S+)\(([^()\s]+)\)\s+\S+ \(([^()\s]+)\)$",
                         re.MULTILINE)
    for archive, member, symbol in pattern.findall(section):
        members.append((archive.rsplit("/", 1)[-1], member, map_name(symbol)))
    return members


def check_image(arguments):
    map_path, exe_path = arguments
    findings = []
    with open(map_path, encoding="utf-8", errors="replace") as map_file:
        members = archive_members(map_file.read())
    if members is None:
        return [f"{map_path}: no list of archive members; not a link map?"]
    if not members:
        findings.append("link map: no archive member at all, not even the "
                        "system DLLs' import stubs")
    for archive, member, symbol in members:
        where = f"link map: {archive}({member}) for {symbol}"
        if is_allocation(symbol):
            findings.append(f"{where}: an allocation function is linked")
        if archive not in SYSTEM_IMPORT_LIBRARIES or \
                not IMPORT_STUB.fullmatch(member):
            findings.append(f"{where}: library code or another DLL's import "
                            "is linked in, not only the system DLLs' imports")

    import pefile  # Debian's python3-pefile

    image = pefile.PE(exe_path, fast_load=True)
    image.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    count = 0
    for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii").lower()
        if dll not in SYSTEM_DLLS:
            findings.append(f"import table: {dll}, not a system DLL")
        for function in entry.imports:
            count += 1
            name = function.name.decode("ascii") if function.name else \
                f"#{function.ordinal}"
            if is_allocation(name):
                findings.append(f"import table: {dll} {name}, an allocation")
    print(f"checked {len(members)} linked archive members and {count} imports")
    return findings


def main():
    mode, arguments = sys.argv[1], sys.argv[2:]
    findings = check_objects(arguments) if mode == "objects" else \
        check_image(arguments)
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
