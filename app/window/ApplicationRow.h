#pragma once

// The application list of the sidebar: a list model over the managed applications, and the row
// that draws one application (icon, name, zone, status symbol in the status colour, the status
// title as tooltip). A reload tells the view only what changed: the rows whose text or state
// changed, and a reset only when applications came, went or moved.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>

#include <string>
#include <vector>

#include "records/ManagedApplication.h"
#include "storage/Uuid.h"

namespace meridel::ui {

class ModelAdapter;

class ApplicationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        ZoneRole,
        BundlePathRole,
        StatusTitleRole,
        StatusSymbolRole,
        StatusColorRole,
    };

    explicit ApplicationListModel(ModelAdapter& adapter, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Brings the rows up to the model.
    void reload();
    // The row of an application; none when it is not in the list.
    std::optional<int> row(const Uuid& id) const;
    Uuid identifier(int row) const;

private:
    // What a row shows, to tell a changed row from an unchanged one.
    struct Shown {
        std::string name;
        std::string zone;
        std::string path;
        std::string status;
        std::string symbol;
        bool operator==(const Shown&) const = default;
    };
    const ManagedApplication* application(int row) const;
    std::vector<Shown> shownNow() const;

    ModelAdapter& adapter_;
    std::vector<Uuid> ids_;
    std::vector<Shown> shown_;
};

class ApplicationRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace meridel::ui
