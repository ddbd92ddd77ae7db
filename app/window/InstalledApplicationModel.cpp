/*
 * Keeps the applications in one sorted vector and presents them through a second vector of
 * positions in it, so that a search changes the positions and leaves the entries alone.
 * setApplications() rebuilds and sorts the entries, then applies the query still in force;
 * setQuery() recomputes the positions only. Both end in show(), which also rebuilds the map from
 * path to row, by which a loaded icon finds the row to repaint.
 */
#include "window/InstalledApplicationModel.h"

#include <algorithm>

#include "WindowTexts.h"
#include "timezones/LocalizedStandardOrder.h"
#include "widgets/ApplicationIcon.h"

namespace meridel::ui {

using linux_platform::InstalledApplication;

InstalledApplicationModel::InstalledApplicationModel(IconLoader* icons, QObject* parent)
    : QAbstractListModel(parent), icons_(icons) {
    if (icons_)
        connect(icons_, &IconLoader::loaded, this, [this](const QString& path) {
            // An application hidden by the query has no row, so its icon causes no change signal;
            // data() asks the loader for it once the row is shown.
            if (const auto shown = row(path)) {
                const QModelIndex changed = index(*shown);
                emit dataChanged(changed, changed, {Qt::DecorationRole});
            }
        });
}

int InstalledApplicationModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant InstalledApplicationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // A row is a position in shown_, which in turn holds positions in entries_: with shown_ = {1,
    // 3}, row 1 is entries_[3].
    const Entry& entry = entries_[shown_[static_cast<std::size_t>(index.row())]];
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::AccessibleTextRole:
        return entry.managed ? entry.name + texts::kAddedSuffix : entry.name;
    case Qt::ToolTipRole:
        return entry.path;
    case PathRole:
        return entry.path;
    case GenericNameRole:
        return entry.genericName;
    case SourceRole:
        return QString::fromUtf8(linux_platform::sourceLabel(entry.application.source));
    case ManagedRole:
        return entry.managed;
    case Qt::DecorationRole:
        if (!icons_)
            return {};
        // Without an icon yet the decoration stays empty; the loader's signal later makes the view
        // ask again.
        if (const auto icon = icons_->icon(entry.path, entry.icon))
            return *icon;
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags InstalledApplicationModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    const Entry& entry = entries_[shown_[static_cast<std::size_t>(index.row())]];
    // An application already managed is shown, but cannot be picked again.
    return entry.managed ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void InstalledApplicationModel::setApplications(std::vector<InstalledApplication> applications,
                                                const QStringList& managedPaths,
                                                const QStringList& managedIdentifiers) {
    beginResetModel();
    entries_.clear();
    entries_.reserve(applications.size());
    for (auto& application : applications) {
        Entry entry;
        entry.path = QString::fromStdString(application.path.string());
        entry.name = QString::fromStdString(application.name);
        entry.genericName = QString::fromStdString(application.genericName);
        entry.icon = QString::fromStdString(application.icon);
        std::string searched = application.name + "\n" + application.genericName;
        for (const auto& keyword : application.keywords)
            searched += "\n" + keyword;
        searched += "\n" + application.identifier;
        entry.folded = folding_.fold(searched);
        // A match on either the path or the identifier is enough. The identifier has to be read
        // before the application is moved into the entry below.
        entry.managed = managedPaths.contains(entry.path) ||
                        managedIdentifiers.contains(QString::fromStdString(application.identifier));
        entry.application = std::move(application);
        entries_.push_back(std::move(entry));
    }
    const LocalizedStandardOrder order;
    // Sorting comes before matching(), because shown_ stores positions that a later sort would
    // turn into other applications. Equal names keep the order they came in.
    std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        return order.collate(a.application.name, b.application.name) < 0;
    });
    show(matching(query_));
    endResetModel();
}

void InstalledApplicationModel::setQuery(const QString& query) {
    if (query == query_)
        return;
    query_ = query;
    auto shown = matching(query_);
    // When the same rows remain, the reset is skipped, since it would drop the view's selection
    // and current row.
    if (shown == shown_)
        return;
    beginResetModel();
    show(std::move(shown));
    endResetModel();
}

std::vector<std::size_t> InstalledApplicationModel::matching(const QString& query) const {
    // A query of spaces alone trims to nothing and so shows every entry.
    const icu::UnicodeString folded = folding_.fold(query.trimmed().toStdString());
    std::vector<std::size_t> shown;
    shown.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (folded.isEmpty() || entries_[i].folded.indexOf(folded) >= 0)
            shown.push_back(i);
    return shown;
}

// Must run between beginResetModel() and endResetModel(), as both callers do. Should two shown
// entries share a path, rows_ keeps the later row.
void InstalledApplicationModel::show(std::vector<std::size_t> shown) {
    shown_ = std::move(shown);
    rows_.clear();
    for (std::size_t i = 0; i < shown_.size(); ++i)
        rows_.insert(entries_[shown_[i]].path, static_cast<int>(i));
}

std::optional<int> InstalledApplicationModel::row(const QString& path) const {
    const auto found = rows_.constFind(path);
    return found == rows_.constEnd() ? std::nullopt : std::optional<int>(*found);
}

} // namespace meridel::ui
