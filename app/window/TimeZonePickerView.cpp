/*
 * Shows a searchable list of time zones in a dialog and reports the chosen identifier through a
 * callback. The choices and their folded search texts are computed once in the constructor; each
 * edit of the search field runs refilter(), which hands the matching choices to the row model and
 * sets the current row again. The delegate paints the rows from the model's roles. A click and the
 * Return key both end in choose(), which calls the callback before it accepts the dialog. The
 * event filter lets the keyboard drive the list while the focus stays in the search field.
 */
#include "window/TimeZonePickerView.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "WindowTexts.h"
#include "timezones/TimezoneCatalog.h"
#include "widgets/Controls.h"
#include "widgets/Symbols.h"

namespace meridel::ui {

// The filtered choices as list rows.
class TimeZoneRows : public QAbstractListModel {
public:
    enum Role { identifierRole = Qt::UserRole + 1, offsetRole, selectedRole };

    // The configured identifier is fixed for the model's lifetime; only the choices are replaced.
    TimeZoneRows(std::string selected, QObject* parent)
        : QAbstractListModel(parent), selected_(std::move(selected)) {}

    // The reset also clears the view's current index, so refilter() has to set one after each
    // call.
    void setChoices(std::vector<TimezoneChoice> choices) {
        beginResetModel();
        choices_ = std::move(choices);
        endResetModel();
    }
    // The reference shows the new rows after the next setChoices(); references to single elements
    // do not survive it.
    const std::vector<TimezoneChoice>& choices() const { return choices_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(choices_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const TimezoneChoice& choice = choices_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(choice.localizedName);
        case Qt::AccessibleTextRole:
            return QString::fromStdString(choice.localizedName + " " + choice.identifier + " " +
                                          choice.offsetText);
        case identifierRole:
            return QString::fromStdString(choice.identifier);
        case offsetRole:
            return QString::fromStdString(choice.offsetText);
        case selectedRole:
            // This marks the configured zone, which gets the check mark, and is independent of the
            // row highlighted in the list.
            return choice.identifier == selected_;
        default:
            return {};
        }
    }

private:
    std::string selected_;
    std::vector<TimezoneChoice> choices_;
};

namespace {

// A row: the localized name over the identifier, then the offset and, on the configured zone,
// the check mark at the trailing edge.
class TimeZoneRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height ignores the index, so all rows are equally high, as the list's uniform item sizes
    // require. With a name 20 high and a caption 15 high, a row is 20 + 3 + 15 + 16 = 54.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QFontMetrics name(textFont(TextStyle::body));
        const QFontMetrics caption(textFont(TextStyle::caption));
        return {200, name.height() + 3 + caption.height() + 16};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for many rows, so the pen, brush, font and render hint set
        // here must be restored at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect.adjusted(6, 1, -6, -1);
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            // Selection wins over hovering when a row has both states.
            const qreal opacity = option.state & QStyle::State_Selected ? 0.14 : 0.06;
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(accentColor(), opacity));
            painter->drawRoundedRect(area, 6, 6);
        }
        const QRect content = area.adjusted(10, 0, -10, 0);
        const QFont nameFont = textFont(TextStyle::body);
        const QFont captionFont = textFont(TextStyle::caption);
        const QFont offsetFont = textFont(TextStyle::callout);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics captionMetrics(captionFont);
        const QFontMetrics offsetMetrics(offsetFont);

        // Trailing: check mark (always room for it, so offsets line up), offset.
        const int check = 14;
        // `right` is the edge still free and moves left past each trailing part. In a row 600 wide
        // starting at 0, content runs from 16 to 583; the check mark starts at 569 and `right`
        // becomes 557. An offset 60 wide then starts at 497 and leaves `right` at 485, so the
        // names get 469.
        int right = content.right();
        if (index.data(TimeZoneRows::selectedRole).toBool())
            symbolIcon("checkmark", accentColor(), check)
                .paint(painter,
                       QRect(right - check, content.center().y() - check / 2 + 1, check, check));
        right -= check + 12;
        const QString offset = index.data(TimeZoneRows::offsetRole).toString();
        const int offsetWidth = offsetMetrics.horizontalAdvance(offset);
        painter->setFont(offsetFont);
        painter->setPen(secondaryColor());
        painter->drawText(QRect(right - offsetWidth, content.top(), offsetWidth, content.height()),
                          Qt::AlignVCenter | Qt::AlignRight, offset);
        right -= offsetWidth + 12;

        // Centres the two lines as one block. For the 54 high row above, content is 52 high and
        // the text 38, so the name starts 7 below the top. The gap of 3 must match the one in
        // sizeHint().
        const int textHeight = nameMetrics.height() + 3 + captionMetrics.height();
        const int top = content.top() + (content.height() - textHeight) / 2;
        const int width = right - content.left();
        painter->setFont(nameFont);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(content.left(), top, width, nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
        painter->setFont(captionFont);
        painter->setPen(secondaryColor());
        painter->drawText(
            QRect(content.left(), top + nameMetrics.height() + 3, width, captionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(index.data(TimeZoneRows::identifierRole).toString(),
                                      Qt::ElideRight, width));
        painter->restore();
    }
};

QWidget* makeEmptyState(QWidget* parent) {
    auto* state = new QWidget(parent);
    // The widget lies over the list's viewport, so it lets mouse events through to what is
    // beneath.
    state->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* image = new QLabel;
    image->setPixmap(symbolIcon("magnifyingglass", secondaryColor(), 34).pixmap(34, 34));
    image->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(texts::kNoMatchingZoneTitle);
    title->setFont(textFont(TextStyle::headline));
    title->setAlignment(Qt::AlignCenter);
    auto* caption = new QLabel(texts::kNoMatchingZoneCaption);
    caption->setFont(textFont(TextStyle::callout));
    caption->setStyleSheet(QString("color: %1").arg(secondaryColor().name()));
    caption->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(state);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(image);
    layout->addWidget(title);
    layout->addWidget(caption);
    layout->addStretch(1);
    return state;
}

} // namespace

