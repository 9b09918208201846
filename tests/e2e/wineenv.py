"""A Wine machine of our own: a fresh prefix under a temporary folder and an
X server (Xvfb) on a free display, started and stopped by process id.

Used by the end-to-end tests, the conformance run under Wine, the demo and
the benchmark. Everything that fails to start raises WineError: nothing is ever skipped.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time


# The folder of the machine where the conformance run's immutable read-only
# file lies (see wine_run.py); stop() clears the flag before removing it.
IMMUTABLE_FOLDER = "immutable"


class WineError(RuntimeError):
    pass


class WineTimeout(WineError):
    """A Windows program that did not end in time; what it wrote so far is
    kept. Every process of the prefix was ended."""

    def __init__(self, message, stdout):
        super().__init__(message)
        self.stdout = stdout


def windows_path(unix_path):
    """The path by which Wine's Z: drive reaches a host file."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


# The variables of the C library's locale that Wine reads: LC_ALL, when
# set, stands for every category; Wine takes the system's ANSI and OEM
# code pages and its default language from LC_CTYPE, and the user's
# interface language and locale from LC_MESSAGES, each through LANG where
# the category is not set. LANGUAGE it ignores. (docs/tests.md)
LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_COLLATE",
                    "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LANGUAGE",
                    "LANG")


