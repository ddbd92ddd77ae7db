/*
 * Builds the main window, with its commands, the sidebar list and the detail column, and keeps it
 * in step with the model. What the user does is written to the model, and each change the adapter
 * signals runs refresh(), which brings rows, selection, detail, columns, alert and announcements
 * up to date in that order. The selection lives in the model; the list and the detail only follow
 * it. Two flags, one for a narrow window and one for an open detail page, decide in
 * arrangeColumns() which columns show. Dropped files are handed to the application picker's code
 * after the drop has ended.
 */
#include "window/ContentView.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ModelAdapter.h"
#include "StartAtLogin.h"
#include "SystemSettingsNavigator.h"
#include "WindowTexts.h"
#include "widgets/Controls.h"
#include "widgets/Symbols.h"
#include "window/ApplicationDetailView.h"
#include "window/ApplicationPicker.h"
#include "window/ApplicationRow.h"
#include "window/ServiceHeader.h"
#include "window/WelcomeView.h"

namespace meridel::ui {

namespace {

// The dashed accent frame shown while a drag hovers; it never takes mouse events.
class DropOverlay : public QWidget {
public:
    // Stays hidden until setDropTargeted places and shows it. It belongs to no layout, so its
    // geometry has to be set by hand.
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(10, 10, -10, -10);
        QColor fill = accentColor();
        fill.setAlphaF(0.08);
        painter.fillRect(area, fill);
        QPen pen(accentColor(), 3);
        pen.setDashPattern({8.0 / 3, 8.0 / 3}); // in pen widths: 8 points on, 8 off
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 3, so the frame's outer edge falls on the edge of the
        // filled area.
        painter.drawRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), 16, 16);
    }
};

// The list's width as the window opens, and the detail column's least width beside it: a
// narrower window shows one column at a time.
constexpr int kSidebarWidth = 292;
constexpr int kDetailColumnWidth = 460;
// The least the window's content takes: a narrow share of a small screen, as tiling desktops give.
constexpr QSize kContentMinimum(360, 280);

// Returns a widget without a parent; the stack it is added to takes ownership. The receiver is the
// connection's context, so `add` is no longer called once the receiver is destroyed.
QWidget* makeEmptyState(QObject* receiver, const std::function<void()>& add) {
    auto* state = new QWidget;
    auto* image = new QLabel;
    image->setPixmap(symbolIcon("app.badge.clock", secondaryColor(), 40).pixmap(40, 40));
    image->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(texts::kEmptyListTitle);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setAlignment(Qt::AlignCenter);
    auto* caption = new QLabel(texts::kEmptyListCaption);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QString("color: %1").arg(secondaryColor().name()));
    auto* button = new QPushButton(texts::kAddApplicationEllipsis);
    // The focus shows as a ring around the button, not as a rectangle inside it.
    button->setStyleSheet(QString("QPushButton { background: %1; color: white;"
                                  " border-radius: 6px; padding: 5px 14px; outline: none; }")
                              .arg(accentColor().name()));
    addFocusRing(button, 6);
    QObject::connect(button, &QPushButton::clicked, receiver, add);
    auto* layout = new QVBoxLayout(state);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(image);
    layout->addWidget(title);
    layout->addWidget(caption);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return state;
}

} // namespace

