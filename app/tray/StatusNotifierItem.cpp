/*
 * Puts a tray icon and its menu on D-Bus and keeps track of whether a host draws it. The
 * constructor exports the objects, claims a bus name and reports it to the watcher; the reply to
 * that call leads to a question about hosts. The answers and the watcher's signals set registered_
 * and hostRegistered_, and setShown turns the two into one shownChanged signal. A watcher that
 * returns starts the same path again, and one that leaves hides the item at once.
 */
#include "tray/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusAbstractAdaptor>
#include <QDBusAbstractInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>
#include <atomic>

#include "tray/DBusMenuExporter.h"

namespace meridel::ui {

// The order of the fields is the wire format, (iiay): two 32-bit integers and a byte array. The
// reading operator below has to take them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

// Written as (sa(iiay)ss); the pictures in the middle go through the pixmap operator above.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes() {
    // QtDBus can marshal a custom type only once it is registered, so this runs before the item is
    // exported. The static makes later items skip the work.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

// The icon at the sizes panels draw, as the protocol carries pictures.
StatusNotifierPixmaps pixmapsOf(const QIcon& icon) {
    StatusNotifierPixmaps pixmaps;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image =
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon that has no picture for a size gives a null image, so an empty icon ends as an
        // empty list.
        if (image.isNull())
            continue;
        // ARGB32 takes four bytes a pixel, so rows have no padding and the buffer is exactly
        // filled by the loops: 16 by 16 pixels make 1024 bytes. That is why it can start
        // uninitialized.
        QByteArray pixels(static_cast<qsizetype>(image.sizeInBytes()), Qt::Uninitialized);
        auto* out = reinterpret_cast<quint32*>(pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            // Each pixel is a 32-bit number in the machine's byte order, and the protocol wants
            // alpha, red, green, blue. Opaque red, 0xffff0000, lies in memory as 00 00 ff ff on a
            // little-endian machine and is sent as ff ff 00 00.
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        // The image's own width and height are sent, as QIcon may return a picture of another size
        // than the one asked for.
        pixmaps.append({image.width(), image.height(), pixels});
    }
    return pixmaps;
}

// Asks the watcher whether a host draws items.
QDBusMessage hostQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(StatusNotifierItem::kWatcherService,
                                                      StatusNotifierItem::kWatcherPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    // Get takes an interface name and a property name; the watcher's interface is named like its
    // service, so one constant serves for both.
    get << StatusNotifierItem::kWatcherService << QString("IsStatusNotifierHostRegistered");
    return get;
}

// The watcher's signals about hosts coming and going.
class WatcherInterface : public QDBusAbstractInterface {
    Q_OBJECT
public:
    WatcherInterface(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(
              StatusNotifierItem::kWatcherService, StatusNotifierItem::kWatcherPath,
              StatusNotifierItem::kWatcherService.toUtf8().constData(), bus, parent) {}
signals:
    // Connecting to one of these makes QDBusAbstractInterface subscribe to the bus signal of the
    // same name, so the spelling has to match the watcher's.
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

} // namespace

// The org.kde.StatusNotifierItem interface of the item.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(meridel::ui::StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(meridel::ui::StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(meridel::ui::StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(meridel::ui::StatusNotifierToolTip ToolTip READ toolTip)
public:
    // As a child of the item, the adaptor is found when the item is exported and is deleted along
    // with it.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item), item_(item) {}

    QString category() const { return "ApplicationStatus"; }
    QString id() const { return "com.meridel.Meridel"; }
    QString title() const { return item_->title(); }
    QString status() const { return "Active"; }
    int windowId() const { return 0; }
    // The icon names are left empty, so hosts take the picture from IconPixmap.
    QString empty() const { return {}; }
    // This has to be the path the exporter is given in the constructor, or hosts would look for
    // the menu where there is none.
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::kMenuPath); }
    // Hosts open the menu on a left click, as on a right one.
    bool itemIsMenu() const { return true; }
    StatusNotifierPixmaps iconPixmap() const { return item_->pixmaps(); }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const { return {{}, {}, item_->title(), {}}; }

public slots:
    void Activate(int, int) { emit item_->activated(); }
    void SecondaryActivate(int, int) { emit item_->activated(); }
    // Hosts that draw no menu of their own ask the item to show it.
    void ContextMenu(int x, int y) { item_->menu()->popup(QPoint(x, y)); }
    void Scroll(int, const QString&) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
};

// The pictures are drawn once, from the icon as it is now; hosts are later served from pixmaps_.
StatusNotifierItem::StatusNotifierItem(const QString& title, const QIcon& icon, QMenu* menu,
                                       QDBusConnection bus, QObject* parent)
    : QObject(parent), title_(title), pixmaps_(pixmapsOf(icon)), menu_(menu), bus_(std::move(bus)) {
    registerTypes();
    static std::atomic<int> count{0};
    // The process id and a counter keep names apart between processes and between items of one
    // process: the first item of process 4242 becomes org.kde.StatusNotifierItem-4242-1.
    serviceName_ = QString("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++count);
    new StatusNotifierItemAdaptor(this);
    exporter_ = new DBusMenuExporter(menu, kMenuPath, bus_, this);
    // The item and its menu are exported before the name is claimed and the watcher told, so a
    // host that reacts at once finds them in place.
    bus_.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors);
    bus_.registerService(serviceName_);

    watcher_ = new QDBusServiceWatcher(kWatcherService, bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    // A restarted watcher knows nothing of earlier items, so each new owner of its name is told
    // again.
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    // hostRegistered_ may keep its old value here: with registered_ false it counts for nothing,
    // and the next successful registration asks for it afresh.
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        registered_ = false;
        setShown(false);
    });
    auto* hosts = new WatcherInterface(bus_, this);
    connect(hosts, &WatcherInterface::StatusNotifierHostRegistered, this, [this] {
        hostRegistered_ = true;
        setShown(registered_);
    });
    // One host leaving does not mean that none is left, so the watcher is asked instead of the
    // flag being cleared.
    connect(hosts, &WatcherInterface::StatusNotifierHostUnregistered, this,
            &StatusNotifierItem::askForHost);
    // If no watcher is running, this call fails and the item stays hidden until serviceRegistered
    // tries again.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(kItemPath);
}

// A missing watcher, a timeout after 1000 ms or an empty reply all count as no host. Get wraps its
// result in a variant, hence the unpacking in two steps.
bool StatusNotifierItem::hostIsPresent(const QDBusConnection& bus) {
    const QDBusMessage reply = bus.call(hostQuestion(), QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, kWatcherService, "RegisterStatusNotifierItem");
    call << serviceName_;
    // The pending call is a child of the item, so an item destroyed before the reply gets no
    // callback.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                registered_ = !finished->isError();
                // Success means that the watcher took the item, not that anything draws it; that
                // takes the second question.
                if (registered_)
                    askForHost();
                else
                    setShown(false);
            });
}

void StatusNotifierItem::askForHost() {
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                hostRegistered_ = !reply.isError() && reply.value().variant().toBool();
                // registered_ is read when the answer arrives, so a watcher lost in the meantime
                // keeps the item hidden.
                setShown(registered_ && hostRegistered_);
            });
}

void StatusNotifierItem::setShown(bool shown) {
    if (shown_ == shown)
        return;
    // Stored before the signal, so a slot that calls isShown() gets the new value. Repeated
    // answers with the same result emit nothing.
    shown_ = shown;
    emit shownChanged(shown);
}

} // namespace meridel::ui

#include "StatusNotifierItem.moc"
