/*
 * Lets the user pick applications and hands the picks to the model. The dialog opens at once and
 * reads the installed applications on its own thread; the result is queued back to the window's
 * thread, and until it arrives a text stands in the list's place. The pick is either the selected
 * rows or one file from the file dialog, and the file wins. Each picked path is then traced to the
 * bundle around it, a bare program gets an entry written for it, and the model accepts or refuses
 * the result. The steps from path to model do not need the dialog and can run alone.
 */
#include "window/ApplicationPicker.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "WindowTexts.h"
#include "desktop/OwnBundle.h"
#include "model/MeridelModel.h"
#include "storage/UserFolders.h"
#include "widgets/ApplicationIcon.h"
#include "widgets/Controls.h"
#include "window/InstalledApplicationModel.h"

namespace meridel::ui {

namespace fs = std::filesystem;

namespace {

constexpr int kIconSize = 32;
// Leaves 8 pixels above and below the 32-pixel icon.
constexpr int kRowHeight = 48;

// Looks at the name alone, so "Foo.APP" passes whether it is a folder or a file; callers to which
// that matters test for a directory themselves. A name that is just ".app" has no extension and
// fails.
bool isBundlePath(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension.size() == 4 &&
           QString::fromStdString(extension).compare(".app", Qt::CaseInsensitive) == 0;
}

// A row: the icon, the name with the generic name below it, the source on the right; an
// application already managed is drawn faded with "已添加".
class InstalledApplicationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must not depend on the row: the list is set to uniform item sizes and applies one
    // row's size to the rest.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        // Fills the option with the row's text and icon, so both are cleared after it; the style
        // then draws just the background and selection, and the contents are painted by hand
        // below.
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool managed = index.data(InstalledApplicationModel::ManagedRole).toBool();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = selected ? text : palette.color(QPalette::PlaceholderText);
        // Comes after the selection colours so that the faded look wins over them.
        if (managed) {
            text = palette.color(QPalette::Disabled, QPalette::Text);
            secondary = text;
        }

        // The view uses one painter for its rows, so the pen, brush, font and antialiasing set
        // here are undone by the restore at the end.
        painter->save();
        const QRect rect = option.rect.adjusted(10, 0, -10, 0);
        // For a row at 0 and 48 high, center().y() is 23 in whole pixels, so the top is 23 - 16 +
        // 1 = 8.
        const QRect iconRect(rect.left(), rect.center().y() - kIconSize / 2 + 1, kIconSize,
                             kIconSize);
        const QVariant icon = index.data(Qt::DecorationRole);
        if (icon.canConvert<QIcon>())
            icon.value<QIcon>().paint(painter, iconRect, Qt::AlignCenter,
                                      managed ? QIcon::Disabled : QIcon::Normal);

        // The source label as a small rounded tag; "已添加" before it.
        const QFont captionFont = textFont(TextStyle::caption);
        const QFontMetrics caption(captionFont);
        const QString source = index.data(InstalledApplicationModel::SourceRole).toString();
        const int tagWidth = caption.horizontalAdvance(source) + 12;
        // The row is laid out from the right, and the name gets what is left. The tag has 6 pixels
        // of padding at each side: a source 40 wide makes a tag of 52.
        const QRect tag(rect.right() - tagWidth, rect.center().y() - caption.height() / 2 - 2,
                        tagWidth, caption.height() + 4);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor tagFill = secondary;
        tagFill.setAlphaF(0.14);
        painter->setBrush(tagFill);
        painter->drawRoundedRect(tag, tag.height() / 2.0, tag.height() / 2.0);
        painter->setFont(captionFont);
        painter->setPen(secondary);
        painter->drawText(tag, Qt::AlignCenter, source);
        // The right edge still free for the name. In a row 540 wide with a tag of 52, the tag
        // starts at 477 and this is 469; a mark 36 wide moves it on to 425.
        int textRight = tag.left() - 8;
        if (managed) {
            const QString mark = texts::kAddedMark;
            const int width = caption.horizontalAdvance(mark);
            painter->drawText(QRect(textRight - width, rect.top(), width, rect.height()),
                              Qt::AlignVCenter | Qt::AlignRight, mark);
            textRight -= width + 8;
        }