ContentView::ContentView(ModelAdapter& adapter, QWidget* parent)
    : QMainWindow(parent), adapter_(adapter) {
    setObjectName("main");
    setWindowTitle("Meridel");
    resize(1020, 680);
    // Without this none of the drag and drop handlers below would be called.
    setAcceptDrops(true);

    makeCommands();
    sidebar_ = makeSidebar();
    detailColumn_ = makeDetail();

    split_ = new QSplitter;
    split_->addWidget(sidebar_);
    split_->addWidget(detailColumn_);
    // The detail column takes the extra room when the window grows, and the list keeps its width.
    split_->setStretchFactor(1, 1);
    split_->setSizes({kSidebarWidth, width() - kSidebarWidth});
    // Dragging the handle cannot squeeze a column to nothing; hiding one is left to
    // arrangeColumns().
    split_->setChildrenCollapsible(false);
    // Tiling desktops give the window what room there is, whatever its minimum: it takes a small
    // share and shows one column at a time there, each scrolling or wrapping what it holds.
    split_->setMinimumSize(kContentMinimum);
    setCentralWidget(split_);

    // A child of the window and not of the splitter, which would otherwise take it in as a third
    // column.
    overlay_ = new DropOverlay(this);
    announcer_ = new Announcer(this);
    announcer_->move(0, 0);
    // Delete removes the selected application, after the confirmation.
    auto* remove = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        // There is no detail while nothing is selected, and Delete then does nothing. The shortcut
        // works only while the list or a child of it has the focus.
        if (detail_)
            detail_->showRemoveConfirmation();
    });
    connect(&adapter_, &ModelAdapter::changed, this, &ContentView::refresh);
    // Set before the first refresh(), so that applications already there at the start do not count
    // as just added and open a detail page.
    shownApplications_ = adapter_.model().applications().size();
    refresh();
}

void ContentView::makeCommands() {
    addCommand_ = new QAction(symbolIcon("plus", palette().color(QPalette::WindowText)),
                              texts::kAddApplicationEllipsis, this);
    addCommand_->setShortcut(QKeySequence("Ctrl+O"));
    refreshCommand_ =
        new QAction(symbolIcon("arrow.clockwise", palette().color(QPalette::WindowText)),
                    texts::kRefreshStatuses, this);
    refreshCommand_->setShortcut(QKeySequence("Ctrl+R"));
    settingsCommand_ = new QAction(symbolIcon("gearshape", palette().color(QPalette::WindowText)),
                                   texts::kSystemTimeZoneSettingsCommand, this);
    settingsCommand_->setToolTip(texts::text(texts::kOpenDateAndTimeTooltip));
    connect(addCommand_, &QAction::triggered, this, &ContentView::addRequested);
    connect(refreshCommand_, &QAction::triggered, this,
            [this] { adapter_.model().refreshStatuses(); });
    connect(settingsCommand_, &QAction::triggered, this,
            [this] { SystemSettingsNavigator::openDateAndTime(this); });

    quitCommand_ = new QAction(texts::kQuitMeridel, this);
    quitCommand_->setShortcut(QKeySequence("Ctrl+Q"));
    quitCommand_->setMenuRole(QAction::QuitRole);
    connect(quitCommand_, &QAction::triggered, this, &ContentView::quitRequested);

    QMenu* file = menuBar()->addMenu(texts::kFileMenu);
    file->addAction(addCommand_);
    file->addSeparator();
    file->addAction(refreshCommand_);
    file->addSeparator();
    startAtLogin_ = makeStartAtLoginAction(this, this);
    file->addAction(startAtLogin_);
    // Synchronised each time the menu is about to open, not just once when the window is built.
    connect(file, &QMenu::aboutToShow, this, [this] { syncStartAtLogin(startAtLogin_); });
    file->addSeparator();
    file->addAction(quitCommand_);

    auto* toolbar = addToolBar(texts::kToolbar);
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->addAction(settingsCommand_);
    // The toolbar shows icons only, and this one button its text as well. For a plain action the
    // toolbar makes a QToolButton, which is what the cast relies on.
    if (auto* button = toolbar->widgetForAction(settingsCommand_))
        static_cast<QToolButton*>(button)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(refreshCommand_);
    // An action of its own, because its text differs from the menu's. It has no shortcut: a second
    // action with Ctrl+O in the same window would make the key ambiguous, and Qt would then
    // trigger neither.
    auto* addButton = new QAction(addCommand_->icon(), texts::kAddApplication, this);
    connect(addButton, &QAction::triggered, this, &ContentView::addRequested);
    toolbar->addAction(addButton);
}

