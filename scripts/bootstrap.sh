#!/usr/bin/env bash
# Installs every Debian package Meridel needs to build, run and test. Safe to run again:
# when everything is present it changes nothing and does not touch the network.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang-format
    # the fuzz targets: Clang with libFuzzer and the sanitizer runtimes
    clang libclang-rt-14-dev
    # core library
    libicu-dev nlohmann-json3-dev libplist-dev tzdata
    # platform layer
    libsystemd-dev qt6-base-dev
    # closing X11 windows as their close button does
    libxcb1-dev
    # applications' icons drawn as SVG, and ICNS and other image formats of bundles' icons
    qt6-svg-dev qt6-image-formats-plugins
    # the toolkit's own dialogs (the file dialog) in Chinese
    qt6-translations-l10n
    # Meridel's catalogues: lupdate and lrelease, and the command line's table built from them
    qt6-l10n-tools qt6-tools-dev python3
    # Wayland sessions: the toolkit's display plugin
    qt6-wayland
    # the desktop tests: a headless Wayland session with a real tray host, screenshots and keys,
    # the virtual pointer's protocol compiler, bus calls, and the accessibility tree
    sway waybar grim wtype libwayland-bin libglib2.0-bin at-spi2-core python3-pyatspi
    # ... and an X11 desktop: a window manager, keys and clicks, a panel with a tray, a notification
    # service, a file manager and the desktop portal with its GTK back end (GDK for screenshots)
    openbox xdotool xfce4-panel xfconf xfce4-notifyd thunar xdg-desktop-portal xdg-desktop-portal-gtk
    gir1.2-gtk-3.0 qt6-xdgdesktopportal-platformtheme
    # ... and the ways such a desktop starts a program: gtk-launch, and xdg-mime's file types
    libgtk-3-bin file
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # a private session bus for the D-Bus tests
    dbus-daemon dbus-session-bus-common
    # the compatibility library's web view hooks: GLib's object system for the stand-in, the
    # real WebKitGTK and a virtual display for the end-to-end test
    libglib2.0-dev libwebkit2gtk-4.1-dev xvfb xauth
    # the effect matrix: runtimes of the kinds of programs launched in a zone
    python3 nodejs openjdk-17-jre-headless
    # real multi-process programs under management: a browser behind a wrapper script and one
    # with content processes
    chromium firefox-esr
    # opening a link with the application the desktop chooses (a program opens another)
    xdg-utils
    # the package: its checks and its dependencies
    desktop-file-utils appstream dpkg-dev
    # a font with Chinese glyphs, so the screens render their texts (also offscreen)
    fonts-wqy-microhei
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "bootstrap: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi

echo "bootstrap: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
