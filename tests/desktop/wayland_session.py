#!/usr/bin/python3
"""Meridel in a Wayland session: sway with its headless back end, waybar's tray as the
StatusNotifierItem host, grim for screenshots, on a session bus of its own. Meridel runs on
Qt's Wayland platform. Shows that the window opens, the tray item appears in waybar and answers a
click and its menu, a launch from the window starts the application in its zone, closing the
window leaves Meridel in the tray, and a second start brings the window back.

Usage: wayland_session.py BUILD_FOLDER SCREENSHOT_FOLDER"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import (Failure, Home, accessible_centre, bus_call, changed_box,
                             changed_columns, check, distinct_colours, end_programs, have,
                             name_owned, read_ppm, run, run_unprivileged, text_rows, wait)

WIDTH, HEIGHT, BAR = 1280, 800, 30


def sway(*command):
    result = run(["swaymsg"] + list(command), capture_output=True, text=True)
    return result.stdout


def windows():
    """The toplevel windows sway shows: app_id and rectangle of each."""
    found = []

    def walk(node):
        if node.get("app_id") or node.get("window_properties"):
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    try:
        walk(json.loads(sway("-t", "get_tree")))
    except json.JSONDecodeError:
        pass
    return found


def meridel_window():
    return next((w for w in windows() if w.get("app_id") == "com.meridel.Meridel"), None)


CLICKER = None  # the build's meridel-wayland-click


def click(x, y, button="left"):
    """A click of a virtual pointer: the headless session has no pointer of its own."""
    run([CLICKER, str(x), str(y), button], check=True, timeout=10)


def shot(path, region=None):
    command = ["grim", "-t", "ppm"] + (["-g", region] if region else []) + [path]
    run(command, check=True)
    return read_ppm(path)


def png(path, region=None):
    run(["grim"] + (["-g", region] if region else []) + [path], check=True)


def inside(build, shots):
    home = Home(os.environ["MERIDEL_DESKTOP_FOLDER"],
                os.path.join(build, "tests/support/meridel-test-app"))
    meridel = os.path.join(build, "Meridel.app/Contents/MacOS/Meridel")
    global CLICKER
    CLICKER = os.path.join(build, "tests/support/meridel-wayland-click")
    environment = home.environment(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                   WLR_RENDERER="pixman")
    os.environ.update(environment)
    # What the bus starts runs in the test's home, never in the user's.
    run(["dbus-update-activation-environment", "HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
         "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"], check=True)
    config = os.path.join(home.folder, "sway.conf")
    with open(os.path.join(home.folder, "waybar.json"), "w") as file:
        json.dump({"layer": "top", "position": "top", "height": BAR,
                   "modules-right": ["tray"], "tray": {"icon-size": 20, "spacing": 8}}, file)
    with open(config, "w") as file:
        file.write(f"output HEADLESS-1 resolution {WIDTH}x{HEIGHT}\n"
                   "default_border none\n"
                   f"exec waybar -c {home.folder}/waybar.json > {home.folder}/waybar.log 2>&1\n")
    compositor = subprocess.Popen(["sway", "-c", config], env=dict(os.environ),
                                  stdout=subprocess.DEVNULL,
                                  stderr=open(os.path.join(home.folder, "sway.log"), "w"))
    programs = [compositor]
    try:
        socket = wait(lambda: next((n for n in os.listdir(home.runtime)
                                    if n.startswith("wayland-") and not n.endswith(".lock")),
                                   None), "sway is up", 20)
        os.environ["WAYLAND_DISPLAY"] = socket
        os.environ["SWAYSOCK"] = wait(
            lambda: next((os.path.join(home.runtime, n) for n in os.listdir(home.runtime)
                          if n.startswith("sway-ipc.")), None), "its control socket")
        wait(lambda: name_owned("org.kde.StatusNotifierWatcher"),
             "waybar's tray watches for items", 20)
        time.sleep(1)
        bare = shot(os.path.join(shots, "bar-before.ppm"), f"0,0 {WIDTH}x{BAR}")

        log = open(os.path.join(home.folder, "meridel.log"), "w")
        first = subprocess.Popen([meridel], env=dict(os.environ, QT_QPA_PLATFORM="wayland",
                                                     QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
                                 stdout=log, stderr=log)
        programs.append(first)

        # The window.
        window = wait(meridel_window, "the window opens on Wayland", 30)
        check(window.get("name") == "Meridel", "it is called Meridel")
        time.sleep(1.5)
        png(os.path.join(shots, "wayland-window.png"))
        full = shot(os.path.join(shots, "wayland-window.ppm"))
        rect = window["rect"]
        check(distinct_colours(full, rect["x"], rect["y"], rect["x"] + rect["width"],
                               rect["y"] + rect["height"]) > 50,
              "the window is drawn (not blank)")

        # The tray item in waybar.
        items = wait(lambda: (lambda a: a if a and "'" in a else None)(bus_call(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
            "org.freedesktop.DBus.Properties", "Get", None, "org.kde.StatusNotifierWatcher",
            "RegisteredStatusNotifierItems")), "Meridel's item is registered with waybar")
        print(f"     {items}")
        columns = wait(lambda: changed_columns(
            bare, shot(os.path.join(shots, "bar.ppm"), f"0,0 {WIDTH}x{BAR}"), 0, BAR),
            "waybar draws the item", 10)
        png(os.path.join(shots, "waybar-tray.png"), f"0,0 {WIDTH}x{BAR}")
        icon_x = (columns[0] + columns[-1]) // 2
        print(f"     the item spans columns {columns[0]}–{columns[-1]}")

        # Launch from the window: its button, found through the accessibility tree and pressed
        # with sway's pointer.
        launched_before = len(home.starts())
        button = wait(lambda: accessible_centre("Meridel", "push button", "按此时区启动"),
                      "the launch button is in the accessibility tree")
        click(rect["x"] + button[0], rect["y"] + button[1])
        start = wait(lambda: home.starts()[launched_before:] and home.starts()[-1],
                     "a launch from the window starts the application", 20)
        check(start["environment"].get("TZ") == "Asia/Kathmandu", "in its zone")

        # Closing the window leaves Meridel in the tray.
        sway('[app_id="com.meridel.Meridel"]', "kill")
        wait(lambda: meridel_window() is None, "the window closes")
        time.sleep(1)
        check(first.poll() is None and name_owned("com.meridel.Meridel"),
              "Meridel stays, in the tray")

        # A click on the tray item opens its menu in waybar (the item says it is a menu, as a
        # menu-bar item is). Its entries are found in the screenshot, a line of text each.
        def open_menu(button):
            before = shot(os.path.join(shots, "menu-before.ppm"))
            click(icon_x, BAR // 2, button)
            menu = wait(lambda: changed_box(before, shot(os.path.join(shots, "menu.ppm")), BAR),
                        f"a {button} click opens the item's menu in waybar", 10)
            time.sleep(0.5)
            image = shot(os.path.join(shots, "menu.ppm"))
            menu = changed_box(before, image, BAR)
            rows = text_rows(image, menu)
            # 打开设置…, 系统时区设置…, the service line, 自动接管服务, 登录时启动, Zoned, 退出Meridel
            check(len(rows) == 7, f"it has the seven entries ({len(rows)} lines of text)")
            return menu, rows

        menu, rows = open_menu("left")
        png(os.path.join(shots, "waybar-menu.png"))
        entry = lambda index: (menu[0] + 40, (rows[index][0] + rows[index][1]) // 2)
        click(*entry(0))
        wait(meridel_window, "the menu's 打开设置… shows the window")
        sway('[app_id="com.meridel.Meridel"]', "kill")
        wait(lambda: meridel_window() is None, "the window closes again")

        takeover = lambda: bus_call("com.meridel.Meridel", "/com/meridel/Meridel",
                                    "org.freedesktop.DBus.Properties", "Get", None,
                                    "com.meridel.Meridel", "TakeoverEnabled")
        check(takeover() == "(<true>,)", "the takeover is on")
        menu, rows = open_menu("right")
        click(*entry(3))
        wait(lambda: takeover() == "(<false>,)", "the menu's 自动接管服务 pauses it")

        # A second start of Meridel brings the window back and ends.
        second = run([meridel], env=dict(os.environ, QT_QPA_PLATFORM="wayland"),
                                capture_output=True, timeout=30)
        check(second.returncode == 0, "a second start ends at once")
        wait(meridel_window, "and the running Meridel shows its window")
        check(first.poll() is None, "the first Meridel still runs")
        print("PASSED")
        return 0
    finally:
        end_programs(programs, home)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    build, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    have("sway", "swaymsg", "waybar", "grim", "wtype", "gdbus", "dbus-run-session", "setpriv")
    if os.geteuid() == 0:
        os.makedirs(shots, exist_ok=True)
        os.chmod(shots, 0o777)
    folder = run_unprivileged([os.path.abspath(__file__), build, shots])
    if not os.environ.get("MERIDEL_DESKTOP_BUS"):
        # A session bus of the test's own, ended with it.
        sys.exit(subprocess.call(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), build, shots],
            env=dict(os.environ, MERIDEL_DESKTOP_BUS="1",
                     MERIDEL_DESKTOP_FOLDER=os.environ.get("MERIDEL_DESKTOP_FOLDER", folder))))
    try:
        sys.exit(inside(build, shots))
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)


if __name__ == "__main__":
    main()
