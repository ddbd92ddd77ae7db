#pragma once

// The sheet "选择时区": every zone of the catalog in a list, a search field that narrows it
// (Chinese and English place names, IANA identifiers, offsets such as UTC+08), a check mark on
// the configured zone, and "取消". Choosing a row hands its identifier to the callback, then
// closes the sheet; the picker changes no configuration itself.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "timezones/TimeZoneSearch.h"
#include "timezones/TimezoneChoice.h"

class QLineEdit;
class QListView;
class QPushButton;

namespace meridel::ui {

class TimeZoneRows;

class TimeZonePickerView : public QDialog {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const std::string& identifier)>;

    // The list is made once, now, for the current moment; it is not refreshed while open.
    TimeZonePickerView(std::string selectedIdentifier, OnSelect onSelect,
                       QWidget* parent = nullptr);

    // The identifiers of the rows shown, in order.
    std::vector<std::string> shownIdentifiers() const;
    // Chooses the shown row at `row`, as a click on it does.
    void choose(int row);

    // Parts the tests look at.
    QLineEdit* searchField() const { return search_; }
    QPushButton* cancelButton() const { return cancel_; }
    QListView* list() const { return list_; }
    QWidget* emptyState() const { return empty_; }

private:
    void refilter();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::string selectedIdentifier_;
    OnSelect onSelect_;
    std::vector<TimezoneChoice> choices_;
    TimeZoneSearch searchRules_;
    std::vector<icu::UnicodeString> foldedTexts_;
    TimeZoneRows* rows_;
    QLineEdit* search_;
    QPushButton* cancel_;
    QListView* list_;
    QWidget* empty_;
};

} // namespace meridel::ui