QWidget* ContentView::makeSidebar() {
    header_ = new ServiceHeader(adapter_);
    QFrame* divider = makeDivider();
    emptyState_ = makeEmptyState(this, [this] { emit addRequested(); });
    rows_ = new ApplicationListModel(adapter_, this);
    list_ = new QListView;
    list_->setModel(rows_);
    // A view does not own its delegate, so the list is made its parent to have it deleted along
    // with the list.
    list_->setItemDelegate(new ApplicationRow(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    // Under this policy the list emits customContextMenuRequested, which the handler below depends
    // on.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    list_->setAccessibleName(texts::kManagedApplications);
    sidebarStack_ = new QStackedWidget;
    sidebarStack_->addWidget(emptyState_);
    sidebarStack_->addWidget(list_);
    auto* sidebar = new QWidget;
    // At least 260 wide, and as wide as the service header's texts need.
    sidebarStack_->setMinimumWidth(260);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    sidebarLayout->addWidget(header_);
    sidebarLayout->addWidget(divider);
    sidebarLayout->addWidget(sidebarStack_, 1);
    // Measured once header and stack are in the layout. The maximum must not fall below what the
    // contents need: a header needing 300 leaves it at 340, one needing 380 raises it to 380.
    sidebarMaximumWidth_ = std::max(340, sidebar->minimumSizeHint().width());
    sidebar->setMaximumWidth(sidebarMaximumWidth_);

    // Connected after setModel(), since setting a model gives the view a new selection model and a
    // connection to the old one would be lost.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Losing the current row is not passed on, so the list going without one does not
                // clear the model's selection.
                if (current.isValid())
                    adapter_.model().setSelectedApplicationID(rows_->identifier(current.row()));
            });
    // A row chosen with a click or Return opens its application's page in a narrow window.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click counts even on the row that is already current, where currentChanged stays
        // silent; that is how a page closed with the back button is opened again.
        if (index.isValid())
            openDetailPage(Qt::MouseFocusReason);
    });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            openDetailPage(Qt::OtherFocusReason);
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = list_->indexAt(point);
        if (!index.isValid())
            return;
        QMenu* menu = contextMenu(index.row());
        // The menu is a child of the window and popup() returns at once, so without this each menu
        // opened would stay in memory as long as the window.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(point));
    });
    return sidebar;
}

QWidget* ContentView::makeDetail() {
    // The way back above the detail's page: the list's name after a chevron pointing back.
    back_ = new QPushButton(texts::kManagedApplications);
    back_->setObjectName("backButton");
    const QPixmap chevron = symbolIcon("chevron.right", accentColor(), 16).pixmap(16, 16);
    // The symbol points right; scaling by -1 across mirrors it to point left.
    back_->setIcon(QIcon(chevron.transformed(QTransform().scale(-1, 1))));
    back_->setAccessibleName(texts::kBackToManagedApplications);
    back_->setToolTip(texts::kBackToManagedApplications);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setStyleSheet(
        QString("QPushButton { color: %1; border: none; border-radius: 6px;"
                " padding: 5px 8px; outline: none; }"
                " QPushButton:hover { background: %2; }")
            .arg(accentColor().name(), withOpacity(accentColor(), 0.08).name(QColor::HexArgb)));
    addFocusRing(back_, 6);
    connect(back_, &QPushButton::clicked, this, [this] { closeDetailPage(Qt::OtherFocusReason); });
    backBar_ = new QWidget;
    auto* backRow = new QHBoxLayout;
    backRow->setContentsMargins(10, 6, 10, 6);
    backRow->addWidget(back_);
    backRow->addStretch(1);
    auto* backLayout = new QVBoxLayout(backBar_);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backLayout->setSpacing(0);
    backLayout->addLayout(backRow);
    backLayout->addWidget(makeDivider());

    welcome_ = new WelcomeView(adapter_);
    connect(welcome_, &WelcomeView::addRequested, this, &ContentView::addRequested);
    detailStack_ = new QStackedWidget;
    // The welcome view stays in the stack for good, while details come and go in refreshDetail().
    detailStack_->addWidget(welcome_);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(backBar_);
    layout->addWidget(detailStack_, 1);
    // Escape and Alt+Left go back too.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
        // The keys work only while the focus is inside the detail column, so Escape in the list is
        // not taken.
        auto* shortcut =
            new QShortcut(key, column, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The bar shows only in a narrow window with a page open and a list to return to;
            // otherwise the keys do nothing.
            if (backBar_->isVisible())
                closeDetailPage(Qt::ShortcutFocusReason);
        });
    }
    return column;
}

