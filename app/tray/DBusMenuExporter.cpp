/*
 * Publishes a live QMenu tree on D-Bus through the com.canonical.dbusmenu interface, so that a
 * tray host can draw it. The adaptor turns bus calls into calls on the exporter, which reads the
 * menu's current actions on demand and keeps no copy of their properties. Actions get their
 * numeric ids while a layout is built, and later property requests and events refer to those ids.
 * Changes in a watched menu are gathered into one new revision per turn of the event loop, and the
 * host is then told to fetch the layout again.
 */
#include "tray/DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSet>
#include <QTimer>

namespace meridel::ui {

// A D-Bus signature cannot refer to itself, so each child travels inside a variant, and streaming
// that variant comes back to this operator for the next level.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // The item passed in may hold children from earlier use; without this they would stay in front
    // of those read now.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayoutItem node;
        // A structure inside a variant arrives as a QDBusArgument still to be read, so each child
        // is unpacked by calling this operator again.
        qvariant_cast<QDBusArgument>(child.variant()) >> node;
        item.children.append(node);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The order of the fields is the wire format: the matching reading operator must take them in the
// same order, and this holds for each pair below as well.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument << keys.id << keys.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument >> keys.id >> keys.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

// The static initialiser makes repeated calls harmless: the registration runs on the first call
// only. It has to precede any bus call that carries these types, which is why the exporter's
// constructor begins with it.
void registerDBusMenuTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    (void)registered;
}

namespace {

// A mnemonic in Qt's form ("&Quit", "&&") in the protocol's form ("_Quit", "&"), with the
// label's own underscores doubled.
QString protocolLabel(const QString& text) {
    QString label;
    // "R&D_1 && more" becomes "R_D__1 & more": the lone ampersand turns into the mnemonic mark,
    // the underscore is doubled, and the pair collapses into one ampersand with its second half
    // skipped. An ampersand at the very end has nothing to mark and is kept as it is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '_') {
            label += "__";
        } else if (c == '&' && i + 1 < text.size()) {
            label += text[i + 1] == '&' ? QChar('&') : QChar('_');
            if (text[i + 1] == '&')
                ++i;
        } else {
            label += c;
        }
    }
    return label;
}

// Renders the icon at 16 by 16 and encodes it in memory, anew on each call.
QByteArray pngOf(const QIcon& icon) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    icon.pixmap(16, 16).save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The com.canonical.dbusmenu interface, forwarding to the exporter. A call it cannot answer gets
// a D-Bus error rather than no reply (the caller would wait out its time-out); the group calls
// take at most `kMostIdsInAGroup` distinct ids, far more than any menu has, and report the rest
// as errors.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    DBusMenuAdaptor(DBusMenuExporter* exporter, QObject* object)
        : QDBusAbstractAdaptor(object), exporter_(exporter) {
        // Signal is connected to signal: what the exporter emits is emitted again by the adaptor,
        // whose signals QtDBus puts on the bus.
        connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }

    uint version() const { return 3; }
    QString textDirection() const {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr";
    }
    QString status() const { return "normal"; }
    QStringList iconThemePath() const { return {}; }

public slots:
    // The reply carries the returned revision first and then `layout`. Building the layout does
    // not itself raise the revision, so the number belongs to the tree sent with it.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   meridel::ui::DBusMenuLayoutItem& layout) {
        layout = exporter_->layout(parentId, recursionDepth, propertyNames);
        return exporter_->revision();
    }
    QList<meridel::ui::DBusMenuItem> GetGroupProperties(const QList<int>& ids,
                                                        const QStringList& names) {
        // This reply has no field for unknown ids, so those past the limit are simply absent from
        // the answer, as are ids without a living action.
        QList<int> beyond;
        return exporter_->groupProperties(distinct(ids, &beyond), names);
    }
    QDBusVariant GetProperty(int id, const QString& name, const QDBusMessage& message) {
        const QVariant value = exporter_->property(id, name);
        if (value.isValid())
            return QDBusVariant(value);
        // The error goes in place of the reply.
        message.setDelayedReply(true);
        // hasItem separates the two causes: asking a separator for its label names the missing
        // property, while an id that was never given out, or whose action is gone, names the
        // missing item.
        exporter_->bus().send(message.createErrorReply(
            QDBusError::InvalidArgs,
            exporter_->hasItem(id)
                ? QString("Menu item %1 has no property \"%2\"").arg(id).arg(name)
                : QString("No menu item %1").arg(id)));
        // With the reply marked as delayed, QtDBus does not send this value; it only satisfies the
        // signature.
        return {};
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        exporter_->handleEvent(id, eventId);
    }
    QList<int> EventGroup(const QList<meridel::ui::DBusMenuEvent>& events) {
        QList<int> unknown;
        int taken = 0;
        // The limit counts events, not distinct ids, since one item may rightly have several
        // events in a group. Past it the condition stops before handleEvent, so those events are
        // reported without being carried out.
        for (const DBusMenuEvent& event : events)
            if (taken++ >= kMostIdsInAGroup || !exporter_->handleEvent(event.id, event.eventId))
                unknown.append(event.id);
        return unknown;
    }
    bool AboutToShow(int id) { return exporter_->aboutToShow(id); }
    // Ids past the limit are placed in `unknown` by distinct, ahead of those without an item.
    // aboutToShow answers from a flag shared by the whole exporter, so once one menu has changed,
    // the known ids after it are listed in `updates` too.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& unknown) {
        QList<int> updates;
        unknown.clear();
        for (int id : distinct(ids, &unknown)) {
            if (!exporter_->hasItem(id))
                unknown.append(id);
            else if (exporter_->aboutToShow(id))
                updates.append(id);
        }
        return updates;
    }

