#!/usr/bin/python3
"""A managed desktop entry started each way a desktop starts a program, under X11 (Xvfb and
openbox, a session bus of its own), as an unprivileged user:

  gio launch   the entry's file, with a file: GIO's own launch of an entry
  xdg-open     a text file whose type's default application is the entry
  gtk-launch   the entry by its desktop file ID, with a file
  action       one of the entry's actions, through GIO's g_desktop_app_info_launch_action
  Thunar       opening a file (org.xfce.FileManager.Launch)
  autostart    the autostart entry of that name that counts at login (the user's autostart
               folder before the system's), launched through GIO as session managers do

First each way starts the original entry with Meridel not running: so the ways themselves are
shown to find the entry and hand its program the file (which then runs in no zone of its own).
Then Meridel routes the entry (a user entry of the same desktop file ID, and a user autostart
entry of the same name): with Meridel not running, a routed start starts Meridel; each way starts
the program once, in its zone, with the file, quitting nothing, and the caller succeeds; and
`meridel routes --remove` gives the desktop the original entry back.

Usage: routed_starts.py BUILD_FOLDER [--original-only]"""

import configparser
import ctypes
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import (Failure, Home, bus_call, check, have, name_owned, run,
                             run_unprivileged, wait)
from x11_session import Session

IDENTIFIER = "org.example.Tally"
DESKTOP_ID = IDENTIFIER + ".desktop"
ACTION = "new-window"
ZONE = "Pacific/Chatham"
MIME_TYPE = "text/plain"
BUS_NAME = "com.meridel.Meridel"

# The entry a package installs, in the system's applications folder and, as the same file, in
# the system's autostart folder.
ENTRY = """[Desktop Entry]
# Tally, as its package installs it.
Type=Application
Version=1.5
Name=Tally
Name[zh_CN]=计数器
GenericName=Counter
Comment=Counts what it is given
Exec={program} --opened %U
Icon=accessories-calculator
Terminal=false
MimeType={mime};
Categories=Utility;
Keywords=count;tally;
StartupNotify=true
StartupWMClass=tally
Actions={action};

[Desktop Action {action}]
Name=New Window
Name[zh_CN]=新窗口
Exec={program} --{action}
"""