        // Goes on from the numbers above: the icon ends at 41, so the name starts at 51 and has
        // 418 pixels, or 374 beside the mark. Longer text is elided to that width.
        const QRect textRect(iconRect.right() + 10, rect.top(), textRight - iconRect.right() - 10,
                             rect.height());
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString generic = index.data(InstalledApplicationModel::GenericNameRole).toString();
        const QFont nameFont = textFont(TextStyle::body);
        const QFontMetrics nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(text);
        if (generic.isEmpty()) {
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                              nameMetrics.elidedText(name, Qt::ElideRight, textRect.width()));
        } else {
            // Centres the two lines as one block with a pixel between them. With heights of 17 and
            // 14 the block is 32, its top is 23 - 16 + 1 = 8, and the generic name starts at 26.
            const int total = nameMetrics.height() + caption.height() + 1;
            const int top = textRect.center().y() - total / 2 + 1;
            painter->drawText(QRect(textRect.left(), top, textRect.width(), nameMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              nameMetrics.elidedText(name, Qt::ElideRight, textRect.width()));
            painter->setFont(captionFont);
            painter->setPen(secondary);
            painter->drawText(QRect(textRect.left(), top + nameMetrics.height() + 1,
                                    textRect.width(), caption.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              caption.elidedText(generic, Qt::ElideRight, textRect.width()));
        }
        painter->restore();
    }
};

// The file dialog of "从文件添加…": an .app bundle is a folder, so a typed or selected bundle is
// taken rather than opened.
class ApplicationFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Empty when the dialog was cancelled or an ordinary file was accepted.
    std::optional<QString> bundle;

