/*
 * Lets the user pick application folders and hands them to the model. The dialog browses one
 * folder at a time; setFolder keeps the file model, the list and the location field in step, and
 * selection changes decide whether the add button is enabled. Once the dialog is accepted, the
 * selected bundles are read from it and added one by one, with refusals reported along the way.
 */
#include "ApplicationPicker.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include "MeridelModel.h"

namespace meridel::ui {

namespace {

// Judged by the name alone, in any letter case: "Editor.APP" counts too.
bool isBundle(const QString& path) {
    return path.endsWith(".app", Qt::CaseInsensitive);
}

} // namespace

ApplicationPickerDialog::ApplicationPickerDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("选择要单独设置时区的应用");
    setModal(true);
    resize(640, 460);

    auto* message = new QLabel("目标应用需要从Meridel启动，时区配置才会生效。");
    message->setWordWrap(true);

    auto* up = new QToolButton;
    up->setText("↑");
    up->setToolTip("上一级文件夹");
    location_ = new QLineEdit;
    location_->setReadOnly(true);
    auto* bar = new QHBoxLayout;
    bar->addWidget(up);
    bar->addWidget(location_, 1);

    files_ = new QFileSystemModel(this);
    // Applications are folders here, so plain files are left out of the list.
    files_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    files_->setReadOnly(true);
    list_ = new QListView;
    list_->setModel(files_);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);

    auto* buttons = new QDialogButtonBox;
    confirm_ = buttons->addButton("添加", QDialogButtonBox::AcceptRole);
    buttons->addButton("取消", QDialogButtonBox::RejectRole);
    confirm_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(bar);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);

    connect(up, &QToolButton::clicked, this, [this] {
        QDir folder(this->folder());
        // At the root there is no parent: cdUp returns false and the view stays where it is.
        if (folder.cdUp())
            setFolder(folder.absolutePath());
    });
    connect(list_, &QListView::activated, this, &ApplicationPickerDialog::openItem);
    // The selection model exists only once setModel has run; a later setModel would replace it and
    // leave this connection on the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ApplicationPickerDialog::updateConfirm);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Comes last because setFolder uses the file model, the list, the location field and the
    // button.
    setFolder(startFolder());
}

QString ApplicationPickerDialog::startFolder() {
    const QString home = QDir::homePath();
    for (const QString& candidate : {home + "/Applications", QString("/Applications")})
        if (QFileInfo(candidate).isDir())
            return candidate;
    return home;
}

void ApplicationPickerDialog::setFolder(const QString& folder) {
    // The root path makes the file model load and watch the folder; the root index makes the list
    // show it. Both are needed.
    files_->setRootPath(folder);
    list_->setRootIndex(files_->index(folder));
    // The field is also the record of the current folder: folder() reads it back.
    location_->setText(folder);
    // On the first call nothing is selected, so the button starts disabled.
    updateConfirm();
}

QString ApplicationPickerDialog::folder() const {
    return location_->text();
}

std::vector<std::filesystem::path> ApplicationPickerDialog::chosen() const {
    std::vector<std::filesystem::path> bundles;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
        const QString path = files_->filePath(index);
        // openItem can accept the dialog without regard to the button's state, so a mixed
        // selection can arrive here; its plain folders are dropped.
        if (isBundle(path))
            bundles.emplace_back(path.toStdString());
    }
    return bundles;
}

// A bundle is chosen like a file; any other folder is opened.
void ApplicationPickerDialog::openItem(const QModelIndex& index) {
    const QString path = files_->filePath(index);
    if (isBundle(path))
        accept();
    else
        setFolder(path);
}

void ApplicationPickerDialog::updateConfirm() {
    const auto selected = list_->selectionModel()->selectedIndexes();
    // Starts false for an empty selection, which the loop would otherwise leave as true.
    bool onlyBundles = !selected.isEmpty();
    // One plain folder among several bundles is enough to disable the button.
    for (const QModelIndex& index : selected)
        onlyBundles = onlyBundles && isBundle(files_->filePath(index));
    confirm_->setEnabled(onlyBundles);
}

void ApplicationPicker::addApplication(MeridelModel& model, QWidget* parent) {
    ApplicationPickerDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The choice is read while the dialog, and with it the list's selection, still exists.
    addChosen(model, dialog.chosen(), parent);
}

void ApplicationPicker::addChosen(MeridelModel& model,
                                  const std::vector<std::filesystem::path>& bundles,
                                  QWidget* parent, AlertPresenter alert) {
    // An empty std::function cannot be called, so the default is filled in before the loop.
    if (!alert)
        alert = showError;
    for (const auto& bundle : bundles) {
        auto added = model.addApplication(bundle);
        // A refusal does not end the loop: if the second of three bundles is refused, the third is
        // still tried.
        if (!added)
            alert(parent, QString::fromStdString(describe(added.error())));
    }
}

void ApplicationPicker::showError(QWidget* parent, const QString& message) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle("Meridel");
    box.setText(message);
    box.addButton("好", QMessageBox::AcceptRole);
    // Blocks in its own event loop until dismissed, which is what makes several alerts appear one
    // after another.
    box.exec();
}

} // namespace meridel::ui
