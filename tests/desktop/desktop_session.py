"""What the desktop tests share: a throwaway home with one managed application (the test
program, which notes each start with its environment), Meridel's programs, the session bus,
screenshots read as pixels, and waiting with a limit.

The tests run as an unprivileged user (desktops refuse to run as root): started as root, a test
re-runs itself as "nobody" over a folder of its own."""

import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

SKIPPED = 77


class Failure(Exception):
    pass


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"  ok: {what}")


def wait(condition, what, timeout=20.0, interval=0.1):
    """Waits until `condition()` gives a true value, which it returns; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            print(f"  ok: {what}")
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout:.0f} s")
        time.sleep(interval)


def run(command, **options):
    """subprocess.run with this script's environment as Python holds it: a library loaded here
    may change the C library's copy (one unsets DISPLAY), which a child would otherwise get."""
    options.setdefault("env", dict(os.environ))
    return subprocess.run(command, **options)


def have(*programs):
    missing = [p for p in programs if shutil.which(p) is None and not os.path.exists(p)]
    if missing:
        skip("not installed: " + ", ".join(missing))


def run_unprivileged(argv):
    """As root, runs this script again as "nobody" over a folder it owns, and exits with its
    status; otherwise returns the folder to work in."""
    if os.geteuid() != 0:
        return tempfile.mkdtemp(prefix="meridel-desktop-")
    if os.environ.get("MERIDEL_DESKTOP_INNER"):
        raise SystemExit("still root after dropping privileges")
    nobody = pwd.getpwnam("nobody")
    folder = tempfile.mkdtemp(prefix="meridel-desktop-")
    os.chown(folder, nobody.pw_uid, nobody.pw_gid)
    os.chmod(folder, 0o700)
    environment = dict(os.environ, MERIDEL_DESKTOP_INNER="1", MERIDEL_DESKTOP_FOLDER=folder,
                       HOME=folder, USER="nobody", LOGNAME="nobody")
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                 "XAUTHORITY", "SWAYSOCK"):
        environment.pop(name, None)
    try:
        status = subprocess.call(
            ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
             sys.executable] + argv, env=environment)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)


class Home:
    """A home with one managed application "Zoned" (in Asia/Kathmandu) and the XDG folders."""

    def __init__(self, folder, test_program, zone="Asia/Kathmandu", extra=()):
        self.folder = folder
        self.runtime = os.path.join(folder, "run")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.data = os.path.join(folder, "data")
        self.applications = []
        for name, identifier in [("Zoned", "org.example.zoned")] + list(extra):
            bundle = os.path.join(folder, "Applications", name + ".app")
            os.makedirs(os.path.join(bundle, "Contents", "MacOS"))
            os.makedirs(os.path.join(bundle, "Contents", "Resources"))
            shutil.copy(test_program, os.path.join(bundle, "Contents", "MacOS", "App"))
            with open(os.path.join(bundle, "Contents", "Resources", "behaviour"), "w"):
                pass
            with open(os.path.join(bundle, "Contents", "Info.plist"), "w") as plist:
                plist.write(
                    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    f"<key>CFBundleIdentifier</key><string>{identifier}</string>"
                    "<key>CFBundleExecutable</key><string>App</string>"
                    f"<key>CFBundleName</key><string>{name}</string></dict></plist>\n")
            self.applications.append({
                "id": str(uuid.uuid4()).upper(), "displayName": name,
                "bundleIdentifier": identifier, "bundlePath": bundle,
                "timeZoneIdentifier": zone, "interceptLaunches": True,
                "usesCompatibilityMode": False, "addedAt": "2026-12-01T08:00:00Z"})
        os.makedirs(os.path.join(self.data, "Meridel"))
        self.write_configuration()

    def write_configuration(self):
        """Writes the managed applications as Meridel's configuration."""
        with open(os.path.join(self.data, "Meridel", "configuration.json"), "w") as file:
            json.dump({"version": 1, "applications": self.applications}, file)

    def manage_entry(self, entry, name, zone="Asia/Kathmandu"):
        """Adds a desktop entry to the managed applications (its path, and its desktop file ID
        without ".desktop" as its identifier), launches intercepted; returns its record."""
        application = {
            "id": str(uuid.uuid4()).upper(), "displayName": name,
            "bundleIdentifier": os.path.basename(entry).removesuffix(".desktop"),
            "bundlePath": entry, "timeZoneIdentifier": zone, "interceptLaunches": True,
            "usesCompatibilityMode": False, "addedAt": "2026-12-01T08:00:00Z"}
        self.applications.append(application)
        self.write_configuration()
        return application

    def environment(self, **more):
        environment = dict(os.environ)
        environment.update(HOME=self.folder, XDG_RUNTIME_DIR=self.runtime,
                           XDG_DATA_HOME=self.data,
                           XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                           XDG_STATE_HOME=os.path.join(self.folder, "state"),
                           XDG_CACHE_HOME=os.path.join(self.folder, "cache"))
        environment.update(more)
        return environment

    def starts(self, name="Zoned"):
        """The starts the application's program noted, oldest first."""
        path = os.path.join(self.folder, "Applications", name + ".app", "Contents", "Resources",
                            "launches.jsonl")
        try:
            with open(path) as file:
                return [json.loads(line) for line in file if line.strip()]
        except FileNotFoundError:
            return []


