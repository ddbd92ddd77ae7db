#pragma once

// The dialog through which applications are added: *.app folders are chosen like files, several
// at once; each chosen bundle is then added to the model, and each refusal shown in an alert of
// its own.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <vector>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace meridel {
class MeridelModel;
}

namespace meridel::ui {

class ApplicationPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ApplicationPickerDialog(QWidget* parent = nullptr);

    // The folder the dialog opens in: ~/Applications, else /Applications, else the home folder.
    static QString startFolder();

    void setFolder(const QString& folder);
    QString folder() const;
    // The chosen bundles, in the order they were selected.
    std::vector<std::filesystem::path> chosen() const;
    QListView* list() const { return list_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    void openItem(const QModelIndex& index);
    void updateConfirm();

    QFileSystemModel* files_;
    QListView* list_;
    QLineEdit* location_;
    QPushButton* confirm_;
};

class ApplicationPicker {
public:
    // Shows the alert for a refused bundle; replaced in tests.
    using AlertPresenter = std::function<void(QWidget* parent, const QString& message)>;

    // Asks for bundles and adds each to the model.
    static void addApplication(MeridelModel& model, QWidget* parent);

    // Adds the chosen bundles in order; each refusal is shown with `alert` (a modal alert by
    // default) before going on with the next.
    static void addChosen(MeridelModel& model, const std::vector<std::filesystem::path>& bundles,
                          QWidget* parent, AlertPresenter alert = {});

    // The modal alert made from an error's description.
    static void showError(QWidget* parent, const QString& message);
};

} // namespace meridel::ui
