#!/usr/bin/python3
"""Meridel under X11 (Xvfb and openbox, a session bus of its own) as assistive technology and
the keyboard meet it.

  tree:     reads Meridel's accessibility tree through AT-SPI with three applications in
            different run states, and checks names, roles and states of the window, the detail,
            the zone picker, the application picker and the welcome screen.
  keyboard: adds an application, changes its zone, launches it and removes it with keys alone
            (xdotool); AT-SPI only watches where the focus is.

Usage: x11_session.py tree|keyboard BUILD_FOLDER"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import (Failure, Home, check, end_programs, have, run, run_test, skip,
                             wait)

import importlib.util
import json
import random


def configuration(home):
    with open(os.path.join(home.data, "Meridel", "configuration.json")) as file:
        return json.load(file)["applications"]


class Session:
    def __init__(self, home, build):
        self.home = home
        self.build = build
        self.programs = []
        os.environ.update(home.environment())
        # A display number of its own, far above those that other tests' servers take (Xvfb's
        # own choice, the lowest free one, races them); another one should the server not answer.
        # The server stays as it is when its last client leaves (-noreset).
        for attempt in range(5):
            display = random.randrange(200, 900)
            server = self.start(["Xvfb", f":{display}", "-screen", "0", "1280x860x24",
                                 "-nolisten", "tcp", "-noreset"])
            os.environ["DISPLAY"] = f":{display}"
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and server.poll() is None:
                if run(["xdotool", "getdisplaygeometry"], capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                server.kill()
                print(f"     Xvfb on :{display} did not answer (attempt {attempt + 1})")
                continue
            print(f"  ok: Xvfb is up on :{display}")
            break
        else:
            raise Failure("Xvfb did not start")
        self.start(["openbox"])
        # What the bus starts (the accessibility bus, settings and notification daemons,
        # portals) runs in the test's home and on its display, never in the user's.
        run(["dbus-update-activation-environment", "DISPLAY", "HOME", "XDG_RUNTIME_DIR",
             "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"], check=True)
        # The accessibility bus first, told that assistive technology is on (as a screen
        # reader tells it): the toolkit looks as it starts.
        run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                        "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                        "org.a11y.Status", "IsEnabled", "<true>"],
                       capture_output=True, check=True)

    def start(self, command, **options):
        options.setdefault("env", dict(os.environ))
        program = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                   stderr=options.pop("stderr", subprocess.DEVNULL), **options)
        self.programs.append(program)
        return program

    def meridel(self):
        log = open(os.path.join(self.home.folder, "meridel.log"), "w")
        return self.start([os.path.join(self.build, "Meridel.app/Contents/MacOS/Meridel")],
                          env=dict(os.environ, QT_QPA_PLATFORM="xcb"), stderr=log)

    def command(self, *words):
        return run([os.path.join(self.build, "Meridel.app/Contents/MacOS/meridel")] +
                              list(words), capture_output=True, text=True, timeout=60)

    def end(self):
        end_programs(self.programs, self.home)


def atspi():
    import pyatspi
    return pyatspi


def application_root(name="Meridel"):
    pyatspi = atspi()
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == name:
            return app
    return None


def nodes(root, showing_only=False):
    pyatspi = atspi()
    found = []

    def walk(node):
        if node is None:
            return
        try:
            states = node.getState()
            if showing_only and not states.contains(pyatspi.STATE_SHOWING):
                return
            found.append(node)
            children = [node.getChildAtIndex(index) for index in range(node.childCount)]
        except Exception:  # gone while it was read (a dialog closing)
            return
        for child in children:
            walk(child)

    walk(root)
    return found


def find(root, role=None, name=None, showing=True):
    pyatspi = atspi()
    for node in nodes(root):
        try:
            if role and node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
        except Exception:  # gone meanwhile
            continue
        return node
    return None


def has(node, state):
    pyatspi = atspi()
    return node.getState().contains(getattr(pyatspi, "STATE_" + state.upper()))


# What every control that takes the focus must have: a name.
CONTROL_ROLES = {"push button", "check box", "toggle button", "text", "list item", "combo box",
                 "menu item", "radio button", "spin button", "slider", "entry", "page tab"}


def unnamed_controls(root):
    pyatspi = atspi()
    return [f"{node.getRoleName()} in {node.parent.getRoleName() if node.parent else '?'}"
            for node in nodes(root, showing_only=True)
            if node.getRoleName() in CONTROL_ROLES and
            node.getState().contains(pyatspi.STATE_FOCUSABLE) and not node.name]


def focused(root):
    """The object with the keyboard focus: a list's current row while the list has it (the
    toolkit marks the current row focused also while the focus is elsewhere)."""
    pyatspi = atspi()
    # States are read afresh, not from AT-SPI's cache, which a dialog's focus moves can outrun.
    try:
        root.clear_cache()
    except Exception:
        pass
    found = None
    for node in nodes(root, showing_only=True):
        try:
            if not node.getState().contains(pyatspi.STATE_FOCUSED):
                continue
            if node.getRoleName() == "list item":
                if node.parent is not None and node.parent.getState().contains(
                        pyatspi.STATE_FOCUSED):
                    return node
                continue
            found = found or node
        except Exception:
            continue
    return found


def key(*keys):
    run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)
    time.sleep(0.3)


def type_text(text):
    run(["xdotool", "type", "--delay", "40", text], check=True)
    time.sleep(0.5)


def tab_to(root, role, name, limit=40, backwards=False):
    """Presses Tab until the focus is on that control (AT-SPI only watches)."""
    for _ in range(limit):
        node = focused(root)
        if node is not None and node.getRoleName() == role and node.name == name:
            print(f"  ok: the focus reaches {role} “{name}”")
            return node
        key("shift+Tab" if backwards else "Tab")
    node = focused(root)
    raise Failure(f"Tab never reaches {role} “{name}” (the focus is on "
                  f"{node.getRoleName() if node else 'nothing'} “{node.name if node else ''}”)")


def tree_test(session):
    home = session.home
    zoned, other, gone = (a["displayName"] for a in home.applications)
    # Other runs, started outside Meridel (and left alone by its switch); Gone is gone.
    other_bundle = os.path.join(home.folder, "Applications", "Other.app")
    outside = session.start([os.path.join(other_bundle, "Contents/MacOS/App")])
    wait(lambda: home.starts("Other"), "Other runs, started outside Meridel")
    import shutil
    shutil.rmtree(os.path.join(home.folder, "Applications", "Gone.app"))
    session.meridel()
    root = wait(application_root, "Meridel is in the accessibility tree", 30)
    launched = session.command("launch", "org.example.zoned")
    check(launched.returncode == 0, "Zoned is launched (meridel launch)")

    # The list: each row names its application and its run state.
    expected = {"Zoned，已传入时区配置", "Other，需重新启动后接管", "Gone，应用已移动或删除"}
    wait(lambda: {n.name for n in nodes(root) if n.getRoleName() == "list item"} >= expected,
         "the rows name the application and its run state", 20)
    rows = [n for n in nodes(root) if n.getRoleName() == "list item"]
    check(all(has(r, "focusable") and has(r, "selectable") for r in rows),
          "rows are focusable and selectable")
    check(sum(has(r, "selected") for r in rows) == 1, "one row is selected")
    check({r.description for r in rows} == {"Asia/Kathmandu"}, "each row tells its zone")

    # The window's controls, by role and name, with their states.
    for role, name in [("push button", "系统时区设置"), ("push button", "刷新运行状态"),
                       ("push button", "添加应用"), ("menu item", "文件"),
                       ("push button", "退出并重新启动"), ("push button", "更改时区"),
                       ("push button", "显示"), ("push button", "移除…")]:
        check(find(root, role, name) is not None, f"{role} “{name}”")
    service = find(root, "check box", "接管服务")
    # A check box is what can be checked (the toolkit sets no state "checkable" of its own).
    check(service is not None and has(service, "checked"),
          "the service switch is a check box named 接管服务, and on")
    takeover = find(root, "check box", "自动接管从应用菜单、终端或文件管理器发起的启动")
    check(takeover is not None and has(takeover, "checked"),
          "the detail's takeover switch is named after its title, and on")
    check(find(root, "text", "位置") is not None, "the location field is named 位置")
    check(not unnamed_controls(root), f"no control without a name {unnamed_controls(root)}")

    # The zone picker.
    find(root, "push button", "更改时区").queryAction().doAction(0)
    dialog = wait(lambda: find(root, "dialog", "选择时区"), "the zone picker opens")
    search = find(dialog, "text", "搜索北京、Shanghai 或 UTC+08")
    check(search is not None and has(search, "focused"), "its search field is named and focused")
    check(find(dialog, "list item") is not None, "its zones are list items")
    check(not unnamed_controls(dialog), f"no control without a name {unnamed_controls(dialog)}")
    find(dialog, "push button", "取消").queryAction().doAction(0)
    wait(lambda: find(root, "dialog", "选择时区") is None, "it closes on 取消")

    # The application picker (Ctrl+O).
    run(["xdotool", "search", "--sync", "--name", "^Meridel$", "windowactivate",
                    "--sync"], capture_output=True)
    key("ctrl+o")
    dialog = wait(lambda: find(root, "dialog", "选择要单独设置时区的应用"),
                  "the application picker opens")
    check(find(dialog, "text", "搜索应用") is not None, "its search field is named")
    added = [n for n in nodes(dialog) if n.getRoleName() == "list item" and "已添加" in n.name]
    check(added and not any(has(n, "focusable") for n in added),
          "applications already added are marked and cannot be chosen")
    check(not unnamed_controls(dialog), f"no control without a name {unnamed_controls(dialog)}")
    key("Escape")
    wait(lambda: find(root, "dialog", "选择要单独设置时区的应用") is None,
         "it closes on Escape")

    # The welcome screen: no application selected once every row is gone is hard to reach here;
    # its controls are in the tree all along.
    welcome = find(root, "push button", "添加第一个应用", showing=False)
    check(welcome is not None, "the welcome screen's button is named")
    outside.kill()
    print("PASSED")


def keyboard_test(session):
    home = session.home
    session.meridel()
    root = wait(application_root, "Meridel is in the accessibility tree", 30)
    run(["xdotool", "search", "--sync", "--name", "^Meridel$", "windowactivate",
                    "--sync"], capture_output=True)
    time.sleep(0.5)

    # Add: Ctrl+O, type the name, Return.
    key("ctrl+o")
    wait(lambda: find(root, "dialog", "选择要单独设置时区的应用"), "Ctrl+O opens the picker")
    type_text("Spare")
    key("Down", "Return")
    wait(lambda: any(a["displayName"] == "Spare" for a in configuration(home)),
         "Return adds the application found")
    check(find(root, "dialog", "选择要单独设置时区的应用") is None, "the picker closes")

    # Change its zone: Tab to 更改时区, Space, type, Return.
    tab_to(root, "push button", "更改时区")
    key("space")
    wait(lambda: find(root, "dialog", "选择时区"), "Space opens the zone picker")
    type_text("Kathmandu")
    key("Return")
    wait(lambda: next(a for a in configuration(home)
                      if a["displayName"] == "Spare")["timeZoneIdentifier"] == "Asia/Kathmandu",
         "Return picks the zone found")

    # Launch: Tab to 按此时区启动, Space.
    tab_to(root, "push button", "按此时区启动")
    key("space")
    start = wait(lambda: home.starts("Spare"), "Space launches it")[0]
    check(start["environment"].get("TZ") == "Asia/Kathmandu", "in its zone")

    # Remove: the focus on its row, Delete, then Return in the confirmation.
    tab_to(root, "list item", "Spare，已传入时区配置")
    key("Delete")
    wait(lambda: find(root, "push button", "移除"), "Delete asks to confirm")
    key("Escape")
    wait(lambda: find(root, "push button", "移除") is None, "Escape keeps it")
    check(any(a["displayName"] == "Spare" for a in configuration(home)), "still there")
    key("Delete")
    wait(lambda: find(root, "push button", "移除"), "Delete asks again")
    key("Return")
    wait(lambda: find(root, "push button", "移除") is None, "Return takes the safe default, 取消")
    check(any(a["displayName"] == "Spare" for a in configuration(home)), "still there")
    key("Delete")
    wait(lambda: find(root, "push button", "移除"), "Delete asks a third time")
    # 取消 has the focus; Tab moves it to 移除. (The toolkit does not tell AT-SPI of focus moves
    # inside a message box, so the effect is what is checked.)
    key("Tab")
    key("space")
    wait(lambda: not any(a["displayName"] == "Spare" for a in configuration(home)),
         "移除, reached with Tab, removes it")
    print("PASSED")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "keyboard"):
        raise SystemExit(__doc__)
    test, build = sys.argv[1], os.path.abspath(sys.argv[2])
    have("Xvfb", "openbox", "xdotool", "gdbus", "dbus-run-session")
    if importlib.util.find_spec("pyatspi") is None:
        skip("python3-pyatspi is not installed")
    folder = os.environ.get("MERIDEL_DESKTOP_FOLDER") or __import__("tempfile").mkdtemp(
        prefix="meridel-x11-")
    if not os.environ.get("MERIDEL_DESKTOP_BUS"):
        status = subprocess.call(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), test, build],
            env=dict(os.environ, MERIDEL_DESKTOP_BUS="1", MERIDEL_DESKTOP_FOLDER=folder))
        __import__("shutil").rmtree(folder, ignore_errors=True)
        sys.exit(status)
    test_program = os.path.join(build, "tests/support/meridel-test-app")
    if test == "tree":
        home = Home(folder, test_program,
                    extra=[("Other", "org.example.other"), ("Gone", "org.example.gone")])
        for application in home.applications:
            if application["displayName"] == "Other":
                application["interceptLaunches"] = False
        with open(os.path.join(home.data, "Meridel", "configuration.json"), "w") as file:
            json.dump({"version": 1, "applications": home.applications}, file)
    else:
        home = Home(folder, test_program, extra=[("Spare", "org.example.spare")])
        # Nothing managed yet: Spare is only installed.
        with open(os.path.join(home.data, "Meridel", "configuration.json"), "w") as file:
            json.dump({"version": 1, "applications": []}, file)
    run_test(tree_test if test == "tree" else keyboard_test, Session(home, build))


if __name__ == "__main__":
    main()
