#!/usr/bin/python3
"""Meridel with the real programs of an X11 desktop (Xvfb, openbox, a session bus of its own):

  panel:         xfce4-panel's tray plugin hosts Meridel's item, whether Meridel starts before
                 or after the panel; a click opens its menu, whose 登录时启动 toggles.
  notifications: xfce4-notifyd shows a takeover that failed while the window was hidden, and
                 its action opens the window.
  filemanager:   Thunar as org.freedesktop.FileManager1: 显示 shows the entry's folder with the
                 entry selected.
  portal:        xdg-desktop-portal with its GTK back end, Meridel on the portal's platform
                 theme: 从文件添加… opens the portal's chooser, and the file chosen is added.

Screenshots go to SCREENSHOT_FOLDER.
Usage: x11_services.py PART BUILD_FOLDER SCREENSHOT_FOLDER"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import (Failure, Home, changed_box, check, have, run, run_test, text_rows,
                             wait)
from x11_session import Session, application_root, configuration, find, key, nodes

PANEL_SIZE = 30
PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%d"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
""" % PANEL_SIZE


def screenshot(path, region=None):
    """The X screen (or a part of it) as a PNG, through GDK."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    root = Gdk.get_default_root_window()
    x, y, width, height = region or (0, 0, root.get_width(), root.get_height())
    Gdk.pixbuf_get_from_window(root, x, y, width, height).savev(path, "png", [], [])


def grab():
    """The X screen as (width, height, RGB bytes), as the PPM reader gives them."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    channels = pixbuf.get_n_channels()
    pixels = pixbuf.get_pixels()
    rows = []
    for y in range(height):
        row = pixels[y * stride:y * stride + width * channels]
        rows.append(row if channels == 3 else bytes(
            b for i in range(0, len(row), 4) for b in row[i:i + 3]))
    return width, height, b"".join(rows)


def click(x, y, button=1):
    run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)],
                   check=True)
    time.sleep(0.4)


def centre(node):
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def watched_items():
    """The items the watcher holds: "org.kde.StatusNotifierItem-1-1/StatusNotifierItem" each."""
    result = run(
        ["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
         "--object-path", "/StatusNotifierWatcher", "--method",
         "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
         "RegisteredStatusNotifierItems"], capture_output=True, text=True)
    if result.returncode != 0:
        return []
    # "(<['org.kde.StatusNotifierItem-1-1/StatusNotifierItem', …]>,)": one quoted name each.
    return result.stdout.split("'")[1::2]


def registered_items():
    return len(watched_items())


def item_service():
    """The bus name of the first item the watcher holds."""
    items = watched_items()
    return items[0].split("/")[0] if items else ""


