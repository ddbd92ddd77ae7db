/*
 * Fills the tray menu from the model and turns clicks into calls on the model or on the callbacks
 * passed in. The constructor and the adapter's changed signal both run rebuild, which takes a
 * snapshot with contentNow, compares it with shown_ and, if they differ, clears the menu and fills
 * it anew. Clicks change the model, not the menu: a new look follows once changed arrives and the
 * snapshot differs.
 */
#include "tray/MenuBarView.h"

#include <QAction>
#include <QMenu>

#include "ModelAdapter.h"
#include "StartAtLogin.h"
#include "WindowTexts.h"
#include "tray/DBusMenuExporter.h"
#include "widgets/ApplicationIcon.h"

namespace meridel::ui {

MenuBarView::MenuBarView(ModelAdapter& adapter, Actions actions, QObject* parent)
    : QObject(parent), adapter_(adapter), actions_(std::move(actions)), menu_(new QMenu) {
    menu_->setTitle("Meridel");
    connect(&adapter_, &ModelAdapter::changed, this, &MenuBarView::rebuild);
    // The entry may have been changed from the window or the desktop's settings meanwhile.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        if (startAtLogin_)
            syncStartAtLogin(startAtLogin_);
    });
    // shown_ is still empty here and so differs from any snapshot: this first call fills the menu
    // even when the model has no applications.
    rebuild();
}

MenuBarView::~MenuBarView() {
    // The menu was created without a parent, so it is deleted by hand; pointers handed out by
    // menu() end here.
    delete menu_;
}

MenuBarView::Content MenuBarView::contentNow() const {
    const MeridelModel& model = adapter_.model();
    Content content;
    content.serviceEnabled = model.serviceEnabled();
    for (const ManagedApplication& application : model.applications()) {
        const ApplicationRuntimeStatus status = model.status(application.id);
        // Whatever rebuild reads from the model has to be in this tuple, or a change to it would
        // leave the menu stale. An application that starts turns the fourth value from false to
        // true, which is enough to swap its launch label for the restart one.
        content.lines.emplace_back(application.id.toString(), application.displayName,
                                   application.bundlePath, status.isRunning(), status.isBusy());
    }
    return content;
}

void MenuBarView::rebuild() {
    Content content = contentNow();
    if (shown_ == content)
        return;
    shown_ = std::move(content);
    MeridelModel& model = adapter_.model();
    // clear() deletes the actions the menu owns, so startAtLogin_ has to be set again below before
    // the menu is next shown.
    menu_->clear();

    QAction* open =
        menu_->addAction(texts::kOpenSettingsEllipsis, this, [this] { actions_.openMainWindow(); });
    open->setShortcut(QKeySequence("Ctrl+,"));
    menu_->addAction(texts::text(texts::kSystemTimeZoneSettings), this,
                     [this] { actions_.openDateAndTime(); });
    menu_->addAction(model.serviceEnabled() ? texts::kServiceLineOn : texts::kServiceLinePaused)
        ->setEnabled(false);
    menu_->addSeparator();
    QAction* service = menu_->addAction(texts::kTakeoverService);
    service->setCheckable(true);
    service->setChecked(model.serviceEnabled());
    // Qt has already toggled the check mark when triggered fires, so the handler flips the model's
    // own value instead of reading the mark.
    connect(service, &QAction::triggered, this, [this] {
        MeridelModel& model = adapter_.model();
        model.setServiceEnabled(!model.serviceEnabled());
    });
    startAtLogin_ = makeStartAtLoginAction(menu_, nullptr);
    menu_->addAction(startAtLogin_);
    menu_->addSeparator();
    if (model.applications().empty()) {
        menu_->addAction(texts::kNoApplicationsYetMenu)->setEnabled(false);
    } else {
        for (const ManagedApplication& application : model.applications()) {
            const ApplicationRuntimeStatus status = model.status(application.id);
            const QString title = QString::fromStdString(application.displayName) +
                                  QString::fromUtf8(" \u2014 ") +
                                  (status.isRunning() ? texts::kRestart : texts::kLaunch);
            // The id is captured by value because the reference to the application ends with the
            // loop, while the click comes later.
            QAction* line = menu_->addAction(
                title, this, [this, id = application.id] { adapter_.model().launchOrRestart(id); });
            const QString location = QString::fromStdString(application.bundlePath);
            line->setIcon(applicationIcon(location));
            // The exported menu names the theme's icon where there is one.
            line->setProperty(DBusMenuExporter::kIconNameProperty, applicationIconName(location));
            line->setEnabled(!status.isBusy());
        }
    }
    menu_->addSeparator();
    QAction* quit = menu_->addAction(texts::kQuitMeridel, this, [this] { actions_.quit(); });
    quit->setShortcut(QKeySequence("Ctrl+Q"));
}

} // namespace meridel::ui