QWidget* ContentView::currentSidebar() const {
    return sidebarStack_->currentWidget();
}

QWidget* ContentView::currentDetail() const {
    return detailStack_->currentWidget();
}

// Runs for each change the adapter signals and once from the constructor. It has to be harmless
// when nothing changed, so each step compares before it touches a widget's state or leaves that to
// the part it calls.
void ContentView::refresh() {
    const MeridelModel& model = adapter_.model();
    header_->refresh();
    welcome_->refresh();
    // Must come before the selection is looked up, since row numbers are valid only for the
    // reloaded list. A reset in here also empties the list's selection, which the comparison below
    // notices and repairs.
    rows_->reload();
    sidebarStack_->setCurrentWidget(model.applications().empty() ? emptyState_ : list_);
    // The selection follows the model's, touched only when it differs, so a refresh that changes
    // nothing leaves the list as it is.
    QModelIndex wanted;
    // With no selected id, or one that has no row, `wanted` stays invalid and the list ends up
    // with nothing selected.
    if (const auto& id = model.selectedApplicationID())
        if (const auto row = rows_->row(*id))
            wanted = rows_->index(*row);
    QItemSelectionModel* selection = list_->selectionModel();
    const QModelIndexList selected = selection->selectedIndexes();
    const bool same = wanted.isValid() ? selected == QModelIndexList{wanted} &&
                                             selection->currentIndex() == wanted
                                       : selected.isEmpty();
    if (!same) {
        {
            // Keeps currentChanged from firing, whose handler would write the selection back to
            // the model in the middle of following it.
            const QSignalBlocker quiet(selection);
            selection->clear();
            if (wanted.isValid())
                selection->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
        }
        // With the signals blocked the view has not heard of the new selection, so it is told to
        // repaint.
        list_->viewport()->update();
    }
    refreshDetail();
    // An application just added has its page opened, as its detail shows beside the list; one
    // removed takes its page with it.
    const std::size_t count = model.applications().size();
    // Applies only if the list's selection had to be set again. Going from 2 applications to 3
    // with one selected opens the page, going from 3 to 2 closes it, and an equal count leaves the
    // page as it was.
    if (!same && wanted.isValid() && count > shownApplications_)
        openDetailPage(Qt::OtherFocusReason);
    else if (!same && count < shownApplications_)
        closeDetailPage(Qt::OtherFocusReason);
    shownApplications_ = count;
    // Needed even after the calls above, which arrange nothing when neither case applies; the
    // first application coming or the last one going also changes what a narrow window shows.
    arrangeColumns();
    refreshAlert();
    announceTakeovers();
}

