/*
 * Finds, decodes and caches the icons of applications, which are given either as .desktop entries
 * or as bundle folders. iconFile picks the file, through the icon theme for entries and through
 * Info.plist for bundles. applicationIcon does the whole job at once and checks its cache against
 * modification times; IconLoader posts the job to a queue, hands the image back to its own thread
 * and announces it with loaded. Both end with placeholderIcon when there is nothing to show.
 */
#include "widgets/ApplicationIcon.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include "entries/DesktopEntry.h"
#include "entries/IconTheme.h"
#include "records/ApplicationBundle.h"
#include "widgets/Symbols.h"

namespace meridel::ui {

namespace {

using linux_platform::IconTheme;

// Any path without this ending, compared case-sensitively, is treated as a bundle folder.
bool isEntry(const QString& path) {
    return path.endsWith(".desktop");
}

qint64 modified(const QString& file) {
    return QFileInfo(file).lastModified().toMSecsSinceEpoch();
}

// The bundle's icon file, if it names one that lies inside it.
std::optional<QString> bundleIconFile(const QString& bundlePath) {
    const auto bundle = ApplicationBundle::open(bundlePath.toStdString());
    if (!bundle)
        return std::nullopt;
    const auto name = bundle->infoString("CFBundleIconFile");
    if (!name || name->empty())
        return std::nullopt;
    const QDir resources(bundlePath + "/Contents/Resources");
    const QString file = QString::fromStdString(*name);
    // A plain file name only: the icon must lie inside the bundle.
    if (file.contains('/'))
        return std::nullopt;
    // The name is tried as written, then with endings if it has none: AppIcon leads to AppIcon,
    // AppIcon.png, AppIcon.svg and AppIcon.icns, and the first that is a file wins. AppIcon.icns
    // is tried alone.
    QStringList candidates = {file};
    if (QFileInfo(file).suffix().isEmpty())
        candidates << file + ".png" << file + ".svg" << file + ".icns";
    for (const QString& candidate : candidates) {
        const QString path = resources.filePath(candidate);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

// The icon theme the desktop uses; Qt knows it on the main thread only, so it is taken there.
IconTheme::Folders iconFolders() {
    return IconTheme::Folders::standard();
}

std::string themeName() {
    const QString qt = QIcon::themeName();
    // hicolor is the fallback theme and says nothing about the user's choice, so it is treated
    // like an empty name and the desktop is asked.
    return qt.isEmpty() || qt == "hicolor" ? IconTheme::desktopThemeName() : qt.toStdString();
}

// The icon file of an application.
std::optional<QString> iconFile(IconTheme& theme, const QString& applicationPath,
                                const QString& icon, int size) {
    // A bundle names its own file, so theme, icon and size play no part for it.
    if (!isEntry(applicationPath))
        return bundleIconFile(applicationPath);
    if (const auto found = theme.find(icon.toStdString(), size))
        return QString::fromStdString(found->string());
    return std::nullopt;
}

// One image of `file` at `size` pixels at most: of an ICNS or ICO file with several, the
// smallest that is large enough; vector images drawn at that size.
QImage readImage(const QString& file, int size) {
    QImageReader reader(file);
    QImage best;
    // imageCount() can be 0 for a format that does not tell, and one read is still worth trying.
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
            const QSize natural = reader.size();
            // A larger picture is scaled while it is decoded, keeping its proportions: 512 by 256
            // at size 64 comes out as 64 by 32. One without a size of its own gets the full
            // square.
            if (natural.isValid() && (natural.width() > size || natural.height() > size))
                reader.setScaledSize(natural.scaled(size, size, Qt::KeepAspectRatio));
            else if (!natural.isValid())
                reader.setScaledSize(QSize(size, size));
        }
        QImage image = reader.read();
        if (image.isNull())
            continue;
        const bool largeEnough = image.width() >= size || image.height() >= size;
        const bool bestLargeEnough = best.width() >= size || best.height() >= size;
        // For size 64 and unscaled images of 16, 128, 32 and 256 pixels, 16 is taken first, 128
        // replaces it, and 32 and 256 are passed over. The 128 is then scaled down below. If none
        // is large enough, the widest wins and is not enlarged.
        if (best.isNull() || (largeEnough && (!bestLargeEnough || image.width() < best.width())) ||
            (!largeEnough && !bestLargeEnough && image.width() > best.width()))
            best = std::move(image);
    }
    if (!best.isNull() && (best.width() > size || best.height() > size))
        best = best.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return best;
}

QIcon iconOfFile(const QString& file) {
    // Vector icons stay sharp at every size; others keep each image the file holds.
    QIcon icon(file);
    // A QIcon made from an unreadable file is not null by itself, so it is tested for a picture;
    // the empty icon returned otherwise lets the caller's isNull() check work.
    if (!icon.availableSizes().isEmpty() || !icon.pixmap(64).isNull())
        return icon;
    return {};
}

} // namespace

QIcon placeholderIcon() {
    const auto draw = [](bool dark) {
        QPixmap pixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, 64);
        gradient.setColorAt(0, QColor::fromRgb(dark ? 0x5c6270 : 0xe9ecf2));
        gradient.setColorAt(1, QColor::fromRgb(dark ? 0x444955 : 0xc9ced8));
        painter.setPen(QPen(QColor::fromRgb(dark ? 0x767c89 : 0xb0b6c2), 1));
        painter.setBrush(gradient);
        // The half-pixel offset centres the one-pixel outline on whole pixels, 4 to 59, leaving a
        // margin of 4 on each side.
        painter.drawRoundedRect(QRectF(4.5, 4.5, 55, 55), 12, 12);
        painter.end();
        return QIcon(pixmap);
    };
    // Both versions are drawn on the first call and kept, while the palette is checked on each
    // call.
    static const QIcon light = draw(false);
    static const QIcon dark = draw(true);
    return isDarkPalette() ? dark : light;
}

