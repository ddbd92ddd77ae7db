#pragma once

// The detail column for one managed application: the header with icon, name, run state and the
// launch button; the current time in the application's zone, ticking every second; the zone
// with "更改", which opens the time zone picker; the compatibility switch for the applications
// that support it; the takeover switch, the bundle identifier, the location and "移除…"; and a
// technical note. Every change goes through the model; the view keeps only whether the picker
// and the remove confirmation are showing. Narrow, it wraps its texts and puts the launch button
// below the name.

#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "model/ApplicationRuntimeStatus.h"
#include "storage/Uuid.h"
#include "timezones/LocalTimeText.h"
#include "widgets/Controls.h"
#include "window/TimeZonePickerView.h"

class QAbstractButton;
class QGridLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace meridel {
struct ManagedApplication;
}

namespace meridel::ui {

class ActivitySpinner;
class ModelAdapter;
class ToggleSwitch;

class ApplicationDetailView : public QScrollArea {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    ApplicationDetailView(ModelAdapter& adapter, Uuid applicationID, QWidget* parent = nullptr);

    const Uuid& applicationID() const { return applicationID_; }

    // Redraws from the model's current record and run state.
    void refresh();
    // Redraws the clock card for the clock's current moment.
    void tick();
    // The moment the clock card shows; the system clock unless a test sets another.
    void setClock(Clock clock);

    void showTimeZonePicker();
    void showRemoveConfirmation();
    bool showingTimeZonePicker() const { return !picker_.isNull(); }
    bool showingRemoveConfirmation() const { return !confirmation_.isNull(); }

    // Parts the tests look at.
    QWidget* content() const { return column_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return statusText_; }
    QLabel* statusSymbolLabel() const { return statusSymbol_; }
    QPushButton* launchButton() const { return launch_; }
    ActivitySpinner* launchSpinner() const { return spinner_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* dateLabel() const { return date_; }
    QAbstractButton* zoneButton() const { return zoneButton_; }
    QLabel* zoneNameLabel() const { return zoneName_; }
    QLabel* zoneIdentifierLabel() const { return zoneIdentifier_; }
    QWidget* compatibilityCard() const { return compatibilityCard_; }
    QWidget* sandboxNote() const { return sandboxNote_; }
    QLabel* identifierTitle() const { return identifierTitle_; }
    QLabel* compatibilityTitle() const { return compatibilityTitle_; }
    ToggleSwitch* compatibilitySwitch() const { return compatibilitySwitch_; }
    QWidget* compatibilityMessageRow() const { return messageRow_; }
    QLabel* compatibilityMessage() const { return message_; }
    ToggleSwitch* takeoverSwitch() const { return takeoverSwitch_; }
    QLabel* startsNote() const { return startsNote_; }
    QPushButton* routeOwnEntryButton() const { return replaceOwnEntry_; }
    QLabel* bundleIdentifierLabel() const { return bundleIdentifier_; }
    QTextEdit* pathText() const { return path_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* removeButton() const { return remove_; }
    TimeZonePickerView* timeZonePicker() const { return picker_; }
    QMessageBox* removeConfirmation() const { return confirmation_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const ManagedApplication* application() const;
    QWidget* makeHeader();
    QWidget* makeLocalTimeCard();
    QWidget* makeConfigurationCard();
    QWidget* makeCompatibilityCard();
    QWidget* makeBehaviorCard();
    // The refresh of each part: the header (icon, name, run state, launch button) and each card.
    void refreshHeader(const ManagedApplication& record, const ApplicationRuntimeStatus& status);
    void refreshConfigurationCard(const ManagedApplication& record, bool busy);
    void refreshCompatibilityCard(const ManagedApplication& record, bool busy);
    void refreshBehaviorCard(const ManagedApplication& record, bool busy);
    QWidget* makeTechnicalNote();
    // Arms the clock's next tick, at a new second `atLeast` away or more.
    void startTicker(std::chrono::milliseconds atLeast);
    // The margins and the launch button's place for the width the view has.
    void arrange();

    ModelAdapter& adapter_;
    Uuid applicationID_;
    Clock clock_;
    QTimer ticker_;
    // The clock card's texts for the zone it shows; made again when the zone changes.
    std::string clockZone_;
    // The minute and zone the date line was worked out for.
    std::int64_t dateMinute_ = -1;
    std::string dateZone_;
    std::optional<LocalTimeText> clockText_;
    QString shownBundlePath_;
    // What the status symbol and the launch button were drawn for: a refresh that changes
    // neither draws nothing (the model refreshes every two seconds).
    QString symbolDrawnFor_;
    // What the launch button shows; none before the first refresh.
    enum class LaunchShows { busy, restart, launch };
    std::optional<LaunchShows> launchShows_;
    QString zoneNameFor_; // the zone and the minute the zone's name was worked out for

    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QGridLayout* headerLayout_ = nullptr;
    bool launchBeside_ = true; // the launch button beside the name, or below it
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* launch_ = nullptr;
    ActivitySpinner* spinner_ = nullptr;
    TabularDigitsLabel* time_ = nullptr;
    QLabel* date_ = nullptr;
    QAbstractButton* zoneButton_ = nullptr;
    QLabel* zoneName_ = nullptr;
    QLabel* zoneIdentifier_ = nullptr;
    QWidget* compatibilityCard_ = nullptr;
    QWidget* sandboxNote_ = nullptr;
    QLabel* identifierTitle_ = nullptr;
    QLabel* compatibilityTitle_ = nullptr;
    ToggleSwitch* compatibilitySwitch_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* message_ = nullptr;
    ToggleSwitch* takeoverSwitch_ = nullptr;
    QLabel* startsNote_ = nullptr;
    QPushButton* replaceOwnEntry_ = nullptr;
    QLabel* bundleIdentifier_ = nullptr;
    QTextEdit* path_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPointer<TimeZonePickerView> picker_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace meridel::ui