// Members are initialized in the order the class declares them, not the order written here.
// foldedTexts_ needs both choices_ and searchRules_, so it must stay declared after them.
TimeZonePickerView::TimeZonePickerView(std::string selectedIdentifier, OnSelect onSelect,
                                       QWidget* parent)
    : QDialog(parent), selectedIdentifier_(std::move(selectedIdentifier)),
      onSelect_(std::move(onSelect)),
      choices_(TimezoneCatalog::allChoices(TimezoneCatalog::displayLocale(),
                                           std::chrono::system_clock::now())),
      foldedTexts_(searchRules_.foldedSearchTexts(choices_)) {
    setObjectName("timeZonePicker");
    setWindowTitle(texts::kChooseTimeZone);
    setFixedSize(620, 580);

    auto* title = new QLabel(texts::kChooseTimeZone);
    title->setFont(textFont(TextStyle::headline));
    search_ = new QLineEdit;
    search_->setPlaceholderText(texts::kSearchZones);
    search_->setClearButtonEnabled(true);
    nameSearchField(search_, texts::kSearchZones);
    search_->addAction(symbolIcon("magnifyingglass", secondaryColor(), 16),
                       QLineEdit::LeadingPosition);
    // Wide enough for its hint, with the magnifying glass and the clear button beside it.
    search_->setMinimumWidth(
        std::max(260, search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 64));
    search_->installEventFilter(this);
    cancel_ = new QPushButton(texts::kCancel);
    // Buttons in a dialog are auto-default unless told otherwise. When no row matches, Return is
    // not consumed by the event filter, and the dialog would then press this button.
    cancel_->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 16, 12);
    bar->setSpacing(10);
    bar->addWidget(title);
    bar->addStretch(1);
    bar->addWidget(search_);
    bar->addWidget(cancel_);
    QFrame* divider = makeDivider();

    rows_ = new TimeZoneRows(selectedIdentifier_, this);
    list_ = new QListView;
    list_->setModel(rows_);
    list_->setItemDelegate(new TimeZoneRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->installEventFilter(this);
    // As a child of the viewport it is in no layout, so its geometry has to be set by hand.
    empty_ = makeEmptyState(list_->viewport());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(divider);
    layout->addWidget(list_, 1);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, &TimeZonePickerView::refilter);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    // The first fill needs the model, the list and the empty state, so it comes after all of them
    // are made. It also sets the initial current row.
    refilter();
    search_->setFocus();
}

std::vector<std::string> TimeZonePickerView::shownIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& choice : rows_->choices())
        identifiers.push_back(choice.identifier);
    return identifiers;
}

// A row out of range, such as the -1 of an invalid index, is ignored: neither the callback nor
// accept() runs.
void TimeZonePickerView::choose(int row) {
    if (row < 0 || row >= rows_->rowCount())
        return;
    // A copy, so that the identifier stays valid even if the callback leads to the rows being
    // replaced. The callback runs while the dialog is still open, and an empty one is skipped.
    const std::string identifier = rows_->choices()[static_cast<std::size_t>(row)].identifier;
    if (onSelect_)
        onSelect_(identifier);
    accept();
}

void TimeZonePickerView::refilter() {
    // choices_ and foldedTexts_ belong together and stay unchanged after construction, so each
    // edit filters the whole catalog again and not the previous result.
    rows_->setChoices(searchRules_.filter(choices_, foldedTexts_, search_->text().toStdString()));
    empty_->setVisible(rows_->rowCount() == 0);
    empty_->setGeometry(list_->viewport()->rect());
    // Without rows the current index stays invalid after the reset, which keeps Return from
    // choosing anything.
    if (rows_->rowCount() == 0)
        return;
    // The full list opens on the configured zone; a search on its first match, which Return
    // chooses.
    int current = 0;
    // With a blank search and the configured zone at row 212, row 212 becomes current; after
    // typing a name, row 0 does. A configured identifier that is not in the list also leaves row
    // 0.
    if (TimeZoneSearch::isBlank(search_->text().toStdString())) {
        const auto& shown = rows_->choices();
        for (std::size_t row = 0; row < shown.size(); ++row)
            if (shown[row].identifier == selectedIdentifier_)
                current = static_cast<int>(row);
    }
    list_->setCurrentIndex(rows_->index(current));
    list_->scrollTo(rows_->index(current), QAbstractItemView::PositionAtCenter);
}

// The arrow keys move through the list while typing; Return chooses the current row; the empty
// state follows the list's size.
bool TimeZonePickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up ||
            key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp) {
            // The list gets the key as if it had the focus, and returning true keeps the search
            // field from handling it too. The event passes through this filter again with list_ as
            // the watched object, where none of the branches takes it. Left, Right, Home and End
            // are not forwarded and still move the text cursor.
            QApplication::sendEvent(list_, event);
            return true;
        }
    }
    // Both widgets are checked because either can have the focus. Consuming the key keeps it from
    // the dialog's own handling of Return; without a current row it goes on as usual.
    if ((watched == search_ || watched == list_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            list_->currentIndex().isValid()) {
            choose(list_->currentIndex().row());
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::Resize)
        empty_->setGeometry(list_->viewport()->rect());
    return QDialog::eventFilter(watched, event);
}

} // namespace meridel::ui