QIcon applicationIcon(const QString& applicationPath) {
    struct Cached {
        qint64 applicationModified;
        QString file;
        qint64 fileModified;
        QIcon icon;
    };
    static QHash<QString, Cached> cache;
    // The cache and the theme are shared by all calls without a lock, so calls have to come from
    // one thread. The theme keeps the name it had at the first call.
    static IconTheme theme(themeName(), iconFolders());

    const QString described =
        isEntry(applicationPath) ? applicationPath : applicationPath + "/Contents/Info.plist";
    const qint64 applicationModified = modified(described);
    const auto found = cache.constFind(applicationPath);
    // A cached icon holds while the entry or Info.plist and the icon file keep their times. Where
    // no file was found, the first of these alone decides.
    if (found != cache.constEnd() && found->applicationModified == applicationModified &&
        (found->file.isEmpty() || found->fileModified == modified(found->file)))
        return found->icon;

    const QString icon = isEntry(applicationPath)
                             ? QString::fromStdString(
                                   linux_platform::desktopEntryIcon(applicationPath.toStdString()))
                             : QString();
    const auto file = iconFile(theme, applicationPath, icon, 64);
    QIcon result = file ? iconOfFile(*file) : QIcon();
    if (result.isNull())
        result = placeholderIcon();
    // The placeholder is cached as well, so an application without an icon is not searched for on
    // each call.
    cache.insert(applicationPath, {applicationModified, file.value_or(QString()),
                                   file ? modified(*file) : 0, result});
    return result;
}

QString applicationIconName(const QString& applicationPath) {
    if (!isEntry(applicationPath))
        return {};
    const QString icon =
        QString::fromStdString(linux_platform::desktopEntryIcon(applicationPath.toStdString()));
    // A name with a slash is a path, which a host could not look up in its theme.
    if (icon.isEmpty() || icon.contains('/'))
        return {};
    IconTheme theme(themeName(), iconFolders());
    return theme.find(icon.toStdString(), 64) ? icon : QString();
}

// The theme's name is read here, on the creating thread, for load to use later from the queue.
IconLoader::IconLoader(int size, QObject* parent)
    : QObject(parent), size_(size), themeName_(themeName()) {}

IconLoader::~IconLoader() = default;

std::optional<QIcon> IconLoader::icon(const QString& applicationPath, const QString& icon) {
    if (const auto found = icons_.constFind(applicationPath); found != icons_.constEnd())
        return *found;
    if (!requested_.contains(applicationPath)) {
        // A path is queued once, however often it is asked for before loaded arrives; the icon
        // name of that first request is the one used.
        requested_.insert(applicationPath);
        queue_.post([this, applicationPath, icon] { load(applicationPath, icon); });
    }
    return std::nullopt;
}

void IconLoader::load(const QString& applicationPath, const QString& icon) {
    if (!theme_)
        theme_.emplace(themeName_, iconFolders());
    const auto file = iconFile(*theme_, applicationPath, icon, size_);
    // A QImage can be made off the main thread, a QPixmap should not be; the conversion therefore
    // waits for the call below.
    QImage image = file ? readImage(*file, size_) : QImage();
    // The queued call runs on the loader's thread, so icons_ is read and written there alone and
    // needs no lock. A failed load stores the placeholder, which ends the waiting for that path.
    QMetaObject::invokeMethod(
        this,
        [this, applicationPath, image = std::move(image)] {
            icons_.insert(applicationPath,
                          image.isNull() ? placeholderIcon() : QIcon(QPixmap::fromImage(image)));
            emit loaded(applicationPath);
        },
        Qt::QueuedConnection);
}

QIcon programIcon() {
    static const QIcon icon(":/icons/com.meridel.Meridel.svg");
    return icon;
}

} // namespace meridel::ui
