"""The rebuild of setup.exe and the uninstaller from this tree: the name's
rules, the toolchain the published image names, the author's identity
read back from it, and the build itself."""

import os
import shutil

from release_check.common import REPO, Failure, NotChecked, pefile, run, \
    say, shown, quoted
from release_check.image import icon_file, icon_sizes, version_strings

# With --cache: the folder that holds the compiled objects and the
# temporary folders (None: no cache), set once by verify_release.main.
rebuild_cache = None


def check_name_rules(name, work):
    """The name must pass the build's own rules (cmake/CheckSaverName.cmake),
    run by CMake itself; the name goes through a file, never a command line,
    so that any byte reaches the rules as it is."""
    name_file = os.path.join(work, "name.txt")
    with open(name_file, "wb") as f:
        f.write(name.encode("utf-8", "surrogatepass"))
    script = os.path.join(work, "check_name.cmake")
    with open(script, "w") as f:
        f.write('file(READ "${NAME_FILE}" name)\n'
                'include("${TREE}/cmake/CheckSaverName.cmake")\n'
                'check_saver_name("${name}")\n')
    result = run(["cmake", f"-DNAME_FILE={name_file}", f"-DTREE={REPO}",
                  "-P", script])
    if result.returncode != 0:
        raise Failure("the saver's name in setup.exe breaks the build's name "
                      "rules: " + cmake_message(result.stdout))


def cmake_message(output):
    """The text of a CMake error, without its location and call stack."""
    lines = []
    for line in output.splitlines():
        if line.startswith("CMake Error"):
            continue
        if line.startswith("Call Stack"):
            break
        if line.strip():
            lines.append(line.strip())
    return shown(" ".join(lines))


def describe_tree():
    """The tree's folder, and its commit when it is a Git work tree of its
    own (not a copy inside another repository's folder)."""
    top = run(["git", "-C", REPO, "rev-parse", "--show-toplevel"])
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != \
            os.path.realpath(REPO):
        return REPO
    head = run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"])
    status = run(["git", "-C", REPO, "status", "--porcelain",
                  "--untracked-files=no"])
    changed = " with uncommitted changes" if status.stdout.strip() else ""
    return f"{REPO} (commit {head.stdout.strip()}{changed})"


# The two toolchains that build setup.exe, by the configure preset of each:
# the compiler whose version the report names, and the tools a rebuild needs.
LLVM_BIN = os.environ.get("LLVM_BIN", "/usr/lib/llvm-14/bin")
TOOLCHAINS = {
    "windows": ("mingw-w64 GCC and GNU ld", "i686-w64-mingw32-g++",
                ("i686-w64-mingw32-g++", "i686-w64-mingw32-windres")),
    "windows-llvm": ("LLVM (clang, lld, llvm-windres)",
                     os.path.join(LLVM_BIN, "clang++"),
                     tuple(os.path.join(LLVM_BIN, tool) for tool in
                           ("clang++", "ld.lld", "llvm-windres"))),
}


def image_toolchain(image_bytes):
    """The preset whose toolchain linked the image, by the linker version
    in its optional header: GNU ld writes its own (2.40), lld its LLVM
    release (14.0)."""
    image = pefile.PE(data=image_bytes, fast_load=True)
    major = image.OPTIONAL_HEADER.MajorLinkerVersion
    minor = image.OPTIONAL_HEADER.MinorLinkerVersion
    preset = "windows" if major <= 2 else "windows-llvm"
    return preset, f"linker version {major}.{minor}"


def toolchain(preset):
    """The first line of the compiler's version, for the report."""
    result = run([TOOLCHAINS[preset][1], "--version"])
    return result.stdout.splitlines()[0] if result.stdout else "unknown"


# --- the author's identity, read back from the published setup.exe ----------

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
# The series' own texts, which the build writes without the settings.
SERIES_COMPANY = " "
SERIES_COPYRIGHT = ("Copyright (C) Tessfield. The Orbolt Screen Savers may be "
                    "passed on freely, unchanged.")


def languages(image):
    """The codes of res/languages whose string tables the image holds
    (every table but string 1's, which is US English), in the order of
    their codes, as the build orders them."""
    by_identifier = {}
    folder = os.path.join(REPO, "res", "languages")
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f:
                if line.startswith("!langid "):
                    by_identifier[int(line.split()[1], 16)] = name[:-4]
    found = set()
    resources = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != pefile.RESOURCE_TYPE["RT_STRING"]:
            continue
        for block in kind.directory.entries:
            for language in block.directory.entries:
                if language.id != 0x0409:
                    found.add(by_identifier.get(language.id,
                                                f"0x{language.id:04X}"))
    return sorted(found)


