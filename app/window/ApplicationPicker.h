#pragma once

// Adding applications. The picker lists the installed applications (desktop entries of every
// source and the *.app bundles of the application folders) with a search field; several can be
// added at once. "从文件添加…" opens the desktop's own file dialog for a desktop entry, an .app
// folder, an AppImage or an executable; drops onto the window take the same kinds.

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "entries/InstalledApplications.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace meridel {
class MeridelModel;
}

namespace meridel::ui {

class IconLoader;
class InstalledApplicationModel;

class ApplicationPickerDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for a file to add; nullopt when the user cancels.
    using FileChooser = std::function<std::optional<QString>(QWidget* parent)>;

    // Lists the applications of `folders` (read on a thread of their own, so the dialog shows at
    // once); those `model` manages are marked.
    ApplicationPickerDialog(const MeridelModel& model,
                            linux_platform::InstalledApplicationFolders folders,
                            QWidget* parent = nullptr);
    ~ApplicationPickerDialog() override;

    // The chosen applications, in list order, or the one file chosen through "从文件添加…".
    std::vector<std::filesystem::path> chosen() const;

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    bool isLoaded() const { return loaded_; }

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* fileButton() const { return fromFile_; }
    InstalledApplicationModel* applications() const { return applications_; }

signals:
    void applicationsLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showApplications(std::vector<linux_platform::InstalledApplication> applications);
    void search(const QString& text);
    void updateState();
    void chooseFromFile();

    QStringList managedPaths_;
    QStringList managedIdentifiers_;
    IconLoader* icons_;
    InstalledApplicationModel* applications_;
    QLineEdit* search_;
    QListView* list_;
    QLabel* emptyText_;
    QPushButton* fromFile_;
    QPushButton* confirm_;
    FileChooser chooseFile_;
    std::optional<std::filesystem::path> chosenFile_;
    bool loaded_ = false;
    std::thread reader_;
};

class ApplicationPicker {
public:
    // Shows the alert for a refused application; replaced in tests.
    using AlertPresenter = std::function<void(QWidget* parent, const QString& message)>;

    // Opens the picker and adds what is chosen.
    static void addApplication(MeridelModel& model, QWidget* parent);

    // Adds the chosen paths in order; each refusal is shown with `alert` (a modal alert by
    // default) before going on with the next.
    static void addChosen(MeridelModel& model, const std::vector<std::filesystem::path>& paths,
                          QWidget* parent, AlertPresenter alert = {});

    // What a chosen or dropped file stands for: the .app folder around it when it lies in one
    // (a file dialog that cannot choose folders picks a file inside), else the file itself.
    static std::filesystem::path applicationOf(const std::filesystem::path& file);

    // Whether a dropped or chosen file is one of the kinds that can be added: a desktop entry,
    // an .app folder, an AppImage or an executable.
    static bool isAddable(const std::filesystem::path& file);

    // The desktop's own file dialog for one file to add.
    static std::optional<QString> chooseFile(QWidget* parent);

    // The modal alert made from an error's description.
    static void showError(QWidget* parent, const QString& message);
};

} // namespace meridel::ui
