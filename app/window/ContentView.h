#pragma once

// The main window ("main", "Meridel"): the sidebar with the service header and the application
// list (or its empty state), the detail column (the selected application, else the welcome
// screen), the toolbar, the window alert for the model's message, and the drop target for
// application bundles. Too narrow for both columns (a tiling desktop's share of a screen), it
// shows one at a time: the list, and the detail of the application chosen there as a page of its
// own with a way back; the welcome screen while there is no application.

#include <QMainWindow>
#include <QPointer>
#include <optional>
#include <set>

#include "storage/Uuid.h"

class QMenu;
class QMimeData;

class QLabel;
class QListView;
#include <QMessageBox>
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace meridel::ui {

class ApplicationDetailView;
class ApplicationListModel;
class ModelAdapter;
class Announcer;
class ServiceHeader;
class WelcomeView;

class ContentView : public QMainWindow {
    Q_OBJECT
public:
    explicit ContentView(ModelAdapter& adapter, QWidget* parent = nullptr);

    // Redraws everything from the model.
    void refresh();

    // Parts the tests look at.
    ServiceHeader* serviceHeader() const { return header_; }
    QListView* applicationList() const { return list_; }
    QWidget* emptyState() const { return emptyState_; }
    WelcomeView* welcomeView() const { return welcome_; }
    // The detail of the selected application; none while nothing is selected.
    ApplicationDetailView* detailView() const { return detail_; }
    QWidget* currentSidebar() const;
    QWidget* currentDetail() const;
    // Whether the window shows one column at a time.
    bool isNarrow() const { return narrow_; }
    // The way back from the detail to the list, shown on the detail's page in a narrow window.
    QPushButton* backButton() const { return back_; }
    QMessageBox* alert() const { return alert_; }
    QWidget* dropOverlay() const { return overlay_; }
    Announcer* announcer() const { return announcer_; }
    QAction* addAction() const { return addCommand_; }
    QAction* refreshAction() const { return refreshCommand_; }
    QAction* settingsAction() const { return settingsCommand_; }
    QAction* quitAction() const { return quitCommand_; }
    QAction* startAtLoginAction() const { return startAtLogin_; }
    // The context menu of a row, as it would open now.
    QMenu* contextMenu(int row);

    // The file of a drop that is added: the first that can be (a desktop entry, an .app folder,
    // an AppImage or an executable), else the first local file; none without a local file.
    static std::optional<QString> droppedBundle(const QMimeData& data);

signals:
    void addRequested();
    // "退出Meridel" (Ctrl+Q): the window is the way to quit where the desktop has no tray.
    void quitRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The actions of the menu bar and the toolbar.
    void makeCommands();
    // The service header above the list of applications, or the empty state.
    QWidget* makeSidebar();
    // The welcome screen or the selected application's detail.
    QWidget* makeDetail();
    void refreshAlert();
    // Announces to screen readers each takeover as it begins.
    void announceTakeovers();
    void refreshDetail();
    void setDropTargeted(bool targeted);
    // Shows both columns, or in a narrow window the list or the detail's page.
    void arrangeColumns();
    // The detail's page in a narrow window, with the focus on its way back; and the list again.
    void openDetailPage(Qt::FocusReason reason);
    void closeDetailPage(Qt::FocusReason reason);

    ModelAdapter& adapter_;
    QSplitter* split_;
    QWidget* sidebar_;
    QWidget* detailColumn_;
    QWidget* backBar_;
    QPushButton* back_;
    ServiceHeader* header_;
    QStackedWidget* sidebarStack_;
    QWidget* emptyState_;
    QListView* list_;
    ApplicationListModel* rows_;
    QStackedWidget* detailStack_;
    WelcomeView* welcome_;
    ApplicationDetailView* detail_ = nullptr;
    QPointer<QMessageBox> alert_;
    QWidget* overlay_;
    QAction* addCommand_;
    QAction* refreshCommand_;
    QAction* settingsCommand_;
    QAction* quitCommand_;
    QAction* startAtLogin_;
    Announcer* announcer_;
    // The takeovers already announced, by their operation's token.
    std::set<Uuid> announcedTakeovers_;
    bool isDropTargeted_ = false;
    // View flags of the narrow window: one column at a time, and the detail's page open.
    bool narrow_ = false;
    bool detailPage_ = false;
    // How many applications the list showed, to tell an added one (whose page opens).
    std::size_t shownApplications_ = 0;
    int sidebarMaximumWidth_ = 0;
};

} // namespace meridel::ui