signals:
    void ItemsPropertiesUpdated(const QList<meridel::ui::DBusMenuItem>& updated,
                                const QList<meridel::ui::DBusMenuItemKeys>& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    static constexpr int kMostIdsInAGroup = 1024;

    // The first `kMostIdsInAGroup` distinct ids of a group, in their order; those beyond go to
    // `beyond`.
    static QList<int> distinct(const QList<int>& ids, QList<int>* beyond) {
        QList<int> taken;
        QSet<int> seen;
        for (int id : ids) {
            if (seen.contains(id))
                continue;
            // Only accepted ids enter `seen`, which therefore never outgrows the limit; an id past
            // it is added to `beyond` each time it occurs.
            if (taken.size() < kMostIdsInAGroup) {
                seen.insert(id);
                taken.append(id);
            } else {
                beyond->append(id);
            }
        }
        return taken;
    }

    // Not owned: the exporter is this adaptor's parent and deletes it.
    DBusMenuExporter* exporter_;
};

// The order matters: the types must be known and the adaptor must be a child before registerObject
// exports the adaptors. Only the top menu is watched from the start; submenus join when node first
// descends into them.
DBusMenuExporter::DBusMenuExporter(QMenu* menu, const QString& path, QDBusConnection bus,
                                   QObject* parent)
    : QObject(parent), menu_(menu), bus_(std::move(bus)), path_(path) {
    registerDBusMenuTypes();
    new DBusMenuAdaptor(this, this);
    bus_.registerObject(path_, this, QDBusConnection::ExportAdaptors);
    watch(menu);
}

DBusMenuExporter::~DBusMenuExporter() {
    bus_.unregisterObject(path_);
}

// node calls this each time it lists a menu, so a mark on the menu itself keeps the filter from
// being installed again.
void DBusMenuExporter::watch(QMenu* menu) {
    if (menu && !menu->property("meridelExported").toBool()) {
        menu->setProperty("meridelExported", true);
        menu->installEventFilter(this);
    }
}

// Only observes: the event is passed on to the base class, so the menu handles it as usual.
// ActionChanged covers a new text, icon, check mark or enabled state.
bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        scheduleUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Folds a burst of changes into one announcement: removing five actions and adding five others
// raises ten events, but the revision goes up by one. The zero timer fires once control is back in
// the event loop, when the code changing the menu has finished.
void DBusMenuExporter::scheduleUpdate() {
    if (updatePending_)
        return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        updatePending_ = false;
        // Actions that are gone take their ids with them.
        actions_.removeIf([](const auto& entry) { return entry.value().isNull(); });
        // Must follow the sweep of `actions_`, because an id counts as dead here when it is no
        // longer found there.
        ids_.removeIf([this](const auto& entry) { return !actions_.contains(entry.value()); });
        ++revision_;
        // Parent 0 is the top menu, so the host is told that the whole tree may have changed.
        emit layoutUpdated(revision_, 0);
    });
}

// Finds an action's id by its address, or gives it the next number. A new action can be created at
// the address of a deleted one, so a found id counts only while its guarded pointer is alive. If
// the action with id 5 is deleted and another takes its address, that one gets a fresh id and 5
// stays dead.
int DBusMenuExporter::idFor(QAction* action) {
    if (const auto found = ids_.find(action); found != ids_.end() && actions_.value(*found))
        return *found;
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    return id;
}

// Id 0 stands for the top menu; the result is null for an unknown id, a deleted action or an item
// without a submenu.
QMenu* DBusMenuExporter::menuOf(int id) const {
    if (id == 0)
        return menu_;
    const QAction* action = actions_.value(id);
    return action ? action->menu() : nullptr;
}

// Describes the action as it is now. The protocol takes items as enabled and visible unless told
// otherwise, so those two are written only when false.
QVariantMap DBusMenuExporter::propertiesOf(QAction* action) const {
    QVariantMap properties;
    if (action->isSeparator()) {
        properties["type"] = "separator";
    } else {
        properties["label"] = protocolLabel(action->text());
        if (!action->icon().isNull()) {
            const QString named = action->property(kIconNameProperty).toString();
            // The icon's own theme name wins; the name stored as a property on the action serves
            // icons that have none.
            const QString name = !action->icon().name().isEmpty() ? action->icon().name() : named;
            // A named icon is drawn by the host from its theme, at the host's scale; the image
            // is for hosts without that theme.
            if (!name.isEmpty())
                properties["icon-name"] = name;
            properties["icon-data"] = pngOf(action->icon());
        }
        if (action->isCheckable()) {
            // Actions of an exclusive group rule each other out, which hosts show as radio
            // buttons; other checkable actions get a check mark.
            const bool exclusive = action->actionGroup() && action->actionGroup()->isExclusive();
            properties["toggle-type"] = exclusive ? "radio" : "checkmark";
            properties["toggle-state"] = action->isChecked() ? 1 : 0;
        }
        if (action->menu())
            properties["children-display"] = "submenu";
    }
    if (!action->isEnabled())
        properties["enabled"] = false;
    if (!action->isVisible())
        properties["visible"] = false;
    return properties;
}

