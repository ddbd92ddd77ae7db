/*
 * Builds the header's widgets once and afterwards rewrites only their contents, in refresh(). A
 * change of the switch goes to the model, and refresh() brings the model's state back to the
 * switch with its signals blocked, so that the two directions never feed each other.
 */
#include "window/ServiceHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "ModelAdapter.h"
#include "WindowTexts.h"
#include "widgets/Controls.h"
#include "widgets/Symbols.h"

namespace meridel::ui {

ServiceHeader::ServiceHeader(ModelAdapter& adapter, QWidget* parent)
    : QWidget(parent), adapter_(adapter) {
    badge_ = new QLabel;
    badge_->setFixedSize(38, 38);
    title_ = new QLabel;
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    // As wide as the longer of its two texts, so that switching never moves the switch.
    const QFontMetrics titleMetrics(headline);
    title_->setMinimumWidth(std::max(titleMetrics.horizontalAdvance(texts::kServiceOn),
                                     titleMetrics.horizontalAdvance(texts::kServicePaused)));
    // The zone's name may be long: shortened, and whole in its tooltip.
    zone_ = new ElidingLabel;
    QFont caption = zone_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    zone_->setFont(caption);
    zone_->setStyleSheet(QString("color: %1").arg(secondaryColor().name()));
    switch_ = new ToggleSwitch(ToggleSwitch::Size::small);
    switch_->setAccessibleName(texts::kServiceSwitch);
    switch_->setToolTip(texts::kServiceSwitch);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(zone_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(11);
    layout->addWidget(badge_);
    layout->addLayout(texts);
    layout->addSpacing(4);
    // The stretch takes up the spare width and keeps the switch at the trailing edge.
    layout->addStretch(1);
    layout->addWidget(switch_);

    // Only the model is written here; the badge and the title follow at the next refresh().
    connect(switch_, &ToggleSwitch::toggled, this,
            [this](bool on) { adapter_.model().setServiceEnabled(on); });
    refresh();
}

void ServiceHeader::refresh() {
    const MeridelModel& model = adapter_.model();
    const bool on = model.serviceEnabled();
    const QColor green(0x34, 0xc7, 0x59);
    const QString badgeFor = QString("%1 %2").arg(on).arg(secondaryColor().rgba());
    // The key is never empty while badgeDrawnFor_ starts empty, so the first refresh() draws the
    // badge.
    if (badgeFor != badgeDrawnFor_) {
        badge_->setPixmap(
            on ? symbolBadge("bolt.horizontal.circle.fill", green, 0.16, 38, 20, green)
               : symbolBadge("pause.circle.fill", secondaryColor(), 0.12, 38, 20,
                             secondaryColor()));
        badgeDrawnFor_ = badgeFor;
    }
    title_->setText(on ? texts::kServiceOn : texts::kServicePaused);
    const QString zone = QString::fromStdString(model.systemTimeZoneIdentifier());
    zone_->setText(QString(texts::kSystemZoneLine).arg(zone));
    zone_->setToolTip(zone);
    // Without the blocker, a refresh that changes the switch would run the constructor's handler
    // and write the value just read back into the model.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
}

} // namespace meridel::ui
