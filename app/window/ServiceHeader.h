#pragma once

// The takeover service's header above the application list: a badge, "接管服务已开启" or
// "接管服务已暂停", the system zone, and the switch.

#include <QWidget>

class QLabel;

namespace meridel::ui {

class ToggleSwitch;

class ModelAdapter;

class ServiceHeader : public QWidget {
    Q_OBJECT
public:
    explicit ServiceHeader(ModelAdapter& adapter, QWidget* parent = nullptr);

    void refresh();
    QLabel* badgeLabel() const { return badge_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* zoneLabel() const { return zone_; }
    ToggleSwitch* serviceSwitch() const { return switch_; }

private:
    ModelAdapter& adapter_;
    QLabel* badge_;
    // What the badge was drawn for (the service's state and the palette's colour): the refresh
    // every two seconds draws it again only when that changed.
    QString badgeDrawnFor_;
    QLabel* title_;
    QLabel* zone_;
    ToggleSwitch* switch_;
};

} // namespace meridel::ui
