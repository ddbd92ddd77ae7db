/*
 * Finds the picture for an application bundle and remembers it. A lookup goes from the cache to
 * the icon file named in the bundle, then to the desktop theme, and last to a drawn tile. The
 * cache is shared by all callers and has no lock, so calls belong on the GUI thread, where Qt's
 * pixmaps are used.
 */
#include "ApplicationIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include "ApplicationBundle.h"
#include "Symbols.h"

namespace meridel::ui {

namespace {

QIcon placeholderIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 64);
    gradient.setColorAt(0, QColor(0xe9, 0xec, 0xf2));
    gradient.setColorAt(1, QColor(0xc9, 0xce, 0xd8));
    painter.setPen(QPen(QColor(0xb0, 0xb6, 0xc2), 1));
    painter.setBrush(gradient);
    // The half-pixel inset lets the 1-wide outline cover whole pixels: centred on 4.5, it spans 4
    // to 5.
    painter.drawRoundedRect(QRectF(4.5, 4.5, 55, 55), 12, 12);
    painter.end();
    return QIcon(pixmap);
}

QIcon bundleIcon(const QString& bundlePath) {
    const auto bundle = ApplicationBundle::open(bundlePath.toStdString());
    if (bundle) {
        if (const auto name = bundle->infoString("CFBundleIconFile"); name && !name->empty()) {
            const QDir resources(bundlePath + "/Contents/Resources");
            const QString file = QString::fromStdString(*name);
            QStringList candidates = {file};
            // The name as written is tried first. "AppIcon" then goes on to "AppIcon.png", ".svg"
            // and ".icns"; a name with an extension is the sole candidate.
            if (QFileInfo(file).suffix().isEmpty())
                candidates << file + ".png" << file + ".svg" << file + ".icns";
            for (const QString& candidate : candidates) {
                // A plain file name only: the icon must lie inside the bundle.
                if (candidate.contains('/'))
                    continue;
                const QString path = resources.filePath(candidate);
                if (QFileInfo(path).isFile()) {
                    QIcon icon(path);
                    // A QIcon can be constructed from a file Qt cannot decode, so it must report a
                    // size or render a pixmap; otherwise the next candidate gets its turn.
                    if (!icon.availableSizes().isEmpty() || !icon.pixmap(64).isNull())
                        return icon;
                }
            }
        }
    }
    const QIcon themed = QIcon::fromTheme("application-x-executable");
    return themed.isNull() ? placeholderIcon() : themed;
}

} // namespace

QIcon applicationIcon(const QString& bundlePath) {
    static QHash<QString, QPair<qint64, QIcon>> cache;
    const qint64 modified =
        QFileInfo(bundlePath + "/Contents/Info.plist").lastModified().toMSecsSinceEpoch();
    const auto found = cache.constFind(bundlePath);
    // Only the Info.plist's time is compared. When it differs, the insert below replaces the old
    // entry, so a path has at most one.
    if (found != cache.constEnd() && found->first == modified)
        return found->second;
    QIcon icon = bundleIcon(bundlePath);
    cache.insert(bundlePath, {modified, icon});
    return icon;
}

} // namespace meridel::ui