namespace {

// Keeps only the requested properties; an empty list of names means all of them. erase returns the
// following entry, so the loop header does not advance by itself.
QVariantMap only(QVariantMap properties, const QStringList& names) {
    if (names.isEmpty())
        return properties;
    for (auto it = properties.begin(); it != properties.end();)
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
}

} // namespace

// Builds the item and, as far as `depth` allows, its children. Depth 0 gives the item alone; 1
// adds its children, each built with 0 and so without their own; a negative depth is passed on as
// -1 and descends to the end.
DBusMenuLayoutItem DBusMenuExporter::node(int id, QMenu* menu, int depth,
                                          const QStringList& names) {
    DBusMenuLayoutItem item;
    item.id = id;
    if (id == 0)
        item.properties["children-display"] = "submenu";
    else if (QAction* action = actions_.value(id))
        item.properties = only(propertiesOf(action), names);
    if (!menu || depth == 0)
        return item;
    // From its first listing on, a submenu's changes are announced like those of the top menu.
    watch(menu);
    for (QAction* action : menu->actions()) {
        // The one place where ids are given out, so a host knows an item only after a layout has
        // listed it. Hidden actions are listed too, marked as not visible.
        const int childId = idFor(action);
        DBusMenuLayoutItem child = node(childId, action->menu(), depth < 0 ? -1 : depth - 1, names);
        item.children.append(child);
    }
    return item;
}

// A parent that is unknown or gone yields an item with the requested id and nothing in it.
DBusMenuLayoutItem DBusMenuExporter::layout(int parentId, int depth, const QStringList& names) {
    if (parentId != 0 && !actions_.value(parentId))
        return DBusMenuLayoutItem{parentId, {}, {}};
    return node(parentId, menuOf(parentId), depth, names);
}

// Ids without a living action are skipped, so the result can be shorter than `ids`.
DBusMenuItemList DBusMenuExporter::groupProperties(const QList<int>& ids,
                                                   const QStringList& names) {
    DBusMenuItemList items;
    for (int id : ids) {
        if (id == 0)
            items.append({0, only({{"children-display", "submenu"}}, names)});
        else if (QAction* action = actions_.value(id))
            items.append({id, only(propertiesOf(action), names)});
    }
    return items;
}

bool DBusMenuExporter::hasItem(int id) const {
    return id == 0 || actions_.value(id);
}

// An invalid result means that the item or the property is missing; GetProperty turns it into an
// error reply.
QVariant DBusMenuExporter::property(int id, const QString& name) {
    const DBusMenuItemList items = groupProperties({id}, {name});
    return items.isEmpty() ? QVariant() : items.first().properties.value(name);
}

// Returns false only when the id has no living item; an event of another kind on a known item is
// accepted and does nothing.
bool DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    if (id != 0 && !actions_.value(id))
        return false;
    if (eventId == "clicked") {
        // The click runs on a later turn, so an action that opens a dialog does not hold up the
        // reply to the host. By then the action may have been deleted or disabled, hence the
        // second look. A click on id 0 finds no action and does nothing.
        QTimer::singleShot(0, this, [action = actions_.value(id)] {
            if (action && action->isEnabled())
                action->trigger();
        });
    } else if (eventId == "opened") {
        if (QMenu* menu = menuOf(id))
            prepare(menu);
    } else if (eventId == "closed") {
        // The host draws the menu and the QMenu itself is not shown, so its signals are emitted by
        // hand for the code connected to them.
        if (QMenu* menu = menuOf(id))
            emit menu->aboutToHide();
    }
    return true;
}

// prepare has to run before the flag is read: changes made by slots of aboutToShow reach
// eventFilter and set it. True tells the host to fetch the layout again.
bool DBusMenuExporter::aboutToShow(int id) {
    if (QMenu* menu = menuOf(id))
        prepare(menu);
    // Whatever the menu changed in response is announced by the next layout update.
    return updatePending_;
}

void DBusMenuExporter::prepare(QMenu* menu) {
    // A host may ask for the same menu many times over in one go (a group of ids, an event and
    // a call): it is brought up to date once per turn of the loop.
    if (prepared_.contains(menu))
        return;
    // The first menu of a turn arms the timer that empties the set; later ones in the same turn
    // share it.
    if (prepared_.isEmpty())
        QTimer::singleShot(0, this, [this] { prepared_.clear(); });
    // Entered before the signal goes out, so a slot that leads back here for the same menu does
    // not set it off again.
    prepared_.insert(menu);
    emit menu->aboutToShow();
}

} // namespace meridel::ui

#include "DBusMenuExporter.moc"