# What GIO and the desktop hand a started program about its start.
START_VARIABLES = ("GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID",
                   "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "DISPLAY")


class StandIn:
    """The entry's program: a copy of the test program, which notes each start (its process,
    arguments and environment) in launches.jsonl and each SIGTERM it gets in signals.jsonl."""

    def __init__(self, folder, test_program):
        self.root = os.path.join(folder, "opt", "tally")
        self.program = os.path.join(self.root, "Contents", "MacOS", "tally")
        self.resources = os.path.join(self.root, "Contents", "Resources")
        os.makedirs(os.path.dirname(self.program))
        os.makedirs(self.resources)
        shutil.copy(test_program, self.program)
        self.lives(60000)

    def lives(self, milliseconds):
        """How long each process started from now on runs before it exits by itself."""
        with open(os.path.join(self.resources, "behaviour"), "w") as file:
            file.write(f"lifetime-ms={milliseconds}")

    def _lines(self, name):
        try:
            with open(os.path.join(self.resources, name)) as file:
                return [json.loads(line) for line in file if line.strip()]
        except FileNotFoundError:
            return []

    def starts(self):
        return self._lines("launches.jsonl")

    def signals(self):
        return self._lines("signals.jsonl")

    def end_all(self):
        """Kills every process of the program and takes back those that came to this one."""
        for start in self.starts():
            try:
                os.kill(start["pid"], signal.SIGKILL)
            except ProcessLookupError:
                continue
            try:
                os.waitpid(start["pid"], 0)
            except ChildProcessError:
                pass


def launch(command, timeout=30, wait=True):
    """Runs a program that starts others, its output going to a file (a pipe would stay open as
    long as what it started runs): (status, output), or the running program when not `wait`."""
    output = tempfile.TemporaryFile(mode="w+")
    program = subprocess.Popen(command, env=dict(os.environ), stdin=subprocess.DEVNULL,
                               stdout=output, stderr=subprocess.STDOUT)
    program.output = output
    return finish(program, timeout) if wait else program


def finish(program, timeout=30):
    try:
        program.wait(timeout)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        raise Failure(f"{os.path.basename(program.args[0])} did not return within "
                      f"{timeout} s") from None
    program.output.seek(0)
    return program.returncode, program.output.read()


def entry_keys(path):
    """A desktop entry's groups and keys, as written (case kept, no interpolation)."""
    parser = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",))
    parser.optionxform = str
    with open(path, encoding="utf-8") as file:
        parser.read_file(file)
    return parser


RESOLVE = ("import sys, gi\n"
           "gi.require_version('Gio', '2.0')\n"
           "from gi.repository import Gio\n"
           "info = Gio.DesktopAppInfo.new(sys.argv[1])\n"
           "print(info.get_filename() if info else '')\n")


def resolved(desktop_id):
    """The file the desktop finds under a desktop file ID (GIO in a process of its own, which
    reads the applications folders afresh)."""
    return run([sys.executable, "-c", RESOLVE, desktop_id], capture_output=True,
               text=True).stdout.strip()


def gio_default(mime_type):
    """The default application GIO names for a MIME type (`gio mime TYPE`)."""
    output = run(["gio", "mime", mime_type], capture_output=True, text=True).stdout
    for line in output.splitlines():
        if line.startswith("Default application"):
            return line.rsplit(": ", 1)[-1].strip()
    return None


def xdg_mime(*words):
    return run(["xdg-mime", "query"] + list(words), capture_output=True,
               text=True).stdout.strip()


def autostart_entry(name):
    """The autostart entry of this file name that a session starts at login, by the XDG rules:
    the first found in $XDG_CONFIG_HOME/autostart and then in each folder of $XDG_CONFIG_DIRS
    shadows the others, and it starts unless it is hidden, switched off or its TryExec is
    missing. None when none starts."""
    folders = [os.environ["XDG_CONFIG_HOME"]] + [
        folder for folder in os.environ.get("XDG_CONFIG_DIRS", "/etc/xdg").split(":") if folder]
    for folder in folders:
        path = os.path.join(folder, "autostart", name)
        if not os.path.isfile(path):
            continue
        keys = entry_keys(path)["Desktop Entry"]
        if keys.get("Hidden") == "true" or keys.get("X-GNOME-Autostart-enabled") == "false":
            return None
        try_exec = keys.get("TryExec")
        if try_exec and not shutil.which(try_exec):
            return None
        return path
    return None


def take_in_orphans():
    """Makes this process the one that orphaned descendants come to (a child subreaper): GIO
    starts an entry's command through a process that exits at once, so the command's own exit
    status can be read here."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise Failure(f"could not take in orphaned processes: {os.strerror(ctypes.get_errno())}")


def children_named(name):
    """The child processes of this one whose command name is `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        command = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if command == name and parent == os.getpid():
            found.append(int(entry))
    return found


def ended_commands(timeout=30):
    """The exit statuses of the `meridel` commands that came to this process, once each has
    ended (they are reaped)."""
    statuses = []
    deadline = time.monotonic() + timeout
    while True:
        waiting = children_named("meridel")
        for pid in waiting:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                statuses.append(os.waitstatus_to_exitcode(status))
        if not children_named("meridel"):
            return statuses
        if time.monotonic() > deadline:
            raise Failure(f"`meridel start` still runs after {timeout} s")
        time.sleep(0.05)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Desktop:
    """The session with Tally installed for everyone, its entry the default for text files, and
    the ways of starting it."""

    def __init__(self, home, build, test_program):
        self.home = home
        self.build = build
        folder = home.folder
        self.stand_in = StandIn(folder, test_program)
        system = os.path.join(folder, "system")
        self.original = os.path.join(system, "share", "applications", DESKTOP_ID)
        self.autostart_original = os.path.join(system, "xdg", "autostart", DESKTOP_ID)
        text = ENTRY.format(program=self.stand_in.program, mime=MIME_TYPE, action=ACTION)
        # The autostart copy starts the program its own way, as packages' copies often do
        # (in the background, minimised): a start at login runs that command.
        autostart_text = text.replace("--opened %U", "--opened --at-login", 1)
        for path, contents in ((self.original, text), (self.autostart_original, autostart_text)):
            os.makedirs(os.path.dirname(path))
            with open(path, "w", encoding="utf-8") as file:
                file.write(contents)
        self.document = os.path.join(folder, "Documents", "Meeting notes.txt")
        os.makedirs(os.path.dirname(self.document))
        with open(self.document, "w") as file:
            file.write("Tally these words.\n")
        self.document_uri = Path(self.document).as_uri()
        # The system's folders: the test's before the machine's.
        os.environ["XDG_DATA_DIRS"] = f"{system}/share:/usr/local/share:/usr/share"
        os.environ["XDG_CONFIG_DIRS"] = f"{system}/xdg:/etc/xdg"
        for name in ("TZ", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"):
            os.environ.pop(name, None)
        home.applications.clear()
        self.application = home.manage_entry(self.original, "Tally", ZONE)
        self.session = Session(home, build)
        run(["dbus-update-activation-environment", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"],
            check=True)
        self.routed = os.path.join(home.data, "applications", DESKTOP_ID)
        self.autostart_routed = os.path.join(home.folder, "config", "autostart", DESKTOP_ID)
        # The user's folders exist, as in any home: GIO watches them for new entries.
        os.makedirs(os.path.dirname(self.routed))
        os.makedirs(os.path.dirname(self.autostart_routed))
        self.meridel_command = os.path.join(build, "Meridel.app", "Contents", "MacOS", "meridel")
        self.meridel_program = os.path.join(build, "Meridel.app", "Contents", "MacOS", "Meridel")
        self.action_launcher = os.path.join(build, "tests", "support", "meridel-launch-action")
        self.meridel_pids = []
        # What failed in a way of starting, the others being tried all the same.
        self.failures = []
        # What each way handed the original program: the routed start hands it the same.
        self.original_arguments = {}

    # The ways a desktop starts the entry. Each starts it, checks that the caller succeeded
    # and returns whether the command the entry ran comes to this process (when GIO started
    # it), so that its exit status can be checked.

    def gio_launch(self, routed):
        entry = self.routed if routed else self.original
        status, output = launch(["gio", "launch", entry, self.document])
        check(status == 0,
              f"`gio launch {os.path.basename(os.path.dirname(entry))}/{DESKTOP_ID}` succeeds"
              + (f" ({output.strip()})" if status else ""))
        return True

    def xdg_open(self, routed):
        self.ran_to_end = not routed
        opener = launch(["xdg-open", self.document], wait=False)
        if not routed:
            # Under no desktop xdg-open looks the default up itself, runs the entry's Exec and
            # waits for the program to end: it ends (its life is short in this part).
            wait(lambda: len(self.stand_in.starts()) > self.before, "xdg-open runs the program")
            check(opener.poll() is None, "xdg-open waits for the program it ran")
        status, output = finish(opener)
        check(status == 0, "xdg-open exits 0" +
              (f" ({output.strip()}, status {status})" if status else ""))
        return False

    def gtk_launch(self, routed):
        status, output = launch(["gtk-launch", IDENTIFIER, self.document])
        check(status == 0, f"`gtk-launch {IDENTIFIER}` succeeds" +
              (f" ({output.strip()})" if status else ""))
        return True

    def action(self, routed):
        command = [self.action_launcher] + (["--wait"] if routed else []) + [DESKTOP_ID, ACTION]
        status, output = launch(command, 90)
        entry = next((line.split(": ", 1)[1] for line in output.splitlines()
                      if line.startswith("entry: ")), None)
        check(entry == (self.routed if routed else self.original),
              f"the desktop file ID leads GIO to the {'routed' if routed else 'original'} entry")
        check(status == 0,
              f"g_desktop_app_info_launch_action starts {ACTION}" +
              (" and the command it ran exits 0" if routed else "") +
              (f" ({output.strip()})" if status else ""))
        return False

    def thunar(self, routed):
        answer = bus_call("org.xfce.FileManager", "/org/xfce/FileManager",
                          "org.xfce.FileManager", "Launch", None, self.document_uri,
                          os.environ["DISPLAY"], "", timeout=30)
        check(answer == "()", "Thunar opens the file when asked (org.xfce.FileManager.Launch)")
        return True

    def autostart(self, routed):
        entry = autostart_entry(DESKTOP_ID)
        check(entry == (self.autostart_routed if routed else self.autostart_original),
              "at login the " + ("user's autostart entry shadows the system's" if routed
                                 else "system's autostart entry counts"))
        status, output = launch(["gio", "launch", entry])
        check(status == 0, "GIO launches it" + (f" ({output.strip()})" if status else ""))
        return True

    WAYS = (("gio launch", gio_launch), ("xdg-open", xdg_open), ("gtk-launch", gtk_launch),
            ("an action", action), ("Thunar", thunar), ("autostart", autostart))

    def start_once(self, name, way, routed):
        """Starts the program one way and checks what it started: one process, in the zone when
        the start is routed, with the file it was handed, and nothing ended."""
        print(f"-- {name}{' (routed)' if routed else ''}")
        self.before = len(self.stand_in.starts())
        self.ran_to_end = False
        signals_before = len(self.stand_in.signals())
        comes_here = way(self, routed)
        start = wait(lambda: self.stand_in.starts()[self.before:self.before + 1],
                     "the program starts", 30)[0]
        if routed and comes_here:
            statuses = ended_commands()
            check(statuses == [0], f"`meridel start` exits 0 once the program runs ({statuses})")
        arguments = start["arguments"][1:]
        environment = start["environment"]
        passed = {variable: environment[variable] for variable in START_VARIABLES
                  if variable in environment}
        print(f"     arguments {arguments}; TZ {environment.get('TZ')!r}; {passed}")
        if routed:
            check(environment.get("TZ") == ZONE, f"its first process runs in {ZONE}")
            check(arguments == self.original_arguments.get(name),
                  "with what the original entry's start handed it")
        else:
            check("TZ" not in environment, "in no zone of its own (Meridel is not involved)")
            self.original_arguments[name] = arguments
            if name == "an action":
                check(arguments == [f"--{ACTION}"], "the action's command runs")
            elif name == "autostart":
                check(arguments == ["--opened", "--at-login"],
                      "the autostart entry's own command runs, with no file")
            else:
                check(arguments in (["--opened", self.document], ["--opened", self.document_uri]),
                      "the file arrives as its argument")
        # Nothing more: no second start (as a quit and a start again in the zone would make),
        # no SIGTERM, and the process runs on.
        time.sleep(1.0)
        check(len(self.stand_in.starts()) == self.before + 1, "one start, no other")
        if self.ran_to_end:
            check(len(self.stand_in.signals()) == signals_before,
                  "nothing was ended: no SIGTERM, the program ended by itself")
        else:
            check(len(self.stand_in.signals()) == signals_before and alive(start["pid"]),
                  "nothing is ended: no SIGTERM, and the program runs on")

    def each_way(self, routed):
        """Starts the program each way; a way that fails is noted, and the next one tried."""
        for name, way in self.WAYS:
            try:
                self.start_once(name, way, routed)
            except Failure as failure:
                print(f"  FAILED: {failure}")
                self.failures.append(f"{name}{' (routed)' if routed else ''}: {failure}")

    def original_ways(self):
        """Each way with the original entry, Meridel not running."""
        check(not name_owned(BUS_NAME), "Meridel does not run")
        self.stand_in.lives(4000)
        self.each_way(routed=False)
        self.stand_in.end_all()
        self.stand_in.lives(60000)

    def meridel_pid(self):
        answer = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", None, BUS_NAME)
        return int(answer.split()[1].rstrip(",)")) if answer else None

    def check_routed(self, path, original, command, autostart=False):
        routed = entry_keys(path)
        source = entry_keys(original)
        application = self.application["id"]
        main = routed["Desktop Entry"]
        check(main.get("X-Meridel-Routed") == "true" and main.get("X-Meridel-Original") == original
              and main.get("DBusActivatable") == "false" and main.get("TryExec") == command,
              f"{path} is routed: marked with its original, bus activation off, TryExec "
              "Meridel's command")
        if autostart:
            check(shlex.split(main.get("Exec", "")) ==
                  [command, "start", application, "--autostart", "--"],
                  "its Exec starts the application through Meridel as at login")
        else:
            check(shlex.split(main.get("Exec", "")) ==
                  [command, "start", application, "--", "%U"],
                  "its Exec starts the application through Meridel with the files (%U)")
        action = routed[f"Desktop Action {ACTION}"]
        check(shlex.split(action.get("Exec", "")) ==
              [command, "start", application, "--action", ACTION, "--"],
              "its action's Exec starts the action through Meridel")
        changed = {"Exec", "TryExec", "DBusActivatable"}
        kept = all(routed.has_section(group) and all(
            routed[group].get(key) == value for key, value in source[group].items()
            if key not in changed) for group in source.sections())
        check(kept, "every other key of the original is kept")

    def routed_ways(self):
        home = self.home
        gio_default_before = gio_default(MIME_TYPE)
        print("-- routing")
        log = open(os.path.join(home.folder, "meridel.log"), "w")
        meridel = self.session.start([self.meridel_program, "--autostart"],
                                     env=dict(os.environ, QT_QPA_PLATFORM="xcb"), stderr=log)
        wait(lambda: name_owned(BUS_NAME), "Meridel runs in the tray", 30)
        wait(lambda: os.path.exists(self.routed) and os.path.exists(self.autostart_routed),
             "it writes the routed entry and the routed autostart entry", 30)
        time.sleep(0.5)  # written atomically: what is there is whole
        self.check_routed(self.routed, self.original, self.meridel_command)
        self.check_routed(self.autostart_routed, self.autostart_original, self.meridel_command,
                          autostart=True)
        check(resolved(DESKTOP_ID) == self.routed, "the desktop file ID now finds the routed entry")
        check(gio_default(MIME_TYPE) == gio_default_before == DESKTOP_ID,
              f"it is still GIO's default for {MIME_TYPE}")
        try:
            # xdg-mime keeps a default only when the first word of the entry's first Exec is a
            # program it finds; xdg-open under no desktop then runs that Exec itself.
            found = xdg_mime("default", MIME_TYPE)
            check(found == DESKTOP_ID, f"and xdg-mime's ({found})")
        except Failure as failure:
            print(f"  FAILED: {failure}")
            self.failures.append(f"routing: {failure}")

        print("-- Meridel not running")
        meridel.terminate()
        meridel.wait(15)
        wait(lambda: not name_owned(BUS_NAME), "Meridel has quit", 10)
        check(os.path.exists(self.routed) and os.path.exists(self.autostart_routed),
              "the routed entries stay")
        self.start_once("gio launch", Desktop.gio_launch, routed=True)
        check(name_owned(BUS_NAME), "the routed start has started Meridel")
        self.meridel_pids.append(self.meridel_pid())
        print(f"     Meridel runs as process {self.meridel_pids[-1]}")

        print("-- Meridel running")
        self.each_way(routed=True)
        check(self.meridel_pid() == self.meridel_pids[-1], "the same Meridel served each start")

        print("-- takeover paused")
        default_before = gio_default(MIME_TYPE)
        status, output = launch([self.meridel_command, "takeover", "off"], 30)
        check(status == 0, "`meridel takeover off` succeeds" +
              (f" ({output.strip()})" if status else ""))
        wait(lambda: not os.path.exists(self.routed) and not os.path.exists(self.autostart_routed),
             "the routes go while ordinary starts are not taken over", 10)
        check(resolved(DESKTOP_ID) == self.original and
              gio_default(MIME_TYPE) == default_before and
              autostart_entry(DESKTOP_ID) == self.autostart_original,
              "the ID, the MIME default and the autostart are the original's again")
        status, output = launch([self.meridel_command, "takeover", "on"], 30)
        check(status == 0, "`meridel takeover on` succeeds")
        wait(lambda: os.path.exists(self.routed) and os.path.exists(self.autostart_routed),
             "and come back when they are again", 10)

        print("-- routes removed")
        status, output = launch([self.meridel_command, "routes", "--remove"], 60)
        check(status == 0, "`meridel routes --remove` succeeds" +
              (f" ({output.strip()})" if status else ""))
        check(not os.path.exists(self.routed) and not os.path.exists(self.autostart_routed),
              "the routed entry and the routed autostart entry are gone")
        check(resolved(DESKTOP_ID) == self.original,
              "the desktop file ID finds the original entry again")
        check(gio_default(MIME_TYPE) == gio_default_before, f"the default for {MIME_TYPE} is "
              "as before routing")
        check(autostart_entry(DESKTOP_ID) == self.autostart_original,
              "at login the system's autostart entry counts again")
        time.sleep(2)
        check(not os.path.exists(self.routed) and not os.path.exists(self.autostart_routed),
              "and Meridel, still running, writes them no more")
        self.command_gone()
        check(not self.stand_in.signals(), "no process of the program got SIGTERM at all")
        if self.failures:
            raise Failure("; ".join(self.failures))

    def command_gone(self):
        """Meridel's command gone (uninstalled without removing the routes): the desktop's
        starts by the entry's ID still start the program, as the original entry would."""
        print("-- Meridel's command gone")
        for pid in self.meridel_pids:
            if pid and alive(pid):
                os.kill(pid, signal.SIGTERM)
        wait(lambda: not name_owned(BUS_NAME), "Meridel has quit", 15)
        # A copy of the bundle whose command can go.
        copy = os.path.join(self.home.folder, "copy", "Meridel.app")
        os.makedirs(os.path.dirname(copy))
        run(["cp", "-a", os.path.dirname(os.path.dirname(os.path.dirname(self.meridel_program))),
             copy], check=True)
        command = os.path.join(copy, "Contents", "MacOS", "meridel")
        log = open(os.path.join(self.home.folder, "meridel-copy.log"), "w")
        meridel = self.session.start([os.path.join(copy, "Contents", "MacOS", "Meridel"),
                                      "--autostart"],
                                     env=dict(os.environ, QT_QPA_PLATFORM="xcb"), stderr=log)
        wait(lambda: os.path.exists(self.routed) and
             entry_keys(self.routed)["Desktop Entry"].get("TryExec") == command,
             "a Meridel elsewhere routes the entry through its own command", 30)
        meridel.terminate()
        meridel.wait(15)
        os.remove(command)
        check(os.path.exists(self.routed), "its routed entry stays, its command gone")
        self.start_once("gtk-launch", Desktop.gtk_launch, routed=False)
        # The routes of a command that is gone are still removed by another's.
        status, output = launch([self.meridel_command, "routes", "--remove"], 60)
        check(status == 0 and not os.path.exists(self.routed) and
              not os.path.exists(self.autostart_routed),
              "`meridel routes --remove` removes them" + (f" ({output.strip()})" if status else ""))

    def end(self):
        self.stand_in.end_all()
        for pid in self.meridel_pids:
            if pid:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    continue
                deadline = time.monotonic() + 10
                while alive(pid) and time.monotonic() < deadline:
                    time.sleep(0.1)
                if alive(pid):
                    os.kill(pid, signal.SIGKILL)
                try:
                    os.waitpid(pid, 0)
                except ChildProcessError:
                    pass
        self.session.end()
        ended_commands(5)


def inside(build, original_only):
    folder = os.environ["MERIDEL_DESKTOP_FOLDER"]
    take_in_orphans()
    test_program = os.path.join(build, "tests", "support", "meridel-test-app")
    home = Home(folder, test_program)
    desktop = None
    try:
        desktop = Desktop(home, build, test_program)
        run(["xdg-mime", "default", DESKTOP_ID, MIME_TYPE], check=True)
        check(xdg_mime("filetype", desktop.document) == MIME_TYPE,
              f"the document is {MIME_TYPE} to xdg-mime")
        check(xdg_mime("default", MIME_TYPE) == DESKTOP_ID == gio_default(MIME_TYPE),
              f"Tally is the default for {MIME_TYPE} to xdg-mime and GIO")
        check(resolved(DESKTOP_ID) == desktop.original,
              "the desktop file ID finds the system's entry")
        desktop.session.start(["thunar", "--daemon"])
        wait(lambda: name_owned("org.xfce.FileManager"), "Thunar serves org.xfce.FileManager", 20)
        desktop.original_ways()
        if original_only and desktop.failures:
            raise Failure("; ".join(desktop.failures))
        if not original_only:
            desktop.routed_ways()
    except Failure as failure:
        print(f"FAILED: {failure}")
        log = os.path.join(folder, "meridel.log")
        if os.path.exists(log):
            print("Meridel's log, its end:\n" + "".join(open(log).readlines()[-30:]))
        return 1
    finally:
        if desktop:
            try:
                desktop.end()
            except Failure as failure:
                print(f"     while ending: {failure}")
    print("PASSED")
    return 0


def main():
    arguments = [a for a in sys.argv[1:] if a != "--original-only"]
    if len(arguments) != 1:
        raise SystemExit(__doc__)
    build = os.path.abspath(arguments[0])
    original_only = "--original-only" in sys.argv[1:]
    have("Xvfb", "openbox", "xdotool", "gdbus", "dbus-run-session", "setpriv", "gio",
         "gtk-launch", "xdg-open", "xdg-mime", "file", "thunar")
    script = [os.path.abspath(__file__)] + sys.argv[1:]
    if not os.environ.get("MERIDEL_DESKTOP_BUS"):
        # As root it runs again as the unprivileged user, over a folder of its own.
        own = os.geteuid() == 0 or not os.environ.get("MERIDEL_DESKTOP_FOLDER")
        folder = run_unprivileged(script) if own else os.environ["MERIDEL_DESKTOP_FOLDER"]
        # A session bus of the test's own, ended with it.
        status = subprocess.call(["dbus-run-session", "--", sys.executable] + script,
                                 env=dict(os.environ, MERIDEL_DESKTOP_BUS="1",
                                          MERIDEL_DESKTOP_FOLDER=folder))
        if own:
            shutil.rmtree(folder, ignore_errors=True)
        sys.exit(status)
    sys.exit(inside(build, original_only))


if __name__ == "__main__":
    main()
