#include "window/WelcomeView.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ModelAdapter.h"
#include "WindowTexts.h"
#include "widgets/Controls.h"
#include "widgets/Symbols.h"

namespace meridel::ui {

namespace {

// One numbered step.
QWidget* step(const QString& number, const QString& text) {
    auto* row = new QWidget;
    auto* badge = new QLabel(number);
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(
        QString("QLabel { color: %1; background: %2; border-radius: 11px;"
                " font-weight: bold; }")
            .arg(accentColor().name(), withOpacity(accentColor(), 0.12).name(QColor::HexArgb)));
    auto* label = new QLabel(text);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(badge);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

WelcomeView::WelcomeView(ModelAdapter& adapter, QWidget* parent)
    : QWidget(parent), adapter_(adapter) {
    setAutoFillBackground(true);
    auto* badge = new QLabel;
    badge->setPixmap(
        symbolBadge("clock.arrow.2.circlepath", accentColor(), 0.1, 112, 56, accentColor()));
    badge->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(texts::kWelcomeTitle);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(21);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    // A long title (in a longer language) wraps rather than being cut.
    title->setWordWrap(true);
    sentence_ = new QLabel;
    sentence_->setAlignment(Qt::AlignCenter);
    sentence_->setStyleSheet(QString("color: %1").arg(secondaryColor().name()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(9);
    texts->addWidget(title);
    texts->addWidget(sentence_);

    add_ = new QPushButton(symbolIcon("plus", Qt::white, 16), texts::kAddFirstApplication);
    add_->setMinimumHeight(34);
    add_->setDefault(true);
    // The focus shows as a ring around the button, not as a rectangle inside it.
    add_->setStyleSheet(QString("QPushButton { background: %1; color: white; border-radius: 7px;"
                                " padding: 6px 16px; font-weight: 600; outline: none; }")
                            .arg(accentColor().name()));
    addFocusRing(add_, 7);
    // At least its text's width, whichever the language.
    add_->setMinimumWidth(std::max(138 + 40, add_->sizeHint().width()));

    auto* steps = new QFrame;
    steps->setObjectName("steps");
    steps->setStyleSheet("QFrame#steps { background: rgba(120, 120, 128, 0.1);"
                         " border-radius: 12px; }");
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(18, 18, 18, 18);
    stepsLayout->setSpacing(11);
    stepsLayout->addWidget(step("1", texts::text(texts::kWelcomeFirstStep)));
    stepsLayout->addWidget(step("2", texts::kWelcomeSecondStep));
    stepsLayout->addWidget(step("3", texts::kWelcomeThirdStep));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 50, 50, 50);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addLayout(texts);
    layout->addWidget(add_, 0, Qt::AlignHCenter);
    layout->addWidget(steps, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(add_, &QPushButton::clicked, this, &WelcomeView::addRequested);
    refresh();
}

void WelcomeView::refresh() {
    const QString zone = QString::fromStdString(adapter_.model().systemTimeZoneIdentifier());
    sentence_->setText(QString(texts::kWelcomeSentence).arg(zone));
}

} // namespace meridel::ui
