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

// A wrapping label that asks for the width of its lines unwrapped: it wraps only where the
// window leaves less (a QLabel that wraps asks for a narrower, squarer shape).
class LineLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override {
        const QRect lines = fontMetrics().boundingRect(
            QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), int(alignment()), text());
        const QMargins margins = contentsMargins();
        const int width = lines.width() + margins.left() + margins.right() + 2 * margin();
        return {width, heightForWidth(width)};
    }
};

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
    auto* label = new LineLabel(text);
    label->setWordWrap(true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(badge, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

WelcomeView::WelcomeView(ModelAdapter& adapter, QWidget* parent)
    : QScrollArea(parent), adapter_(adapter) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No Tab stop of its own: Tab reaches the button, and the area scrolls to it.
    setFocusPolicy(Qt::NoFocus);
    scrollToFocus(this);
    auto* page = new QWidget;
    page->setBackgroundRole(QPalette::Window);
    page->setAutoFillBackground(true);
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
    sentence_ = new LineLabel;
    sentence_->setAlignment(Qt::AlignCenter);
    sentence_->setWordWrap(true);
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

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 40, 24, 40);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addLayout(texts);
    layout->addWidget(add_, 0, Qt::AlignHCenter);
    // Centred by stretches rather than an alignment, which would leave it the height its steps
    // take at the whole width, too short for them wrapped at its own.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(steps);
    centred->addStretch(1);
    layout->addLayout(centred);
    layout->addStretch(1);
    setWidget(page);

    connect(add_, &QPushButton::clicked, this, &WelcomeView::addRequested);
    refresh();
}

void WelcomeView::refresh() {
    const QString zone = QString::fromStdString(adapter_.model().systemTimeZoneIdentifier());
    sentence_->setText(QString(texts::kWelcomeSentence).arg(zone));
}

} // namespace meridel::ui