def host_locales():
    """The locales generated on this machine, as `locale -a` names them
    (en_US.utf8 for en_US.UTF-8)."""
    result = subprocess.run(["locale", "-a"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    return set(result.stdout.decode("latin-1").split())


def locale_generated(locale):
    """Whether this machine has generated `locale` (such as "ja_JP.UTF-8",
    which `locale -a` lists as ja_JP.utf8), and so whether Wine can run a
    program under it."""
    language, _, charset = locale.partition(".")
    normalised = language + ("." + charset.lower().replace("-", "")
                             if charset else "")
    generated = host_locales()
    return normalised in generated or locale in generated


def _check_generated(locale):
    """Raises WineError when this machine has not generated `locale`."""
    if not locale_generated(locale):
        raise WineError(f"the locale {locale} is not generated on this "
                        "machine (locale -a): run scripts/install-deps")


def locale_environment(environment, locale, ui_locale=None):
    """environment with every locale variable replaced by `locale` (such as
    "fr_FR.UTF-8"), so that Wine and every program it starts takes its code
    page and languages from that locale alone, whatever the caller's
    environment sets. With `ui_locale` the user's interface language (and
    Wine's user locale with it) is that locale's instead, the system's code
    page and default language still `locale`'s: a Japanese interface on a
    Western system. A locale that this machine has not generated would
    leave Wine silently in English (the C library refuses it): that raises
    WineError instead."""
    for wanted in (locale, ui_locale):
        if wanted is not None:
            _check_generated(wanted)
    environment = {key: value for key, value in environment.items()
                   if key not in LOCALE_VARIABLES}
    environment["LANG"] = locale
    if ui_locale is None:
        environment["LC_ALL"] = locale
    else:
        environment["LC_MESSAGES"] = ui_locale
    return environment


def cache_value(build, name):
    """A setting of the CMake build in folder `build`, or "" if it has none."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"),
                  encoding="latin-1") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.rstrip("\n").split("=", 1)[1]
    except OSError:
        pass
    return ""


def _start_time(pid):
    """When the process began, in clock ticks after boot (field 22 of
    /proc/PID/stat), or None when there is no such process. A pid can be
    reused once its process ended; a pid and a start time cannot."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name, in brackets, may hold spaces: count after it.
    fields = stat[stat.rindex(b")") + 2:].split()
    return int(fields[19])


def _is_our_xvfb(pid, start_time):
    """Whether pid is still the Xvfb that we started: the same start time
    and an Xvfb command line of ours."""
    if not pid or start_time is None or _start_time(pid) != start_time:
        return False
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            arguments = f.read().split(b"\0")
    except OSError:
        return False
    return (os.path.basename(arguments[0]) == b"Xvfb" and
            b"-displayfd" in arguments)


def _wait_until(condition, seconds):
    """Polls condition for up to `seconds`; whether it came true."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class WineEnv:
    """Prefix, display and the processes behind them."""

    def __init__(self, root, prefix, display, xvfb_pid, xvfb_start=None):
        self.root = root  # the temporary folder that holds everything
        self.prefix = prefix
        self.display = display
        self.xvfb_pid = xvfb_pid
        self.xvfb_start = xvfb_start  # its start time, see _start_time

    # --- lifetime -------------------------------------------------------

    @classmethod
    def create(cls, name="setup-wine-", unmanaged=True):
        """Starts Xvfb, makes a fresh 32-bit prefix and boots it."""
        root = tempfile.mkdtemp(prefix=name)
        env = cls(root, os.path.join(root, "prefix"), None, None)
        try:
            env._start_xvfb()
            env._boot(unmanaged)
        except BaseException:
            env.stop()
            raise
        return env

    @classmethod
    def create_on_display(cls, display, name="setup-wine-"):
        """A fresh prefix that shows its windows on the user's display."""
        root = tempfile.mkdtemp(prefix=name)
        env = cls(root, os.path.join(root, "prefix"), display, None)
        try:
            env._boot(unmanaged=False)
        except BaseException:
            env.stop()
            raise
        return env

    def _start_xvfb(self):
        if shutil.which("Xvfb") is None:
            raise WineError("Xvfb is not installed (scripts/install-deps)")
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "wb")
        # -displayfd: Xvfb picks a free display itself and tells us which.
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log,
            stderr=log,
            start_new_session=True)
        os.close(write_end)
        self.xvfb_pid = process.pid
        self.xvfb_start = _start_time(process.pid)
        number = b""
        deadline = time.monotonic() + 20
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if process.poll() is not None:
                break
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise WineError("Xvfb did not report its display within 20 s; "
                            "see " + os.path.join(self.root, "xvfb.log"))
        self.display = ":" + number.strip().decode()

    def environment(self):
        env = dict(os.environ)
        env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": self.display,
        })
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _boot(self, unmanaged):
        if shutil.which("wine") is None:
            raise WineError("wine is not installed (scripts/install-deps)")
        env = self.environment()
        # A wineserver that stays up between programs saves a start each.
        os.makedirs(self.prefix)
        # It must not hold our output open: CTest waits for that.
        self._wineserver("-p", 30, "starting the prefix's wineserver")
        with tempfile.TemporaryFile() as err:
            try:
                result = subprocess.run(["wineboot", "-i"], env=env,
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err,
                                        timeout=180)
            except subprocess.TimeoutExpired:
                raise WineError("wineboot -i did not make the prefix within "
                                f"180 s: {self.prefix}")
            err.seek(0)
            result.stderr = err.read()
        if result.returncode != 0 or not os.path.isdir(self.windows_folder()):
            raise WineError("wineboot failed: " +
                            result.stderr.decode(errors="replace"))
        settings = [
            # Crashes end the program instead of waiting on a dialog.
            (r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD",
             "0"),
        ]
        if unmanaged:
            # Without a window manager Wine waits for one each time a window
            # hides, about 2 s a message box; unmanaged windows do not wait.
            settings.append((r"HKCU\Software\Wine\X11 Driver", "Managed",
                             "REG_SZ", "N"))
        for key, value, kind, data in settings:
            self.wine(["reg", "add", key, "/v", value, "/t", kind, "/d", data,
                       "/f"], check=True)

    def _wineserver(self, option, seconds, what):
        """Runs `wineserver option` for the prefix, waiting at most
        `seconds`; a wait that runs out raises WineError naming `what`."""
        try:
            subprocess.run(["wineserver", option], env=self.environment(),
                           stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=seconds)
        except subprocess.TimeoutExpired:
            raise WineError(f"wineserver {option} ({what}) did not return "
                            f"within {seconds} s, prefix {self.prefix}")

    def end_programs(self):
        """Ends every process of the prefix (wineserver -k, then -w to wait
        for the server to go) and starts its server again, as the next
        program expects to find it."""
        self._wineserver("-k", 30, "ending every process of the prefix")
        self._wineserver("-w", 30, "waiting for the wineserver to end")
        self._wineserver("-p", 30, "starting the wineserver again")

    def processes_of(self, image_name):
        """The Linux pids of the prefix's processes whose program's file
        name is image_name (any case). Wine gives each Windows process the
        Windows command line as its own."""
        wanted = image_name.lower()
        prefix = b"WINEPREFIX=" + os.fsencode(self.prefix)
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if prefix not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    line = f.read().replace(b"\0", b" ").strip()
            except OSError:
                continue  # ended meanwhile, or not ours to read
            program = (line[1:].split(b'"')[0] if line.startswith(b'"')
                       else line.split(b" ")[0])
            name = program.split(b"\\")[-1].decode(errors="replace")
            if name.lower() == wanted:
                found.append(int(entry))
        return found

    def wait_for_end_of(self, image_name, seconds):
        """Waits until no process of the prefix runs image_name; False when
        one still does after `seconds`."""
        return _wait_until(lambda: not self.processes_of(image_name), seconds)

    def stop(self):
        """Ends the prefix's processes and Xvfb, and removes the folder."""
        errors = []
        if self.prefix and os.path.isdir(self.prefix):
            try:
                self._wineserver("-k", 30, "ending every process of the "
                                 "prefix")
                self._wineserver("-w", 30, "waiting for the wineserver to "
                                 "end")
            except WineError as error:
                errors.append(str(error))
        def xvfb_gone():
            return not _is_our_xvfb(self.xvfb_pid, self.xvfb_start)

        if not xvfb_gone():
            os.kill(self.xvfb_pid, signal.SIGTERM)
            if not _wait_until(xvfb_gone, 5):
                os.kill(self.xvfb_pid, signal.SIGKILL)
                if not _wait_until(xvfb_gone, 5):
                    errors.append(f"Xvfb (pid {self.xvfb_pid}) did not end "
                                  "within 10 s of SIGTERM and SIGKILL")
        self.xvfb_pid = None
        if self.root and os.path.isdir(self.root):
            immutable = os.path.join(self.root, IMMUTABLE_FOLDER)
            if os.path.isdir(immutable):  # left by a run that was killed
                subprocess.run(["chattr", "-R", "-i", immutable],
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30)
            shutil.rmtree(self.root, ignore_errors=True)
        if errors:
            raise WineError("; ".join(errors))

    # --- state across processes (the CTest fixture) ---------------------

    def save(self, path):
        with open(path, "w") as f:
            json.dump({"root": self.root, "prefix": self.prefix,
                       "display": self.display, "xvfb_pid": self.xvfb_pid,
                       "xvfb_start": self.xvfb_start}, f)

    @classmethod
    def load(cls, path):
        try:
            with open(path) as f:
                state = json.load(f)
        except OSError as error:
            raise WineError(f"no Wine prefix was set up ({error})")
        return cls(state["root"], state["prefix"], state["display"],
                   state["xvfb_pid"], state.get("xvfb_start"))

    # --- use ------------------------------------------------------------

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def windows_folder(self):
        return self.drive_c("windows")

    def wine(self, arguments, check=False, timeout=120, debug=None,
             locale=None, ui_locale=None, **kwargs):
        """Runs a Windows program; `debug` is a WINEDEBUG setting for this
        run alone (Wine's trace goes to its standard error); `locale` (such
        as "ja_JP.UTF-8") the locale it runs under, and every program it
        starts: its ANSI code page, interface language and regional format
        (locale_environment), and with `ui_locale` another interface
        language. Wine reads them afresh in each process, so neither the
        running wineserver nor the prefix keeps another's."""
        environment = self.environment()
        if debug is not None:
            environment["WINEDEBUG"] = debug
        if locale is not None:
            environment = locale_environment(environment, locale, ui_locale)
        # Output goes through files, not pipes: Wine's own background
        # programs would inherit a pipe and hold it open long after the
        # program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                result = subprocess.run(["wine"] + list(arguments),
                                        env=environment,
                                        stdin=kwargs.pop("stdin",
                                                         subprocess.DEVNULL),
                                        stdout=out, stderr=err,
                                        timeout=timeout, **kwargs)
            except subprocess.TimeoutExpired:
                # The program may have started others (the driver starts
                # setup.exe): end them all, so that none writes into the
                # next case's machine.
                self.end_programs()
                out.seek(0)
                raise WineTimeout(
                    f"wine {' '.join(arguments)} did not end within "
                    f"{timeout} s; every process of the prefix was ended and "
                    "its wineserver started again", out.read())
            out.seek(0)
            err.seek(0)
            result.stdout = out.read()
            result.stderr = err.read()
        if check and result.returncode != 0:
            raise WineError(f"wine {' '.join(arguments)} failed with "
                            f"{result.returncode}: "
                            + result.stderr.decode(errors="replace"))
        return result


