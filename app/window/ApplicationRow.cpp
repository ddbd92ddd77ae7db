/*
 * Backs the sidebar's list and draws its rows. The list model keeps two copies taken from the
 * managed applications, their ids and the texts last shown, which share one order and one length.
 * data() uses the id copy only to find the application and then reads its current values from the
 * model, while reload() compares the copies with the model and tells the view what to fetch again.
 * Row numbers therefore keep their meaning from one reload to the next. The row painter reads what
 * it draws through the roles of the index and never touches the model itself.
 */
#include "window/ApplicationRow.h"

#include <QApplication>
#include <QPainter>

#include "ModelAdapter.h"
#include "WindowTexts.h"
#include "widgets/ApplicationIcon.h"
#include "widgets/Symbols.h"

namespace meridel::ui {

ApplicationListModel::ApplicationListModel(ModelAdapter& adapter, QObject* parent)
    : QAbstractListModel(parent), adapter_(adapter) {
    for (const auto& application : adapter_.model().applications())
        ids_.push_back(application.id);
    shown_ = shownNow();
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be one of the rows, has no children.
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

// Finds the application by the row's id and not by its position, so a row never shows a
// neighbour's data when the model's order has moved on since the last reload. Gives nullptr for a
// row out of range and for an application that is gone; data() turns both into an empty value.
const ManagedApplication* ApplicationListModel::application(int row) const {
    if (row < 0 || row >= static_cast<int>(ids_.size()))
        return nullptr;
    for (const auto& application : adapter_.model().applications())
        if (application.id == ids_[static_cast<std::size_t>(row)])
            return &application;
    return nullptr;
}

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
    const ManagedApplication* found = index.isValid() ? application(index.row()) : nullptr;
    if (!found)
        return {};
    const ManagedApplication& application = *found;
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(application.displayName);
    case Qt::AccessibleTextRole:
        // What a screen reader says of the row: the application and its run state.
        return texts::accessibleRow(
            QString::fromStdString(application.displayName),
            QString::fromStdString(adapter_.model().status(application.id).title()));
    case Qt::AccessibleDescriptionRole:
        return QString::fromStdString(application.timeZoneIdentifier);
    case IdentifierRole:
        return QString::fromStdString(application.id.toString());
    case ZoneRole:
        return QString::fromStdString(application.timeZoneIdentifier);
    case BundlePathRole:
        return QString::fromStdString(application.bundlePath);
    case Qt::ToolTipRole:
    case StatusTitleRole:
        return QString::fromStdString(adapter_.model().status(application.id).title());
    case StatusSymbolRole:
        return QString::fromStdString(adapter_.model().status(application.id).symbolName());
    case StatusColorRole:
        return statusColor(adapter_.model().status(application.id));
    case Qt::DecorationRole:
        return applicationIcon(QString::fromStdString(application.bundlePath));
    default:
        return {};
    }
}

std::vector<ApplicationListModel::Shown> ApplicationListModel::shownNow() const {
    std::vector<Shown> shown;
    const MeridelModel& model = adapter_.model();
    for (const auto& application : model.applications()) {
        const auto status = model.status(application.id);
        shown.push_back({application.displayName, application.timeZoneIdentifier,
                         application.bundlePath, status.title(), status.symbolName()});
    }
    return shown;
}

// Both new copies are built before anything is compared or signalled. The ids are compared with
// their order, so A, B turning into B, A counts as a change and resets the list.
void ApplicationListModel::reload() {
    std::vector<Uuid> ids;
    for (const auto& application : adapter_.model().applications())
        ids.push_back(application.id);
    auto shown = shownNow();
    if (ids != ids_) {
        // The copies may change only between the begin and end calls. A reset makes the view drop
        // its selection and current row, and ContentView::refresh puts them back afterwards.
        beginResetModel();
        ids_ = std::move(ids);
        shown_ = std::move(shown);
        endResetModel();
        return;
    }
    for (std::size_t row = 0; row < shown.size(); ++row) {
        // The ids are equal here, so both lists have the same length and the same application at
        // each row, which keeps shown_[row] in range.
        if (shown[row] == shown_[row])
            continue;
        shown_[row] = shown[row];
        const QModelIndex changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed);
    }
}

std::optional<int> ApplicationListModel::row(const Uuid& id) const {
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id)
            return static_cast<int>(i);
    return std::nullopt;
}

Uuid ApplicationListModel::identifier(int row) const {
    // at() throws for a row outside the list; a negative row becomes a huge index in the cast and
    // throws too.
    return ids_.at(static_cast<std::size_t>(row));
}

void ApplicationRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With text and icon emptied, the style draws only the row's background and selection; left
    // in, they would appear beneath the ones drawn below.
    base.text.clear();
    base.icon = QIcon();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QRect area = option.rect.adjusted(8, 4, -10, -4);
    // The painter is shared with the other rows, so the fonts, pens and hints set here must be
    // undone before returning.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect iconBox(area.left(), area.center().y() - 17, 34, 34);
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconBox);

    const QRect symbolBox(area.right() - 18, area.center().y() - 9, 18, 18);
    // The grey of "not running" would vanish on the selection's colour.
    QColor symbolColor = index.data(ApplicationListModel::StatusColorRole).value<QColor>();
    if (selected && symbolColor == secondaryColor())
        symbolColor = palette.color(QPalette::HighlightedText);
    symbolIcon(index.data(ApplicationListModel::StatusSymbolRole).toString(), symbolColor, 18)
        .paint(painter, symbolBox);

    // The text gets what lies between icon and symbol, with gaps of 10 and 8. In a row 292 wide
    // starting at 0, the icon ends at 41, the text starts at 51, the symbol at 263, and 204 remain
    // for the text.
    const int textLeft = iconBox.right() + 10;
    const QRect textBox(textLeft, area.top(), symbolBox.left() - 8 - textLeft, area.height());
    QFont nameFont = option.font;
    nameFont.setWeight(QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    QFont zoneFont = option.font;
    zoneFont.setPointSizeF(zoneFont.pointSizeF() * 0.85);
    const QFontMetrics zoneMetrics(zoneFont);
    // Name and zone are centred as one block: with line heights of 17 and 14 the block is 34 high
    // and starts 17 above the middle.
    const int block = nameMetrics.height() + 3 + zoneMetrics.height();
    const int top = textBox.center().y() - block / 2;
    painter->setFont(nameFont);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(
        QRect(textBox.left(), top, textBox.width(), nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
        nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, textBox.width()));
    painter->setFont(zoneFont);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : secondaryColor());
    painter->drawText(QRect(textBox.left(), top + nameMetrics.height() + 3, textBox.width(),
                            zoneMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      zoneMetrics.elidedText(index.data(ApplicationListModel::ZoneRole).toString(),
                                             Qt::ElideRight, textBox.width()));
    // The current row of the focused list has a plain ring: the accent's on a plain row, the
    // selection's text colour on the selection's.
    if (option.state & QStyle::State_HasFocus) {
        // The pen is 2 wide on a path inset by 3, so the ring covers 2 to 4 from the row's edge
        // and is not cut off there.
        painter->setPen(
            QPen(selected ? palette.color(QPalette::HighlightedText) : accentColor(), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(3, 3, -3, -3), 6, 6);
    }
    painter->restore();
}

QSize ApplicationRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Always 50 high, whatever the font: paint() takes 4 off the top and bottom, which leaves 42
    // for the 34 high icon and the two lines of text.
    return QSize(option.rect.width(), 34 + 8 + 8);
}

} // namespace meridel::ui
