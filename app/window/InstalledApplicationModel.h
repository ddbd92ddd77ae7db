#pragma once

// The picker's list: the installed applications sorted by name, narrowed by a search text, with
// the ones already managed marked. Icons come from an IconLoader as they load.

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <optional>
#include <unicode/unistr.h>
#include <vector>

#include "entries/InstalledApplications.h"
#include "timezones/TimeZoneSearch.h"

namespace meridel::ui {

class IconLoader;

class InstalledApplicationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        GenericNameRole,
        SourceRole, // the source's label
        ManagedRole,
    };

    explicit InstalledApplicationModel(IconLoader* icons, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the list; `managedPaths` and `managedIdentifiers` mark the applications already
    // managed.
    void setApplications(std::vector<linux_platform::InstalledApplication> applications,
                         const QStringList& managedPaths, const QStringList& managedIdentifiers);
    // Shows only the applications whose name, generic name, keywords or identifier contain
    // `query`, folded as the zone search folds.
    void setQuery(const QString& query);
    QString query() const { return query_; }

    // The row of the application at `path` while shown.
    std::optional<int> row(const QString& path) const;
    // All applications, shown or not.
    std::size_t applicationCount() const { return entries_.size(); }

private:
    struct Entry {
        linux_platform::InstalledApplication application;
        QString path;
        QString name;
        QString genericName;
        QString icon;
        icu::UnicodeString folded;
        bool managed = false;
    };

    std::vector<std::size_t> matching(const QString& query) const;
    void show(std::vector<std::size_t> shown);

    IconLoader* icons_;
    TimeZoneSearch folding_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> shown_;
    QHash<QString, int> rows_; // shown row by path
    QString query_;
};

} // namespace meridel::ui