def bus_call(destination, path, interface, method, signature=None, *arguments, timeout=10):
    """A method call on the session bus through gdbus; its printed answer, or None."""
    command = ["gdbus", "call", "--session", "--timeout", str(timeout), "--dest", destination,
               "--object-path", path, "--method", f"{interface}.{method}"] + list(arguments)
    result = run(command, capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def name_owned(name):
    answer = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", None, name)
    return answer == "(true,)"


def read_ppm(path):
    """A binary PPM (P6) as (width, height, bytes of RGB)."""
    with open(path, "rb") as file:
        data = file.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6":
        raise Failure(f"{path} is no binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + width * height * 3]


def changed_columns(before, after, top, bottom):
    """The columns whose pixels between rows `top` and `bottom` differ in two images of one size."""
    width, _, a = before
    _, _, b = after
    columns = set()
    for y in range(top, bottom):
        row = y * width * 3
        for x in range(width):
            at = row + x * 3
            if a[at:at + 3] != b[at:at + 3]:
                columns.add(x)
    return sorted(columns)


def distinct_colours(image, left, top, right, bottom):
    width, _, data = image
    colours = set()
    for y in range(top, bottom):
        for x in range(left, right):
            at = (y * width + x) * 3
            colours.add(data[at:at + 3])
    return len(colours)


def accessible(application, role, name):
    """The first accessible object of the application (by its name in the desktop's
    accessibility tree) with this role name and name, or None."""
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is None or app.name != application:
            continue
        found = pyatspi.findDescendant(
            app, lambda node: node is not None and node.getRoleName() == role and
            node.name == name)
        if found is not None:
            return found
    return None


def accessible_centre(application, role, name):
    """The middle of that object, in its window's coordinates, or None."""
    import pyatspi

    node = accessible(application, role, name)
    if node is None:
        return None
    extents = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        return None
    return (extents.x + extents.width // 2, extents.y + extents.height // 2)


def changed_box(before, after, top=0):
    """The smallest rectangle (left, top, right, bottom) holding every pixel from row `top` on
    that differs between two images of one size, or None."""
    width, height, a = before
    _, _, b = after
    left, right, upper, lower = width, -1, height, -1
    for y in range(top, height):
        row = y * width * 3
        if a[row:row + width * 3] == b[row:row + width * 3]:
            continue
        for x in range(width):
            at = row + x * 3
            if a[at:at + 3] != b[at:at + 3]:
                left, right = min(left, x), max(right, x)
                upper, lower = min(upper, y), max(lower, y)
    return None if right < 0 else (left, upper, right + 1, lower + 1)


def text_rows(image, box, contrast=80, tallest_line=4):
    """The lines of text in a box of one background colour (a menu, light or dark): (top,
    bottom) of each band of rows holding pixels far from the background, leaving out thin rules
    (separators) and the box's edges."""
    width, _, data = image
    left, top, right, bottom = box
    counts = {}
    for y in range(top, bottom, 3):
        for x in range(left, right, 3):
            at = (y * width + x) * 3
            colour = data[at:at + 3]
            counts[colour] = counts.get(colour, 0) + 1
    background = max(counts, key=counts.get)
    bands, start = [], None
    for y in range(top + 2, bottom - 2):
        text = False
        for x in range(left + 4, right - 4):
            at = (y * width + x) * 3
            if max(abs(data[at + k] - background[k]) for k in range(3)) > contrast:
                text = True
                break
        if text and start is None:
            start = y
        elif not text and start is not None:
            if y - start > tallest_line:
                bands.append((start, y))
            start = None
    return bands


def end_programs(programs, home):
    """Ends the programs a test started, newest first (SIGTERM, then SIGKILL after 10 s), and
    kills what the managed applications' programs left running."""
    import signal
    for program in reversed(programs):
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
    for application in home.applications:
        for start in home.starts(application["displayName"]):
            try:
                os.kill(start["pid"], signal.SIGKILL)
            except ProcessLookupError:
                pass


def run_test(test, session):
    """Runs `test(session)`, then ends the session; a failure is printed and exits with 1."""
    try:
        test(session)
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
    finally:
        session.end()