def panel_test(session, shots):
    home = session.home
    folder = os.path.join(home.folder, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "xfce4-panel.xml"), "w") as file:
        file.write(PANEL_CONFIG)
    autostart = os.path.join(home.folder, "config", "autostart", "com.meridel.Meridel.desktop")

    # Meridel first (as at login, in the tray), the panel after it.
    meridel = session.start([os.path.join(session.build, "Meridel.app/Contents/MacOS/Meridel"),
                             "--autostart"], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    wait(lambda: run(["gdbus", "call", "--session", "--dest", "com.meridel.Meridel",
                                 "--object-path", "/com/meridel/Meridel", "--method",
                                 "com.meridel.Meridel.List"], capture_output=True).returncode == 0,
         "Meridel runs in the tray", 30)
    # The settings daemon, started by the bus in the test's home, has the test's panel (one,
    # with the tray alone): Xfce's default panels have buttons of their own.
    def panels():
        result = run(["xfconf-query", "-c", "xfce4-panel", "-p", "/panels"], capture_output=True,
                     text=True)
        return result.stdout.split() if result.returncode == 0 else None

    check(wait(panels, "the settings daemon answers", 30)[-1:] == ["1"],
          "it holds the test's one panel")
    panel = session.start(["xfce4-panel"])
    wait(lambda: registered_items() == 1, "started after Meridel, the panel takes its item", 30)
    check(panels()[-1:] == ["1"], "the panel keeps the test's configuration")

    # The item is found in a picture of the panel: the tray is its one plugin, and the item
    # the only thing drawn on its background. (The tray plugin runs in the panel's plugin
    # wrapper, whose part of the accessibility tree comes and goes with the panel.)
    def tray_icon():
        width, _, pixels = grab()
        background = pixels[(15 * width + width - 2) * 3:(15 * width + width - 1) * 3]
        left, right = width, -1
        for y in range(2, PANEL_SIZE - 2):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            for x in range(width):
                if sum(abs(a - b) for a, b in zip(row[x * 3:x * 3 + 3], background)) > 60:
                    left, right = min(left, x), max(right, x)
        return ((left + right) // 2, PANEL_SIZE // 2) if right >= 0 else None

    def describe_tray():
        """What Meridel showed when a click opened nothing: its item and the menu it exports."""
        for words in (["org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem"],
                      ["com.canonical.dbusmenu.GetLayout", "0", "1", "[]"]):
            path = ("/StatusNotifierItem" if "StatusNotifierItem" in words[-1]
                    else "/MenuBar")
            result = run(["gdbus", "call", "--session", "--dest", item_service(), "--object-path",
                          path, "--method", *words], capture_output=True, text=True)
            print(f"  {words[0]}: {(result.stdout or result.stderr).strip()[:600]}")

    def item_shows(what):
        try:
            return wait(tray_icon, what, 20)
        except Failure:
            screenshot(os.path.join(shots, "xfce4-panel-no-item.png"))
            describe_tray()
            raise

    item_shows("the item shows in the panel's tray")
    time.sleep(1)
    screenshot(os.path.join(shots, "xfce4-panel-tray.png"), (0, 0, 400, 32))

    # A click opens its menu (the item says it is a menu); its entries are found in the
    # screenshot, a line of text each, and 登录时启动 toggles.
    def open_menu():
        # On a loaded machine the panel has been seen to open the menu empty at a first click
        # (its entries not fetched yet): it is closed and opened once more.
        try:
            return open_menu_once()
        except Failure as failure:
            print(f"  again: {failure}")
            describe_tray()
            screenshot(os.path.join(shots, "xfce4-panel-first-click.png"))
            run(["xdotool", "key", "Escape"])
            time.sleep(1)
            try:
                return open_menu_once()
            except Failure:
                # Kept for whoever looks into it: what the screen showed at the second click.
                screenshot(os.path.join(shots, "xfce4-panel-second-click.png"))
                describe_tray()
                raise

    def open_menu_once():
        before = grab()
        click(*wait(tray_icon, "the item is in the panel's tray", 10))
        wait(lambda: changed_box(before, grab(), 30), "a click opens the item's menu",
             10)
        # The menu is read once it has been drawn in full: two screenshots a moment apart that
        # are the same and show its entries. Before that a frame may show a tooltip, or the
        # menu empty or half drawn; a loaded machine draws it late.
        last = [None]
        seen = [0]

        def settled():
            image = grab()
            same = image == last[0]
            last[0] = image
            if not same:
                return None
            menu = changed_box(before, image, 30)
            rows = text_rows(image, menu) if menu else []
            seen[0] = len(rows)
            # 打开设置…, 系统时区设置…, the service line, 自动接管服务, 登录时启动, Zoned,
            # 退出Meridel
            return (menu, rows) if len(rows) == 7 else None

        try:
            return wait(settled, "the menu is drawn in full with its seven entries", 10, 0.3)
        except Failure:
            # Kept for whoever looks into it: what the screen showed.
            screenshot(os.path.join(shots, "xfce4-panel-menu-unread.png"))
            raise Failure(f"the menu has the seven entries ({seen[0]} lines of text)") from None

    check(not os.path.exists(autostart), "Meridel does not start at login yet")
    menu, rows = open_menu()
    screenshot(os.path.join(shots, "xfce4-panel-menu.png"))
    click(menu[0] + 40, sum(rows[4]) // 2)
    wait(lambda: os.path.exists(autostart), "its 登录时启动 turns the start at login on")
    menu, rows = open_menu()
    click(menu[0] + 40, sum(rows[4]) // 2)
    wait(lambda: not os.path.exists(autostart), "and off again")

    # The panel again, then Meridel after it: the item comes back each time.
    panel.terminate()
    panel.wait(10)
    wait(lambda: registered_items() == 0, "the panel is gone", 10)
    session.start(["xfce4-panel"])
    wait(lambda: registered_items() == 1, "a panel started again takes the item again", 30)
    meridel.terminate()
    meridel.wait(10)
    wait(lambda: registered_items() == 0, "Meridel quits: its item goes", 10)
    wait(lambda: tray_icon() is None, "and leaves the panel's tray", 10)
    session.start([os.path.join(session.build, "Meridel.app/Contents/MacOS/Meridel"),
                   "--autostart"], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    wait(lambda: registered_items() == 1, "started after the panel, Meridel's item appears", 30)
    item_shows("and shows in its tray")
    print("PASSED")


NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"


def windows(*query):
    """The X windows xdotool finds, as ids."""
    result = run(["xdotool", "search", "--onlyvisible"] + list(query),
                            capture_output=True, text=True)
    return result.stdout.split()


def notifications_test(session, shots):
    home = session.home
    # An application whose program does not quit when asked: its takeover fails.
    bundle = os.path.join(home.folder, "Applications", "Zoned.app")
    with open(os.path.join(bundle, "Contents", "Resources", "behaviour"), "w") as file:
        file.write("ignore-sigterm lifetime-ms=60000")
    session.start([NOTIFYD])
    wait(lambda: run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.NameHasOwner",
                                 "org.freedesktop.Notifications"],
                                capture_output=True, text=True).stdout.strip() == "(true,)",
         "xfce4-notifyd serves notifications")
    session.start([os.path.join(session.build, "Meridel.app/Contents/MacOS/Meridel"),
                   "--autostart"], env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    wait(lambda: session.command("list", "--no-start").returncode == 0,
         "Meridel runs in the tray, its window hidden", 30)
    check(not windows("--name", "^Meridel$"), "no window of Meridel's shows")

    # An ordinary start: taken over, the quit request ignored, the takeover fails in 10 s.
    session.start([os.path.join(bundle, "Contents", "MacOS", "App")])
    wait(lambda: windows("--classname", "xfce4-notifyd"),
         "the failed takeover shows a notification", 30)
    time.sleep(1)
    screenshot(os.path.join(shots, "xfce4-notifyd.png"))
    # Its action button, found in the notice's accessibility tree, opens the window with the
    # application selected.
    notifier = wait(lambda: application_root("xfce4-notifyd"),
                    "the notice is in the accessibility tree", 10)
    action = wait(lambda: find(notifier, "push button", "打开设置"),
                  "with its action 打开设置", 10)
    click(*centre(action))
    wait(lambda: windows("--name", "^Meridel$"), "its action opens Meridel's window")
    root = wait(application_root, "the window is in the accessibility tree", 20)
    wait(lambda: find(root, "label", "操作失败"), "showing the application's failure", 10)
    print("PASSED")


def file_manager_test(session, shots):
    session.start(["thunar", "--daemon"])
    wait(lambda: run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.NameHasOwner",
                                 "org.freedesktop.FileManager1"],
                                capture_output=True, text=True).stdout.strip() == "(true,)",
         "Thunar serves org.freedesktop.FileManager1", 20)
    session.meridel()
    root = wait(application_root, "Meridel's window is in the accessibility tree", 30)
    reveal = wait(lambda: find(root, "push button", "显示"), "the detail shows 显示")
    reveal.queryAction().doAction(0)
    # Thunar opens the bundle's folder, named in its title, with the bundle selected.
    window = wait(lambda: windows("--name", "^Applications"), "Thunar shows the folder", 20)[0]
    time.sleep(1.5)
    screenshot(os.path.join(shots, "thunar-reveal.png"))
    thunar = wait(lambda: application_root("Thunar") or application_root("thunar"),
                  "Thunar is in the accessibility tree", 10)
    # Thunar's status bar names the selection: "Zoned.app" | folder.
    def selection_line():
        for node in nodes(thunar):
            try:
                if '"Zoned.app"' in (node.name or ""):
                    return node.name
            except Exception:
                continue
        return None

    selected = wait(selection_line, "with Zoned.app selected (its status bar says so)", 10)
    print(f"     selected in Thunar: {selected}; window {window}")
    print("PASSED")


def portal_test(session, shots):
    home = session.home
    # The portal picks its GTK back end on a desktop that names itself GNOME; the back end,
    # started by the bus, needs the display.
    os.environ["XDG_CURRENT_DESKTOP"] = "GNOME"
    run(["dbus-update-activation-environment", "DISPLAY", "XDG_CURRENT_DESKTOP",
                    "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"], check=True)
    entry = os.path.join(home.folder, "Downloads", "portal-tool.desktop")
    os.makedirs(os.path.dirname(entry))
    # Its program is a copy of the test program of its own: an entry that ran a shared tool
    # (sleep) would have this Meridel take over every start of it, other tests' too.
    tool = os.path.join(home.folder, "Downloads", "portal-tool")
    shutil.copy(os.path.join(home.folder, "Applications", "Zoned.app", "Contents", "MacOS", "App"),
                tool)
    with open(entry, "w") as file:
        file.write(f"[Desktop Entry]\nType=Application\nName=Portal Tool\nExec={tool}\n")
    session.start([os.path.join(session.build, "Meridel.app/Contents/MacOS/Meridel")],
                  env=dict(os.environ, QT_QPA_PLATFORM="xcb",
                           QT_QPA_PLATFORMTHEME="xdgdesktopportal"))
    root = wait(application_root, "Meridel's window is in the accessibility tree", 30)
    run(["xdotool", "search", "--sync", "--name", "^Meridel$", "windowactivate",
                    "--sync"], capture_output=True)
    key("ctrl+o")
    picker = wait(lambda: find(root, "dialog", "选择要单独设置时区的应用"), "Ctrl+O opens the picker")
    wait(lambda: find(picker, "push button", "从文件添加…"), "with 从文件添加…")
    find(picker, "push button", "从文件添加…").queryAction().doAction(0)

    def chooser():
        portal = application_root("xdg-desktop-portal-gtk")
        return portal and find(portal, "file chooser") or (portal and find(portal, "dialog"))

    dialog = wait(chooser, "the portal's own file chooser opens (xdg-desktop-portal-gtk)", 30)
    time.sleep(1)
    screenshot(os.path.join(shots, "portal-chooser.png"))
    print(f"     its title: {dialog.name}")
    key("ctrl+l")
    run(["xdotool", "type", "--delay", "20", entry], check=True)
    time.sleep(0.5)
    key("Return")
    wait(lambda: any(a["displayName"] == "Portal Tool" for a in configuration(home)),
         "the file chosen there is added", 20)
    print("PASSED")


PARTS = {
    "panel": (panel_test, ["xfce4-panel"]),
    "notifications": (notifications_test, [NOTIFYD]),
    "filemanager": (file_manager_test, ["thunar"]),
    "portal": (portal_test, ["/usr/libexec/xdg-desktop-portal",
                             "/usr/libexec/xdg-desktop-portal-gtk",
                             "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/"
                             "libqxdgdesktopportal.so"]),
}


def remove_folder(folder):
    """Removes the test's folder. The document portal mounts a FUSE file system in it, which may
    be going away while the folder is walked (ECONNABORTED, which rmtree's ignore_errors does not
    cover in every call): it is unmounted first, and what cannot be removed is left."""
    for mount in reversed(open("/proc/self/mounts").read().splitlines()):
        point = mount.split()[1]
        if point.startswith(folder + "/"):
            run(["fusermount", "-u", "-z", point])
    try:
        shutil.rmtree(folder, ignore_errors=True)
    except OSError as error:
        print(f"the test folder {folder} is left: {error}")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in PARTS:
        raise SystemExit(__doc__)
    part, build, shots = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    test, programs = PARTS[part]
    have("Xvfb", "openbox", "xdotool", "gdbus", "dbus-run-session", *programs)
    os.makedirs(shots, exist_ok=True)
    folder = os.environ.get("MERIDEL_DESKTOP_FOLDER") or tempfile.mkdtemp(prefix="meridel-x11-")
    if not os.environ.get("MERIDEL_DESKTOP_BUS"):
        status = subprocess.call(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), part, build,
             shots], env=dict(os.environ, MERIDEL_DESKTOP_BUS="1", MERIDEL_DESKTOP_FOLDER=folder))
        remove_folder(folder)
        sys.exit(status)
    home = Home(folder, os.path.join(build, "tests/support/meridel-test-app"))
    run_test(lambda session: test(session, shots), Session(home, build))


if __name__ == "__main__":
    main()