    // Closes through QDialog, past QFileDialog's own accept, which would go into a folder when the
    // mode asks for an existing file.
    void takeBundle(const QString& folder) {
        bundle = folder;
        QDialog::accept();
    }

protected:
    void accept() override {
        const QStringList files = selectedFiles();
        // A regular file that merely has a bundle's name fails the directory test and is accepted
        // as an ordinary file.
        if (files.size() == 1 && isBundlePath(files.first().toStdString()) &&
            QFileInfo(files.first()).isDir()) {
            takeBundle(files.first());
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

ApplicationPickerDialog::ApplicationPickerDialog(
    const MeridelModel& model, linux_platform::InstalledApplicationFolders folders, QWidget* parent)
    : QDialog(parent), chooseFile_(&ApplicationPicker::chooseFile) {
    setWindowTitle(texts::kPickerTitle);
    setObjectName("applicationPicker");
    setModal(true);
    resize(560, 520);

    // Copied now for marking the rows later, when the list arrives; the dialog does not follow
    // changes to the model while it is open.
    for (const auto& application : model.applications()) {
        managedPaths_ << QString::fromStdString(application.bundlePath);
        managedIdentifiers_ << QString::fromStdString(application.bundleIdentifier);
    }

    search_ = new QLineEdit;
    search_->setObjectName("applicationSearch");
    search_->setPlaceholderText(texts::kSearchApplications);
    search_->setClearButtonEnabled(true);
    nameSearchField(search_, texts::kSearchApplications);
    search_->installEventFilter(this);

    auto* message = new QLabel(texts::kPickerMessage);
    message->setWordWrap(true);
    message->setFont(textFont(TextStyle::callout));

    icons_ = new IconLoader(kIconSize * 2, this);
    applications_ = new InstalledApplicationModel(icons_, this);
    list_ = new QListView;
    list_->setObjectName("installedApplications");
    list_->setModel(applications_);
    list_->setItemDelegate(new InstalledApplicationDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setIconSize(QSize(kIconSize, kIconSize));

    emptyText_ = new QLabel(texts::kReadingApplications);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setFont(textFont(TextStyle::callout));
    emptyText_->setForegroundRole(QPalette::PlaceholderText);

    // "从文件添加…" stands apart, at the left; the dialog's own buttons at the right.
    fromFile_ = new QPushButton(texts::kAddFromFile);
    // A QDialog button with auto-default takes over Return while it has focus. Turning it off here
    // and on Cancel leaves "Add" as the default.
    fromFile_->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(texts::kCancel, QDialogButtonBox::RejectRole)->setAutoDefault(false);
    confirm_ = buttons->addButton(texts::kAdd, QDialogButtonBox::AcceptRole);
    confirm_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(message);
    layout->addWidget(list_, 1);
    layout->addWidget(emptyText_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(fromFile_);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    // The list and the text share the same place with equal stretch; updateState shows one of them
    // at a time.
    list_->hide();

    connect(search_, &QLineEdit::textChanged, this, &ApplicationPickerDialog::search);
    connect(list_, &QListView::activated, this, [this] {
        // A row can be activated without being selectable, which would otherwise close the dialog
        // with nothing chosen.
        if (!list_->selectionModel()->selectedIndexes().isEmpty())
            accept();
    });
    // Must come after setModel, which gives the view a new selection model.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ApplicationPickerDialog::updateState);
    connect(fromFile_, &QPushButton::clicked, this, &ApplicationPickerDialog::chooseFromFile);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateState();

    // Reading a few hundred entries takes a moment; the dialog is shown meanwhile.
    reader_ = std::thread([this, folders = std::move(folders)] {
        // Runs on the reading thread and uses just its own copy of the folders; no widget is
        // touched here.
        auto applications = linux_platform::installedApplications(folders);
        // The queued call runs showApplications in the dialog's thread, from its event loop. One
        // still waiting when the dialog is destroyed is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, applications = std::move(applications)]() mutable {
                showApplications(std::move(applications));
            },
            Qt::QueuedConnection);
    });
}

// Waits for the read to end. The thread uses the dialog's pointer to post its result, and
// destroying a std::thread that was not joined ends the program.
ApplicationPickerDialog::~ApplicationPickerDialog() {
    reader_.join();
}

void ApplicationPickerDialog::showApplications(
    std::vector<linux_platform::InstalledApplication> applications) {
    applications_->setApplications(std::move(applications), managedPaths_, managedIdentifiers_);
    // Set before the search, whose updateState reads it to decide whether the list may show.
    loaded_ = true;
    // Applies what was typed while the applications were being read.
    search(search_->text());
    emit applicationsLoaded();
}

void ApplicationPickerDialog::search(const QString& text) {
    // The selection follows the applications, not the rows.
    QStringList selected;
    // Kept as paths because a new query changes the row numbers. With rows 2 and 5 selected and a
    // query that leaves just the second of them, at row 0, row 0 ends up selected. The other is
    // dropped and does not come back when the query is cleared.
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
        selected << index.data(InstalledApplicationModel::PathRole).toString();
    applications_->setQuery(text);
    QItemSelection selection;
    for (const QString& path : selected)
        if (const auto row = applications_->row(path))
            selection.select(applications_->index(*row), applications_->index(*row));
    // Without one, the first application that can be picked, so Return adds it.
    if (selection.isEmpty() && !text.trimmed().isEmpty()) {
        // Skips rows whose flags forbid selection. A blank query does not get here, so nothing is
        // picked before the user types or clicks.
        for (int row = 0; row < applications_->rowCount(); ++row) {
            if (applications_->flags(applications_->index(row)) & Qt::ItemIsSelectable) {
                selection.select(applications_->index(row), applications_->index(row));
                break;
            }
        }
    }
    // An empty selection clears the old one here.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!selection.isEmpty()) {
        // Moves the current row without touching the selection just made, so the arrow keys go on
        // from there.
        list_->selectionModel()->setCurrentIndex(selection.indexes().first(),
                                                 QItemSelectionModel::NoUpdate);
        list_->scrollTo(selection.indexes().first());
    }
    // Called directly because the row count can change while the selection stays empty, and then
    // no selection signal would come.
    updateState();
}

void ApplicationPickerDialog::updateState() {
    const bool empty = applications_->rowCount() == 0;
    list_->setVisible(loaded_ && !empty);
    emptyText_->setVisible(!loaded_ || empty);
    // Tells two empty lists apart: no applications at all, or some that the query filters out.
    // Before loading, the reading text from the constructor stays.
    if (loaded_)
        emptyText_->setText(applications_->applicationCount() == 0 ? texts::kNoApplicationsInstalled
                                                                   : texts::kNoApplicationsMatch);
    confirm_->setEnabled(!list_->selectionModel()->selectedIndexes().isEmpty());
}

std::vector<fs::path> ApplicationPickerDialog::chosen() const {
    if (chosenFile_)
        return {*chosenFile_};
    QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    // The selection model gives its indexes in no promised order; sorting adds the applications in
    // the order the list shows them.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<fs::path> paths;
    for (const QModelIndex& index : selected)
        paths.emplace_back(
            index.data(InstalledApplicationModel::PathRole).toString().toStdString());
    return paths;
}

void ApplicationPickerDialog::chooseFromFile() {
    // Cancelling the file dialog leads back to this one, still open with its selection.
    const auto file = chooseFile_(this);
    if (!file)
        return;
    // Set before accept, since chosen() returns it in place of the list's selection.
    chosenFile_ = ApplicationPicker::applicationOf(file->toStdString());
    accept();
}

// Typing in the search field moves through the list with the arrow keys and adds with Return.
bool ApplicationPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Focus stays in the search field, so typing can go on. Left, Right, Home and End are
            // not passed on and still move the text cursor.
            QApplication::sendEvent(list_, event);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (confirm_->isEnabled())
                accept();
            // Swallowed even when nothing can be added, so the key goes no further than this
            // filter.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ApplicationPicker::addApplication(MeridelModel& model, QWidget* parent) {
    auto folders = linux_platform::InstalledApplicationFolders::standard();
    // The bundle the model refuses as Meridel itself, whose entry carries its identifier too.
    folders.ownIdentifier = linux_platform::ownBundleIdentifier();
    ApplicationPickerDialog dialog(model, std::move(folders), parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog must still exist here, as chosen() reads its list.
    addChosen(model, dialog.chosen(), parent);
}

// Handles each path by itself: a failure is reported through the alert and the next path still
// gets its turn. An empty alert stands for the message box of showError.
void ApplicationPicker::addChosen(MeridelModel& model, const std::vector<fs::path>& paths,
                                  QWidget* parent, AlertPresenter alert) {
    if (!alert)
        alert = showError;
    for (const auto& chosen : paths) {
        // Repeating this for a path that chooseFromFile already traced changes nothing.
        fs::path path = applicationOf(chosen);
        // A bare program is managed through an entry of Meridel's own.
        if (path.extension() != ".desktop" && !isBundlePath(path) &&
            linux_platform::isAddableProgram(path)) {
            const auto data = userDataFolder();
            // Without a data folder no entry can be written, and the text for that takes the same
            // error route as a failed write.
            const auto written =
                data ? linux_platform::writeProgramEntry(path, *data / "Meridel" / "entries")
                     : Result<fs::path, std::string>(texts::kNoDataFolder.str());
            if (!written) {
                alert(parent, QString::fromStdString(written.error()));
                continue;
            }
            // From here the entry stands for the program; the model is given the entry's path.
            path = written.value();
        }
        // A path of no known kind gets here unchanged, and the model's refusal becomes the
        // message.
        auto added = model.addApplication(path);
        if (!added)
            alert(parent, QString::fromStdString(describe(added.error())));
    }
}

// Walks up from the file itself and returns the innermost bundle: "/opt/Foo.app/bin/foo" gives
// "/opt/Foo.app". With no bundle around it, the file comes back as it was. The root test ends the
// loop, because the root's parent is the root again; a relative path ends at the empty one.
fs::path ApplicationPicker::applicationOf(const fs::path& file) {
    for (fs::path folder = file; !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        std::error_code error;
        if (isBundlePath(folder) && fs::is_directory(folder, error))
            return folder;
    }
    return file;
}

// Follows the same kinds as addChosen, so a file inside a bundle counts as that bundle. A failed
// file system query answers false instead of throwing.
bool ApplicationPicker::isAddable(const fs::path& file) {
    const fs::path path = applicationOf(file);
    std::error_code error;
    if (isBundlePath(path))
        return fs::is_directory(path, error);
    if (path.extension() == ".desktop")
        return fs::is_regular_file(path, error);
    return linux_platform::isAddableProgram(path);
}

std::optional<QString> ApplicationPicker::chooseFile(QWidget* parent) {
    ApplicationFileDialog dialog(parent, texts::kPickerTitle);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, texts::kAdd);
    dialog.setNameFilters(
        {texts::kFilterAllFiles, texts::kFilterDesktopEntries, texts::kFilterAppImages});
    const QString applications = QDir::homePath() + "/Applications";
    dialog.setDirectory(QFileInfo(applications).isDir() ? applications : QDir::homePath());
    // Entering a bundle, as a desktop's own dialog does when one is opened, chooses it too.
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&](const QString& folder) {
        if (isBundlePath(folder.toStdString()))
            dialog.takeBundle(folder);
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Checked before the selected files, since a bundle that was entered need not be among them.
    if (dialog.bundle)
        return dialog.bundle;
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
}

// Blocks until it is closed, so several failures from addChosen appear one after another.
void ApplicationPicker::showError(QWidget* parent, const QString& message) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle("Meridel");
    box.setText(message);
    box.addButton(texts::kOk, QMessageBox::AcceptRole);
    box.exec();
}

} // namespace meridel::ui