class Driver:
    """The Windows-side driver program (driver.exe) in a Wine machine."""

    def __init__(self, env, driver_exe):
        self.env = env
        self.exe = driver_exe

    @staticmethod
    def events(output):
        return [json.loads(line) for line in output.decode("latin-1")
                .splitlines() if line.startswith("{")]

    @staticmethod
    def case_file(path, cwd, cmdline, version, answers=(), locks=(),
                  timeout=30, step=False, poll_ms=None, program="setup.exe",
                  holds=()):
        """version "" leaves the reported Windows version as it is; it is
        reported to every program of the file name `program`."""
        lines = [f"cwd={cwd}", f"cmdline={cmdline}", f"version={version}",
                 f"program={program}", f"timeout={timeout}"]
        lines += [f"answer={answer}" for answer in answers]
        lines += [f"lock={lock}" for lock in locks]
        lines += [f"hold={hold}" for hold in holds]
        if step:
            lines.append("step=1")
        if poll_ms is not None:
            lines.append(f"poll={poll_ms}")
        with open(path, "wb") as f:
            f.write(("\n".join(lines) + "\n").encode("latin-1"))

    def run(self, case_path, locale=None, ui_locale=None):
        """Runs one case file (under `locale` and `ui_locale`, as
        WineEnv.wine takes them); returns the driver's events."""
        return self.run_traced(case_path, None, locale, ui_locale)[0]

    def run_traced(self, case_path, debug, locale=None, ui_locale=None):
        """Runs one case file with Wine's trace channels `debug` (a
        WINEDEBUG setting), the driver and the programs it starts under
        `locale` (None: the caller's); returns the driver's events and the
        trace."""
        try:
            result = self.env.wine([self.exe, "run",
                                    windows_path(case_path)],
                                   timeout=90, debug=debug, locale=locale,
                                   ui_locale=ui_locale)
        except WineTimeout as timeout:
            boxes = [e for e in self.events(timeout.stdout)
                     if e["event"] == "box"]
            at = (f"after box {len(boxes)} ({boxes[-1]['caption']!r}, "
                  f"answered {boxes[-1]['answer']})" if boxes
                  else "before the first box")
            raise WineError(f"{timeout} ({at})")
        events = self.events(result.stdout)
        if result.returncode != 0:
            raise WineError(f"driver failed ({result.returncode}): {events} "
                            + result.stderr.decode(errors="replace"))
        return events, result.stderr.decode("latin-1")

    def key(self, key_path):
        """The key's class, subkeys and values as the registry API gives
        them: {"exists", "class", "subkeys", "values": {name: (type, bytes)}}
        """
        result = self.env.wine([self.exe, "key", key_path], check=True)
        events = self.events(result.stdout)
        key = dict(events[0])
        key["values"] = {}
        for event in events[1:]:
            data = bytes.fromhex(event["hex"])
            if event["status"] != 0 or event["length"] != len(data):
                raise WineError(f"value read back inconsistently: {event}")
            key["values"][event["name"]] = (event["type"], data)
        return key

    def attributes(self, path):
        """GetFileAttributesA of a Windows path, as the system tells the
        programs."""
        result = self.env.wine([self.exe, "attributes", path], check=True)
        return self.events(result.stdout)[0]["value"]

    def create_key(self, key_path, key_class=""):
        self.env.wine([self.exe, "create-key", key_path] +
                      ([key_class] if key_class else []), check=True)

    def set_value(self, key_path, name, value_type, data):
        self.env.wine([self.exe, "set-value", key_path, name,
                       str(value_type), data.hex()], check=True)

    def key_tree(self, key_path):
        """The key as key() gives it, with "children": each subkey's tree
        by name."""
        key = self.key(key_path)
        key["children"] = {name: self.key_tree(f"{key_path}\\{name}")
                           for name in key.get("subkeys", [])}
        return key

    def delete_tree(self, key_path, tree):
        for name, child in tree["children"].items():
            self.delete_tree(f"{key_path}\\{name}", child)
        self.delete_key(key_path)

    def restore_tree(self, key_path, tree):
        """Makes the key again as key_tree() gave it: class, values and
        subkeys."""
        self.create_key(key_path, tree["class"])
        for name, (value_type, data) in tree["values"].items():
            self.set_value(key_path, name, value_type, data)
        for name, child in tree["children"].items():
            self.restore_tree(f"{key_path}\\{name}", child)

    def delete_key(self, key_path):
        self.env.wine([self.exe, "delete-key", key_path], check=True)
