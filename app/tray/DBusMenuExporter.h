#pragma once

// A QMenu published on D-Bus as a com.canonical.dbusmenu object, the menu a StatusNotifierItem
// names: the desktop's tray draws it and sends the user's clicks back. Items keep their ids
// while their actions live; any change to the menu is announced once per turn of the event
// loop, so a menu rebuilt from scratch costs the host one fetch.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

class QAction;
class QMenu;

namespace meridel::ui {

// One node of the layout: (id, properties, children), the children as variants of nodes.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// An item's properties, as GetGroupProperties answers.
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// Property names taken away from an item, as ItemsPropertiesUpdated carries them.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// One event of EventGroup: (id, event, data, timestamp).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

class DBusMenuExporter : public QObject {
    Q_OBJECT
public:
    // Publishes `menu` at `path` on `bus`; the menu stays the caller's.
    DBusMenuExporter(QMenu* menu, const QString& path, QDBusConnection bus,
                     QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // An action's property naming its icon in the icon theme, where its QIcon does not (an
    // icon read from a file): exported as the item's "icon-name".
    static constexpr const char* kIconNameProperty = "meridelIconName";

    // The id of the item showing `action`, 0 for none.
    int idOf(QAction* action) const { return ids_.value(action, 0); }
    uint revision() const { return revision_; }
    QDBusConnection& bus() { return bus_; }

    // The protocol's calls, as the adaptor forwards them.
    DBusMenuLayoutItem layout(int parentId, int depth, const QStringList& names);
    DBusMenuItemList groupProperties(const QList<int>& ids, const QStringList& names);
    // Whether an item with that id exists (0 is the menu itself).
    bool hasItem(int id) const;
    // The property's value; an invalid one when the item or the property is not there.
    QVariant property(int id, const QString& name);
    // Whether an item with that id exists; the event is acted on a turn of the loop later, so
    // the host's call returns first.
    bool handleEvent(int id, const QString& eventId);
    bool aboutToShow(int id);

signals:
    void layoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* menuOf(int id) const;
    void watch(QMenu* menu);
    int idFor(QAction* action);
    QVariantMap propertiesOf(QAction* action) const;
    DBusMenuLayoutItem node(int id, QMenu* menu, int depth, const QStringList& names);
    void scheduleUpdate();
    // Emits the menu's aboutToShow, at most once per turn of the event loop.
    void prepare(QMenu* menu);

    QPointer<QMenu> menu_;
    QDBusConnection bus_;
    QString path_;
    QHash<QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    int nextId_ = 1;
    uint revision_ = 1;
    bool updatePending_ = false;
    QSet<QMenu*> prepared_;
};

void registerDBusMenuTypes();

} // namespace meridel::ui

Q_DECLARE_METATYPE(meridel::ui::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(meridel::ui::DBusMenuItem)
Q_DECLARE_METATYPE(meridel::ui::DBusMenuItemKeys)
Q_DECLARE_METATYPE(meridel::ui::DBusMenuEvent)