void ContentView::arrangeColumns() {
    const bool wasNarrow = narrow_;
    // Narrow means that the sidebar's least width and the detail's 460 do not both fit. With a
    // sidebar needing 260 the limit is 720: a width of 719 shows one column, 720 shows two.
    narrow_ = width() < sidebar_->minimumSizeHint().width() + kDetailColumnWidth;
    const bool none = adapter_.model().applications().empty();
    // Without applications a narrow window shows the detail column with the welcome view in place
    // of an empty list, and without the back bar, as there is no list to go back to.
    const bool page = narrow_ && (none || detailPage_);
    // Alone in the window, a column has to be able to fill it and to shrink with it, so the
    // sidebar's maximum and the detail's minimum are lifted while narrow and restored afterwards.
    sidebar_->setMaximumWidth(narrow_ ? QWIDGETSIZE_MAX : sidebarMaximumWidth_);
    detailColumn_->setMinimumWidth(narrow_ ? 0 : kDetailColumnWidth);
    sidebar_->setVisible(!page);
    detailColumn_->setVisible(!narrow_ || page);
    backBar_->setVisible(page && !none);
    // Side by side again, the list takes the width it opened with.
    if (wasNarrow && !narrow_)
        split_->setSizes({kSidebarWidth, std::max(0, width() - kSidebarWidth)});
}

void ContentView::openDetailPage(Qt::FocusReason reason) {
    // Remembered in a wide window too, where it changes nothing at once: if the window is made
    // narrow later, the page of the chosen application shows and not the list.
    detailPage_ = true;
    if (!narrow_)
        return;
    // The columns come first, because the back button is hidden until its bar shows and could not
    // take the focus before that.
    arrangeColumns();
    back_->setFocus(reason);
}

void ContentView::closeDetailPage(Qt::FocusReason reason) {
    detailPage_ = false;
    if (!narrow_)
        return;
    arrangeColumns();
    // The empty state may have taken the list's place, and then the focus is left alone. Asking
    // relative to this window gives the right answer even before the window itself is shown.
    if (list_->isVisibleTo(this))
        list_->setFocus(reason);
}

// Announces each automatic operation once, although refresh() calls this on every change. Tokens
// tell operations apart: if A was announced and the model now holds A and B, only B is spoken.
void ContentView::announceTakeovers() {
    const MeridelModel& model = adapter_.model();
    std::set<Uuid> current;
    for (const auto& [id, operation] : model.operations()) {
        if (operation.origin != OperationOrigin::automatic)
            continue;
        current.insert(operation.token);
        if (!announcedTakeovers_.count(operation.token))
            announcer_->announce(texts::takeoverAnnouncement(
                QString::fromStdString(operation.displayName),
                QString::fromStdString(operation.requestedTimeZoneIdentifier)));
    }
    // Replaced and not added to, so the tokens of operations that have ended are dropped and the
    // set does not keep growing.
    announcedTakeovers_ = std::move(current);
}

void ContentView::refreshDetail() {
    const MeridelModel& model = adapter_.model();
    const auto& id = model.selectedApplicationID();
    // No row results both when nothing is selected and when the selected id is not in the list;
    // either way the welcome view shows. Relies on the rows having been reloaded first.
    const auto row = id ? rows_->row(*id) : std::nullopt;
    // A new selection gets a fresh detail, with neither the picker nor the confirmation showing.
    if (detail_ && (!row || detail_->applicationID() != *id)) {
        // Taking a widget out of the stack does not delete it. The deletion waits for the event
        // loop, as this may run while a signal from that same detail is still being handled.
        detailStack_->removeWidget(detail_);
        detail_->deleteLater();
        detail_ = nullptr;
    }
    if (!row) {
        detailStack_->setCurrentWidget(welcome_);
        return;
    }
    // When the selection is the same, the existing detail is kept along with whatever it has open.
    if (!detail_) {
        detail_ = new ApplicationDetailView(adapter_, *id);
        detailStack_->addWidget(detail_);
    }
    detailStack_->setCurrentWidget(detail_);
}

