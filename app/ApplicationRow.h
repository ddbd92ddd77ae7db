#pragma once

// The application list of the sidebar: a list model that reads the managed applications from
// the model on every redraw, and the row that draws one application (icon, name, zone, status
// symbol in the status colour, the status title as tooltip).

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>

#include "Uuid.h"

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

    // Rebuilds the rows from the model.
    void reload();
    // The row of an application; none when it is not in the list.
    std::optional<int> row(const Uuid& id) const;
    Uuid identifier(int row) const;

private:
    ModelAdapter& adapter_;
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
