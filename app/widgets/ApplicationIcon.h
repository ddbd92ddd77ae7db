#pragma once

// Applications' icons. A bundle's is its CFBundleIconFile from Contents/Resources (PNG, SVG, ICNS
// or any format Qt reads; the extension may be left out in the Info.plist); a desktop entry's is
// its Icon, a theme name found through the icon theme or an absolute path. Without one, a drawn
// placeholder. Icons are kept by the file's path and modification time.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundQueue.h"
#include "entries/IconTheme.h"

namespace meridel::ui {

// The icon of the application at `applicationPath` (a bundle or an entry), read at once: for the
// few applications of the list, the detail and the tray menu.
QIcon applicationIcon(const QString& applicationPath);

// The icon theme's name for the application's icon, where its entry names one the theme has;
// empty for a bundle, an entry naming an image file, or a name the theme lacks. A tray host
// draws a named icon from its theme at its own scale, sharper than any image Meridel sends.
QString applicationIconName(const QString& applicationPath);

// The icon shown where an application has none.
QIcon placeholderIcon();

// Meridel's own icon: the window's, the tray's and the desktop entry's.
QIcon programIcon();

// Loads the icons of many applications on a background queue, so a long list opens at once and
// fills in its icons as they arrive.
class IconLoader : public QObject {
    Q_OBJECT
public:
    // `size` is the size in pixels the icons are read at.
    explicit IconLoader(int size, QObject* parent = nullptr);
    ~IconLoader() override;

    // The icon of an application once loaded (the placeholder if it has none); nullopt while it
    // is being loaded, the first ask queueing it. `icon` is a desktop entry's Icon value, empty
    // for a bundle.
    std::optional<QIcon> icon(const QString& applicationPath, const QString& icon);

signals:
    void loaded(const QString& applicationPath);

private:
    // Reads one icon, on the queue's thread, and hands it to the main thread.
    void load(const QString& applicationPath, const QString& icon);

    const int size_;
    const std::string themeName_;
    QHash<QString, QIcon> icons_;
    QSet<QString> requested_;
    // The theme's folders, read at the first load; used on the queue's thread only.
    std::optional<linux_platform::IconTheme> theme_;
    // Last: destroyed first, it drops the loads not begun and waits for the one under way.
    linux_platform::BackgroundQueue queue_{"icon loader"};
};

} // namespace meridel::ui