// Shown exactly while the model has a message; a newer message replaces the shown one.
void ContentView::refreshAlert() {
    const auto& message = adapter_.model().alertMessage();
    if (!message) {
        if (alert_) {
            // Disconnected before closing, because close() emits finished, and its handler would
            // clear a message that is already gone and schedule the deletion a second time.
            alert_->disconnect(this);
            alert_->close();
            alert_->deleteLater();
        }
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(this);
        alert_->setWindowTitle("Meridel");
        alert_->setIcon(QMessageBox::Warning);
        alert_->addButton(texts::kOk, QMessageBox::RejectRole);
        alert_->setWindowModality(Qt::WindowModal);
        // "好", Escape and closing the alert all clear the message.
        connect(alert_, &QMessageBox::finished, this, [this] {
            if (alert_)
                alert_->deleteLater();
            adapter_.model().clearAlert();
        });
        alert_->setText(QString::fromStdString(*message));
        // open() returns at once, unlike exec(), so the refresh() that led here can finish while
        // the alert is showing.
        alert_->open();
        return;
    }
    alert_->setText(QString::fromStdString(*message));
}

// The caller shows the menu and sees to its deletion. The actions capture the id and not the row,
// as rows can move while the menu is open.
QMenu* ContentView::contextMenu(int row) {
    const Uuid id = rows_->identifier(row);
    // Read once as the menu is built. While the application is busy, launching and removing are
    // disabled; revealing it stays possible.
    const bool busy = adapter_.model().status(id).isBusy();
    auto* menu = new QMenu(this);
    QAction* launch = menu->addAction(texts::kLaunchInConfiguredZone, this,
                                      [this, id] { adapter_.model().launchOrRestart(id); });
    launch->setEnabled(!busy);
    menu->addAction(texts::text(texts::kRevealInFileManager), this,
                    [this, id] { adapter_.model().revealApplication(id); });
    menu->addSeparator();
    QAction* remove = menu->addAction(texts::kRemove, this,
                                      [this, id] { adapter_.model().removeApplication(id); });
    remove->setEnabled(!busy);
    return menu;
}

// The first dropped file that is a kind Meridel can add; failing that the first file, so that
// its refusal is shown.
std::optional<QString> ContentView::droppedBundle(const QMimeData& data) {
    // For a text file followed by a desktop entry the entry is returned, for two text files the
    // first one. Without any local file, as with a web link, the result is empty and the drag is
    // refused.
    std::optional<QString> first;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (ApplicationPicker::isAddable(path.toStdString()))
            return path;
        if (!first)
            first = path;
    }
    return first;
}

void ContentView::setDropTargeted(bool targeted) {
    isDropTargeted_ = targeted;
    // The overlay and the central widget are both children of the window, so the geometry carries
    // over as it is and leaves menu bar and toolbar uncovered. raise() puts it above the widgets
    // it should cover.
    overlay_->setGeometry(centralWidget()->geometry());
    overlay_->setVisible(targeted);
    overlay_->raise();
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedBundle(*event->mimeData())) {
        // An enter event that is not accepted gets no drop event later. Local files of a wrong
        // kind are accepted too, or their refusal could never be shown.
        event->acceptProposedAction();
        setDropTargeted(true);
    } else {
        event->ignore();
    }
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void ContentView::dropEvent(QDropEvent* event) {
    // A drag that ends in a drop sends no leave event, so the frame has to be hidden here as well.
    setDropTargeted(false);
    const auto bundle = droppedBundle(*event->mimeData());
    if (!bundle) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Added on a later turn of the loop, so the drag has ended before any alert shows.
    QTimer::singleShot(0, this, [this, path = *bundle] {
        // The path is captured as a copy, since the event's data may not be used after the handler
        // returns. With the window as the timer's context, nothing runs if it is destroyed first.
        ApplicationPicker::addChosen(adapter_.model(), {path.toStdString()}, this);
    });
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrangeColumns();
    // No layout resizes the overlay, so while it shows it has to follow the window here; a hidden
    // one gets its geometry when it is next shown.
    if (isDropTargeted_)
        overlay_->setGeometry(centralWidget()->geometry());
}

} // namespace meridel::ui