def identity(published, work):
    """The identity settings (SAVER_VERSION, SAVER_PUBLISHER,
    SAVER_COPYRIGHT, SAVER_ICON) that the published setup.exe was built
    with, read from its version block and icon, as -D arguments for the
    rebuild; each said in the report. The series' own values give no
    setting."""
    image = pefile.PE(published)
    try:
        settings = []
        fixed = getattr(image, "VS_FIXEDFILEINFO", None)
        if fixed:
            ms, ls = fixed[0].FileVersionMS, fixed[0].FileVersionLS
            version = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
            settings.append(f"-DSAVER_VERSION={version}")
            say(f"identity: version {version} (the version block's fixed "
                "file version)")
        strings = version_strings(published) or {}
        company = strings.get("CompanyName", SERIES_COMPANY)
        if company != SERIES_COMPANY:
            settings.append(f"-DSAVER_PUBLISHER={company}")
        say(f"identity: publisher {quoted(company)}" if company !=
            SERIES_COMPANY else "identity: no publisher (the series' own "
            "CompanyName, a space)")
        copyright_text = strings.get("LegalCopyright", SERIES_COPYRIGHT)
        if copyright_text != SERIES_COPYRIGHT:
            settings.append(f"-DSAVER_COPYRIGHT={copyright_text}")
            say(f"identity: copyright {quoted(copyright_text)}")
        else:
            say("identity: the series' own copyright notice")
        codes = languages(image)
        if codes:
            settings.append(f"-DSAVER_LANGUAGES={';'.join(codes)}")
            say(f"identity: languages {', '.join(codes)} (the string tables "
                "besides string 1's)")
        else:
            say("identity: English only (no string table besides string 1's)")
        ico = icon_file(image)
        with open(os.path.join(REPO, "res", "setup.ico"), "rb") as f:
            series_icon = f.read()
        if ico is not None and ico != series_icon:
            path = os.path.join(work, "author.ico")
            with open(path, "wb") as f:
                f.write(ico)
            settings.append(f"-DSAVER_ICON={path}")
            say(f"identity: the author's icon ({icon_sizes(ico)}), taken "
                "from setup.exe for the rebuild")
        else:
            say("identity: the series' own icon")
        return settings
    finally:
        image.close()


def rebuild(name, payload, work, preset, settings=()):
    """Configures and builds this tree's setup.exe and uninstaller,
    unsigned, with the saver's name and payload (whose uninstaller is then
    the build's payload, as an author's own is), the identity `settings`
    and the toolchain of `preset`; returns the build folder."""
    missing = [tool for tool in TOOLCHAINS[preset][2]
               if shutil.which(tool) is None]
    if missing:
        raise NotChecked(f"the published setup.exe was built with "
                         f"{TOOLCHAINS[preset][0]} (preset {preset}), and "
                         f"its rebuild needs {', '.join(missing)}, which is "
                         "missing (scripts/install-deps installs it)")
    build = os.path.join(work, "build")
    log = os.path.join(work, "rebuild.log")
    steps = [
        ["cmake", "-S", REPO, "--preset", preset, "-B", build,
         f"-DSAVER_NAME={name}", f"-DSAVER_PAYLOAD_DIR={payload}",
         "-DBUILD_TESTING=OFF"] + list(settings),
        ["cmake", "--build", build, "--target", "setup", "uninstall"],
    ]
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("CMAKE_", "CCACHE_"))}
    if rebuild_cache is not None:
        environment.update(
            CMAKE_C_COMPILER_LAUNCHER="ccache",
            CMAKE_CXX_COMPILER_LAUNCHER="ccache",
            CCACHE_DIR=os.path.join(rebuild_cache, "objects"),
            CCACHE_BASEDIR=os.path.commonpath([REPO, rebuild_cache]),
            CCACHE_NOHASHDIR="true")
    with open(log, "a") as out:
        for step in steps:
            result = run(step, env=environment)
            out.write(result.stdout)
            if result.returncode != 0:
                say(f"rebuild: {' '.join(step[:2])} failed; " +
                    failure_lines(result.stdout))
                raise NotChecked(f"the rebuild of setup.exe failed "
                                 f"({' '.join(step[:2])}), see above")
    return build


def failure_lines(output):
    """The failed step's own lines of a build's output, for the report: from
    the build tool's first "FAILED:" line on (other steps that ran on
    beside it print after it), else the end of the output."""
    lines = output.splitlines()
    failed = [i for i, line in enumerate(lines) if line.startswith("FAILED:")]
    if failed:
        shown_lines, what = lines[failed[0]:failed[0] + 15], "the failed step"
    else:
        shown_lines, what = lines[-15:], "the end of its output"
    return f"{what}:\n" + "\n".join("  " + line for line in shown_lines)
