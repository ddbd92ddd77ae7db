#include "window/ApplicationDetailView.h"

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "EntryRouting.h"
#include "ModelAdapter.h"
#include "WindowTexts.h"
#include "records/ManagedApplication.h"
#include "services/Scheduler.h"
#include "timezones/LocalTimeText.h"
#include "timezones/TimezoneCatalog.h"
#include "widgets/ApplicationIcon.h"
#include "widgets/Controls.h"
#include "widgets/Symbols.h"
#include "window/TimeZonePickerView.h"

namespace meridel::ui {

namespace {

// Text from records and receipts is shown as typed, never read as markup.
QLabel* plainLabel(const QString& text = {}, TextStyle style = TextStyle::body,
                   QFont::Weight weight = QFont::Normal) {
    // Made without a parent; the widget whose layout takes the label becomes its owner.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(style, weight));
    return label;
}

// Labels take their colour from a style sheet, which no parent's palette overrides. The sheet
// is set only when it changes: every model change redraws the detail, and setting a sheet makes
// Qt parse it and polish the label again.
void setColor(QWidget* widget, const QColor& color) {
    if (qobject_cast<QLabel*>(widget)) {
        // The disabled colour takes 0.4 of the colour's own alpha, so a tint that is already faint
        // fades further: 1.0 becomes 0.4 and 0.6 becomes 0.24. HexArgb is needed because the short
        // form of name() drops the alpha.
        const QString sheet =
            QString("QLabel { color: %1; } QLabel:disabled { color: %2; }")
                .arg(color.name(QColor::HexArgb),
                     withOpacity(color, color.alphaF() * 0.4).name(QColor::HexArgb));
        if (widget->styleSheet() != sheet)
            widget->setStyleSheet(sheet);
        return;
    }
    // Other widgets get the colour in both text roles. The palette is copied, changed and set
    // back, which leaves its other roles as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* symbolLabel(const QString& name, const QColor& color, int size) {
    auto* label = new QLabel;
    // Drawn once, in the colour given here. A symbol that changes with the record, like the status
    // symbol, has a label of its own that refreshHeader() redraws.
    label->setPixmap(symbolIcon(name, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// A symbol beside a wrapped caption in the secondary colour.
QWidget* captionWithSymbol(const QString& symbol, QLabel* text) {
    auto* row = new QWidget;
    text->setWordWrap(true);
    text->setFont(textFont(TextStyle::caption));
    setColor(text, secondaryColor());
    // Measured after the font is set above, so the symbol is as tall as one line of the caption.
    // Aligned to the top, it stays beside the first line when the text wraps.
    const int size = QFontMetrics(text->font()).height();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, secondaryColor(), size), 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// A button without chrome: its whole area is clickable, its content is any layout; a faint
// highlight under the pointer, the focus ring around it.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        // As tall as its content at its width: its texts wrap where the row is narrow.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes layouts ask for a height at a given width, which QWidget answers from the layout
        // installed on the button.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Has Qt repaint the button when the pointer enters or leaves; paintEvent() reads
        // underMouse() and would otherwise show an old state.
        setAttribute(Qt::WA_Hover);
        addFocusRing(this, 4, {6, 4, 6, 4});
    }
    // Until a layout is installed, both hints are an invalid QSize, which stands for no
    // preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // Paints the highlight alone; the labels inside are child widgets and paint themselves over
    // it. At rest or disabled nothing is drawn. Being pressed wins over being under the pointer:
    // 0.12 against 0.05.
    void paintEvent(QPaintEvent*) override {
        if (!isEnabled() || !(underMouse() || isDown()))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accentColor(), isDown() ? 0.12 : 0.05));
        painter.drawRoundedRect(QRectF(rect()).adjusted(-6, -4, 6, 4), 8, 8);
    }
};

// The bundle path: monospaced, selectable, wrapped anywhere and cut to two lines; the whole
// path is in the tooltip.
class PathText : public QTextEdit {
public:
    PathText() {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        // A path may have no spaces to break at, so a line may end after any character.
        setWordWrapMode(QTextOption::WrapAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setAcceptRichText(false);
        // The viewport and the style sheet both leave the background out, so the card behind shows
        // through.
        viewport()->setAutoFillBackground(false);
        setStyleSheet("QTextEdit { background: transparent; }");
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(textFont(TextStyle::caption).pointSizeF());
        setFont(font);
        // Without the document's own margin the measured height is that of the text lines alone,
        // which fitHeight() compares with one and two lines.
        document()->setDocumentMargin(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setPath(const QString& path) {
        // refresh() passes the path on every model change. Setting the same text again would clear
        // what the user has selected.
        if (toPlainText() == path)
            return;
        setPlainText(path);
        setToolTip(path);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // A new width wraps the path differently, so its height is worked out again.
        fitHeight();
    }

private:
    void fitHeight() {
        // Wraps the document at the present width before its size is read. With lines of 15
        // points, one line gives 15 and three lines give 45, cut to 30; an empty path still keeps
        // one line.
        document()->setTextWidth(viewport()->width());
        const int line = QFontMetrics(font()).lineSpacing();
        const int height = static_cast<int>(std::ceil(document()->size().height()));
        const int wanted = std::clamp(height, line, 2 * line);
        // Setting a height causes another resize event, which comes back here. The comparison ends
        // that circle once the height fits.
        if (wanted != this->height())
            setFixedHeight(wanted);
    }
};

// The focus shows as the ring around the button, not as a rectangle inside it (no outline).
QString launchStyle() {
    const QColor accent = accentColor();
    // The first three backgrounds are opaque, so the short colour name is enough; the disabled one
    // carries an alpha and needs the long form. The accent is read when the sheet is made, not at
    // each repaint.
    return QString("QPushButton { background: %1; color: white; border: none; border-radius: 7px;"
                   " padding: 8px 18px; font-weight: 600; outline: none; }"
                   " QPushButton:hover { background: %2; }"
                   " QPushButton:pressed { background: %3; }"
                   " QPushButton:disabled { background: %4; color: rgba(255, 255, 255, 0.85); }")
        .arg(accent.name(), accent.lighter(110).name(), accent.darker(115).name(),
             withOpacity(accent, 0.45).name(QColor::HexArgb));
}

} // namespace

// The adapter is held by reference and must outlive the view. The widgets are built before
// arrange() and refresh() run, since both use them without asking whether they exist.
ApplicationDetailView::ApplicationDetailView(ModelAdapter& adapter, Uuid applicationID,
                                             QWidget* parent)
    : QScrollArea(parent), adapter_(adapter), applicationID_(std::move(applicationID)),
      clock_([] { return std::chrono::system_clock::now(); }) {
    setObjectName("applicationDetail");
    // The page follows the width of the area, which is what makes its texts wrap.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Its texts wrap to any width the window gives; what cannot (a name of one long word) scrolls.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area itself is no Tab stop: it would take the focus showing nothing, an unnamed
    // "filler" for screen readers. Tab reaches each control, and the area scrolls to it.
    setFocusPolicy(Qt::NoFocus);
    scrollToFocus(this);

    auto* page = new QWidget;
    page->setBackgroundRole(QPalette::Window);
    page->setAutoFillBackground(true);
    column_ = new QWidget;
    column_->setMaximumWidth(780);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(column_);
    columnLayout_ = stack;
    stack->setSpacing(22);
    stack->addWidget(makeHeader());
    stack->addWidget(makeLocalTimeCard());
    stack->addWidget(makeConfigurationCard());
    stack->addWidget(makeCompatibilityCard());
    // Kept as a member because refreshCompatibilityCard() shows or hides it, with its symbol, for
    // each record.
    sandboxNote_ = captionWithSymbol("info.circle", plainLabel(texts::kSandboxNote));
    sandboxNote_->setObjectName("sandboxNote");
    sandboxNote_->setContentsMargins(4, 0, 4, 0);
    stack->addWidget(sandboxNote_);
    stack->addWidget(makeBehaviorCard());
    stack->addWidget(makeTechnicalNote());
    auto* centring = new QHBoxLayout;
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    // The large factor gives the column nearly all the width up to its maximum; the two stretches
    // then share the rest. A page of 1000 points leaves 780 for the column and 110 on each side.
    centring->addWidget(column_, 1000);
    centring->addStretch(1);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addLayout(centring);
    // Takes the spare height of a tall window, so the cards stay at the top at their own heights.
    pageLayout->addStretch(1);
    setWidget(page);
    arrange();

    // At each new second of the clock, armed anew at every tick (with the reconciliation of the
    // run states every other second, the window wakes the program once a second).
    ticker_.setSingleShot(true);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        // Armed before the labels are updated. The least wait of half a second keeps a timeout
        // that comes slightly off the full second from being followed by another at once.
        startTicker(std::chrono::milliseconds(500));
        tick();
    });
    connect(&adapter_, &ModelAdapter::changed, this, &ApplicationDetailView::refresh);
    // Fills the widgets for the first time, without waiting for a change of the model. The view is
    // not yet visible here, so the timer stays off until showEvent().
    refresh();
}

// Searches the model's list from the start and returns null once the record has been removed. The
// pointer leads into that list, so it is used within one call and not stored; the handlers keep
// the ID instead.
const ManagedApplication* ApplicationDetailView::application() const {
    for (const auto& application : adapter_.model().applications())
        if (application.id == applicationID_)
            return &application;
    return nullptr;
}

QWidget* ApplicationDetailView::makeHeader() {
    auto* header = new QWidget;
    icon_ = new QLabel;
    icon_->setFixedSize(68, 68);
    name_ = plainLabel({}, TextStyle::body, QFont::DemiBold);
    name_->setFont(textFont(TextStyle::body, QFont::DemiBold, 28));
    // A long name takes lines rather than the launch button's room.
    name_->setWordWrap(true);
    statusSymbol_ = new QLabel;
    statusText_ = plainLabel({}, TextStyle::subheadline, QFont::Medium);
    statusText_->setWordWrap(true);
    statusText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    // Aligned to the top so that the symbol stays at the first line of a status that wraps.
    status->addWidget(statusSymbol_, 0, Qt::AlignTop);
    status->addWidget(statusText_, 1);
    // Centred beside the icon by stretches, not by an alignment: an aligned layout would be
    // given the height of its text as wide as the whole row, too short for a wrapped name.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addStretch(1);
    texts->addWidget(name_);
    texts->addLayout(status);
    texts->addStretch(1);

    launch_ = new QPushButton;
    launch_->setObjectName("launchButton");
    launch_->setMinimumHeight(36);
    launch_->setStyleSheet(launchStyle());
    launch_->setCursor(Qt::PointingHandCursor);
    addFocusRing(launch_, 7);
    // As wide as the wider of its two texts in the user's language: it keeps its width from one
    // to the other and while busy, and a layout short of room never cuts its text.
    int launchWidth = 120;
    for (const auto& [text, symbol] : {std::pair{texts::kLaunchInThisZone, "play.fill"},
                                       std::pair{texts::kQuitAndRestart, "arrow.clockwise"}}) {
        launch_->setText(text);
        launch_->setIcon(symbolIcon(symbol, Qt::white, 14));
        // The size hint covers the padding from the style sheet and the icon, so both are set
        // before measuring. Hints of 150 and 175 give 175; two hints under 120 leave 120.
        // arrange() later relies on this minimum width.
        launchWidth = std::max(launchWidth, launch_->sizeHint().width());
    }
    launch_->setMinimumWidth(launchWidth);
    spinner_ = new ActivitySpinner(14);
    setColor(spinner_, Qt::white);
    spinner_->hide();
    // A layout on the button itself puts the spinner in its middle, where the text would be;
    // refreshHeader() empties the text while the spinner shows.
    auto* spinnerPlace = new QHBoxLayout(launch_);
    spinnerPlace->setContentsMargins(0, 0, 0, 0);
    spinnerPlace->addWidget(spinner_, 0, Qt::AlignCenter);
    // One call serves both of the button's texts: the model is told which application, not which
    // text was showing.
    connect(launch_, &QPushButton::clicked, this,
            [this] { adapter_.model().launchOrRestart(applicationID_); });

    headerLayout_ = new QGridLayout(header);
    headerLayout_->setContentsMargins(0, 0, 0, 0);
    headerLayout_->setHorizontalSpacing(18);
    headerLayout_->setVerticalSpacing(14);
    // The name's column takes the spare width, so the icon and the button keep theirs.
    headerLayout_->setColumnStretch(1, 1);
    headerLayout_->addWidget(icon_, 0, 0, Qt::AlignTop);
    headerLayout_->addLayout(texts, 0, 1);
    headerLayout_->addWidget(launch_, 0, 2, Qt::AlignVCenter);
    return header;
}

QWidget* ApplicationDetailView::makeLocalTimeCard() {
    auto* card = new Card(withOpacity(accentColor(), 0.08), Qt::transparent, 14, 22, 0);
    auto* caption = plainLabel(texts::kClockCaption, TextStyle::subheadline);
    setColor(caption, secondaryColor());
    time_ = new TabularDigitsLabel;
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(textFont(TextStyle::body, QFont::Medium, 32));
    date_ = plainLabel();
    date_->setWordWrap(true);
    setColor(date_, secondaryColor());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    texts->addWidget(caption);
    texts->addWidget(time_);
    texts->addWidget(date_);
    // The globe grows with the text: where scaledPoints() gives 46, the size is 59.8, rounded to
    // 60.
    const int globeSize = static_cast<int>(std::round(scaledPoints(46) * 1.3));
    auto* row = new QHBoxLayout;
    row->addLayout(texts, 1);
    row->addWidget(
        symbolLabel("globe.asia.australia.fill", withOpacity(accentColor(), 0.75), globeSize));
    card->content()->addLayout(row);
    return card;
}

QWidget* ApplicationDetailView::makeConfigurationCard() {
    Card* card = Card::settings(0);
    card->content()->addWidget(plainLabel(texts::kTimeZoneCardTitle, TextStyle::headline));
    card->content()->addSpacing(14);

    auto* button = new RowButton;
    button->setObjectName("zoneButton");
    // The button has no text of its own, its words being in child labels, so a screen reader needs
    // this name.
    button->setAccessibleName(texts::kChangeTimeZone);
    zoneName_ = plainLabel({}, TextStyle::body, QFont::Medium);
    zoneName_->setWordWrap(true);
    zoneIdentifier_ = plainLabel({}, TextStyle::caption);
    setColor(zoneIdentifier_, secondaryColor());
    auto* change = plainLabel(texts::kChange);
    setColor(change, accentColor());
    const int clockSize = static_cast<int>(std::round(scaledPoints(17) * 1.35));
    auto* clock = symbolLabel("clock.badge.checkmark", accentColor(), clockSize);
    const int chevronSize = static_cast<int>(std::round(scaledPoints(10)));
    auto* chevron = symbolLabel("chevron.right", withOpacity(secondaryColor(), 0.6), chevronSize);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(zoneName_);
    texts->addWidget(zoneIdentifier_);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* clockBox = new QWidget;
    // A fixed width for the symbol's column, so the texts begin at the same place whatever size
    // the clock is drawn at, up to 30.
    clockBox->setFixedWidth(30);
    auto* clockLayout = new QHBoxLayout(clockBox);
    clockLayout->setContentsMargins(0, 0, 0, 0);
    clockLayout->addWidget(clock, 0, Qt::AlignCenter);
    layout->addWidget(clockBox);
    layout->addLayout(texts, 1);
    layout->addWidget(change);
    layout->addWidget(chevron);
    // Runs after the layout is filled, because only then are the labels children of the button.
    // Letting the mouse through them makes the button receive the clicks and the pointer over its
    // whole area.
    for (QWidget* part : button->findChildren<QWidget*>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QAbstractButton::clicked, this, &ApplicationDetailView::showTimeZonePicker);
    zoneButton_ = button;
    card->content()->addWidget(button);
    return card;
}

QWidget* ApplicationDetailView::makeCompatibilityCard() {
    Card* card = Card::settings(12);
    compatibilityCard_ = card;
    compatibilityTitle_ = plainLabel({}, TextStyle::headline);
    compatibilityTitle_->setWordWrap(true);
    compatibilitySwitch_ = new ToggleSwitch;
    compatibilitySwitch_->setObjectName("compatibilitySwitch");
    // clicked() comes from the user's action and not from setChecked(), so a refresh that sets the
    // switch does not write back to the model.
    connect(compatibilitySwitch_, &QAbstractButton::clicked, this, [this](bool checked) {
        adapter_.model().setCompatibilityMode(checked, applicationID_);
        // The switch has already flipped when this runs. Reading the record again puts it back if
        // the model did not take the change.
        refresh();
    });
    auto* toggle = new QHBoxLayout;
    toggle->addWidget(compatibilityTitle_, 1);
    toggle->addWidget(compatibilitySwitch_, 0, Qt::AlignTop);
    card->content()->addLayout(toggle);

    auto* explanation = plainLabel(texts::kCompatibilityExplanation, TextStyle::caption);
    explanation->setWordWrap(true);
    setColor(explanation, secondaryColor());
    card->content()->addWidget(explanation);

    // The message of the latest receipts: one line per process, all of them, selectable.
    messageRow_ = new QWidget;
    auto* messageLayout = new QVBoxLayout(messageRow_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(12);
    message_ = plainLabel();
    message_->setObjectName("compatibilityMessage");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setCursor(Qt::IBeamCursor);
    messageLayout->addWidget(makeDivider());
    // message_ stays a member while its row belongs to the card: the helper sets its font,
    // wrapping and colour, and refreshCompatibilityCard() sets its text.
    messageLayout->addWidget(captionWithSymbol("info.circle", message_));
    card->content()->addWidget(messageRow_);
    return card;
}

QWidget* ApplicationDetailView::makeBehaviorCard() {
    Card* card = Card::settings(14);
    card->content()->addWidget(plainLabel(texts::kLaunchCardTitle, TextStyle::headline));

    auto* takeoverTitle = plainLabel(texts::text(texts::kTakeoverSwitchTitle));
    takeoverTitle->setWordWrap(true);
    auto* takeoverCaption = plainLabel(texts::kTakeoverExplanation, TextStyle::caption);
    takeoverCaption->setWordWrap(true);
    setColor(takeoverCaption, secondaryColor());
    auto* takeoverTexts = new QVBoxLayout;
    takeoverTexts->setSpacing(3);
    takeoverTexts->addWidget(takeoverTitle);
    takeoverTexts->addWidget(takeoverCaption);
    takeoverSwitch_ = new ToggleSwitch;
    takeoverSwitch_->setObjectName("takeoverSwitch");
    // Named as its title says, for screen readers: a switch has no text of its own.
    takeoverSwitch_->setAccessibleName(texts::text(texts::kTakeoverSwitchTitle));
    takeoverSwitch_->setAccessibleDescription(texts::kTakeoverExplanation);
    connect(takeoverSwitch_, &QAbstractButton::clicked, this, [this](bool checked) {
        adapter_.model().setInterceptLaunches(checked, applicationID_);
        refresh();
    });
    auto* takeover = new QHBoxLayout;
    takeover->addLayout(takeoverTexts, 1);
    takeover->addWidget(takeoverSwitch_, 0, Qt::AlignVCenter);
    card->content()->addLayout(takeover);

    // How the desktop's starts (menus, file managers, xdg-open) of the application go now.
    startsNote_ = plainLabel({}, TextStyle::caption);
    startsNote_->setObjectName("startsNote");
    startsNote_->setWordWrap(true);
    setColor(startsNote_, secondaryColor());
    replaceOwnEntry_ = new QPushButton(texts::kRouteUsersOwnEntry);
    replaceOwnEntry_->setObjectName("routeOwnEntryButton");
    replaceOwnEntry_->setFont(textFont(TextStyle::caption));
    replaceOwnEntry_->setToolTip(texts::kRouteUsersOwnEntryExplanation);
    addFocusRing(replaceOwnEntry_, 4);
    connect(replaceOwnEntry_, &QPushButton::clicked, this, [this] {
        if (auto* routing = adapter_.routing())
            routing->replaceUsersOwnEntry(applicationID_);
        refresh();
    });
    auto* starts = new QHBoxLayout;
    starts->addWidget(captionWithSymbol("info.circle", startsNote_), 1);
    starts->addWidget(replaceOwnEntry_, 0, Qt::AlignVCenter);
    card->content()->addLayout(starts);
    card->content()->addWidget(makeDivider());

    auto* identifierLabel = plainLabel(texts::kBundleId, TextStyle::caption);
    identifierTitle_ = identifierLabel;
    bundleIdentifier_ = plainLabel({}, TextStyle::caption);
    bundleIdentifier_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                               Qt::TextSelectableByKeyboard);
    bundleIdentifier_->setCursor(Qt::IBeamCursor);
    setColor(bundleIdentifier_, secondaryColor());
    auto* identifier = new QHBoxLayout;
    identifier->addWidget(identifierLabel);
    identifier->addStretch(1);
    identifier->addWidget(bundleIdentifier_);
    card->content()->addLayout(identifier);

    auto* locationLabel = plainLabel(texts::kLocation, TextStyle::caption);
    setColor(locationLabel, secondaryColor());
    // The path starts where the longest of these labels would end, in every language.
    const QFontMetrics captionMetrics(locationLabel->font());
    int labelWidth = 62;
    for (const QString& label :
         {QString(texts::kLocation), QString(texts::kBundleId), QString(texts::kApplicationId)})
        labelWidth = std::max(labelWidth, captionMetrics.horizontalAdvance(label) + 8);
    locationLabel->setFixedWidth(labelWidth);
    auto* pathText = new PathText;
    pathText->setAccessibleName(texts::kLocation);
    addFocusRing(pathText, 3, {5, 3, 5, 3});
    path_ = pathText;
    reveal_ = new QPushButton(texts::kShow);
    reveal_->setObjectName("revealButton");
    reveal_->setToolTip(texts::text(texts::kRevealInFileManager));
    reveal_->setFont(textFont(TextStyle::caption));
    addFocusRing(reveal_, 4);
    connect(reveal_, &QPushButton::clicked, this,
            [this] { adapter_.model().revealApplication(applicationID_); });
    auto* location = new QHBoxLayout;
    location->addWidget(locationLabel, 0, Qt::AlignTop);
    location->addWidget(path_, 1, Qt::AlignTop);
    location->addWidget(reveal_, 0, Qt::AlignTop);
    card->content()->addLayout(location);
    card->content()->addWidget(makeDivider());

    auto* removeText = plainLabel(texts::kRemoveConfiguration);
    removeText->setWordWrap(true);
    setColor(removeText, secondaryColor());
    remove_ = new QPushButton(texts::kRemoveEllipsis);
    remove_->setObjectName("removeButton");
    remove_->setStyleSheet(QString("QPushButton { color: %1; }").arg(destructiveColor().name()));
    addFocusRing(remove_, 4);
    connect(remove_, &QPushButton::clicked, this, &ApplicationDetailView::showRemoveConfirmation);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(removeText, 1);
    removeRow->addWidget(remove_);
    card->content()->addLayout(removeRow);
    return card;
}

QWidget* ApplicationDetailView::makeTechnicalNote() {
    QWidget* note =
        captionWithSymbol("info.circle", plainLabel(texts::text(texts::kTechnicalNote)));
    note->setContentsMargins(4, 0, 4, 0);
    return note;
}

void ApplicationDetailView::refresh() {
    const ManagedApplication* record = application();
    // Hiding the column hides all the cards at once. The view itself stays, and a later refresh
    // shows them again if the ID is found.
    column_->setVisible(record != nullptr);
    if (!record) {
        ticker_.stop();
        return;
    }
    // Read once and handed on, so the header and the cards agree on whether the application is
    // busy.
    const ApplicationRuntimeStatus status = adapter_.model().status(record->id);
    refreshHeader(*record, status);
    refreshConfigurationCard(*record, status.isBusy());
    refreshCompatibilityCard(*record, status.isBusy());
    refreshBehaviorCard(*record, status.isBusy());

    // Shows a changed zone in the clock at once, instead of at the next second.
    tick();
    // A timer already running is left alone, or frequent model changes would keep arming it anew.
    if (isVisible() && !ticker_.isActive())
        startTicker(std::chrono::milliseconds(0));
}

void ApplicationDetailView::startTicker(std::chrono::milliseconds atLeast) {
    // The wait is counted on the view's own clock, so a clock set by setClock() ticks on its own
    // full seconds. At 10.3 seconds the next one is 700 ms away.
    ticker_.start(untilAlignedTick(clock_(), std::chrono::seconds(1), atLeast));
}

void ApplicationDetailView::refreshHeader(const ManagedApplication& record,
                                          const ApplicationRuntimeStatus& status) {
    const bool busy = status.isBusy();
    const QColor color = statusColor(status);
    const QString bundlePath = QString::fromStdString(record.bundlePath);
    // Refreshes come often and the icon depends on the path alone here, so it is fetched again
    // only for another path.
    if (bundlePath != shownBundlePath_) {
        icon_->setPixmap(applicationIcon(bundlePath).pixmap(68, 68));
        shownBundlePath_ = bundlePath;
    }
    name_->setText(QString::fromStdString(record.displayName));
    const int symbolSize = QFontMetrics(statusText_->font()).height();
    const QString symbol = QString::fromStdString(status.symbolName());
    // The key names all that the drawing depends on: symbol, colour and size. A change of palette
    // alters the colour and so causes a new drawing.
    const QString symbolFor = QString("%1 %2 %3").arg(symbol).arg(color.rgba()).arg(symbolSize);
    if (symbolFor != symbolDrawnFor_) {
        statusSymbol_->setPixmap(symbolIcon(symbol, color, symbolSize).pixmap(symbolSize));
        symbolDrawnFor_ = symbolFor;
    }
    statusText_->setText(QString::fromStdString(status.title()));
    setColor(statusText_, color);

    spinner_->setVisible(busy);
    // Busy is asked first and wins over running, so an application that is quitting shows the
    // spinner and not the restart text.
    const LaunchShows launchShows = busy                 ? LaunchShows::busy
                                    : status.isRunning() ? LaunchShows::restart
                                                         : LaunchShows::launch;
    if (launchShows != launchShows_) {
        if (busy) {
            // The minimum width set in makeHeader() keeps the emptied button from shrinking around
            // the spinner.
            launch_->setText({});
            launch_->setIcon({});
        } else {
            const bool running = launchShows == LaunchShows::restart;
            launch_->setText(running ? texts::kQuitAndRestart : texts::kLaunchInThisZone);
            launch_->setIcon(symbolIcon(running ? "arrow.clockwise" : "play.fill", Qt::white, 14));
        }
        launchShows_ = launchShows;
    }
    // Off while busy, so a second click cannot start another launch, and off for a missing
    // application. A failed one does not switch it off by that alone, which leaves room for
    // another try.
    launch_->setEnabled(!busy && status.kind() != ApplicationRuntimeStatus::Kind::missing);
}

void ApplicationDetailView::refreshConfigurationCard(const ManagedApplication& record, bool busy) {
    // The name and offset change only with the zone or at a change of daylight saving time,
    // which falls on a whole minute: worked out once a minute, not at every refresh.
    const auto minute =
        std::chrono::duration_cast<std::chrono::minutes>(clock_().time_since_epoch()).count();
    // Zone and minute together form the key, so a newly chosen zone shows at once and does not
    // wait for the minute to end.
    const QString zoneNameFor =
        QString("%1 %2").arg(QString::fromStdString(record.timeZoneIdentifier)).arg(minute);
    if (zoneNameFor != zoneNameFor_) {
        zoneName_->setText(
            QString::fromStdString(TimezoneCatalog::displayName(record.timeZoneIdentifier)));
        zoneNameFor_ = zoneNameFor;
    }
    zoneIdentifier_->setText(QString::fromStdString(record.timeZoneIdentifier));
    // Disabling the button also disables the labels inside it, which then take the fainter colour
    // from setColor().
    zoneButton_->setEnabled(!busy);
}

void ApplicationDetailView::refreshCompatibilityCard(const ManagedApplication& record, bool busy) {
    const MeridelModel& model = adapter_.model();
    compatibilityCard_->setVisible(model.supportsCompatibilityMode(record));
    // A sandbox keeps the library out; say so rather than leave the card silently away.
    sandboxNote_->setVisible(model.isSandboxed(record));
    compatibilityTitle_->setText(record.isDingTalk() ? texts::kDingTalkCompatibilityMode
                                                     : texts::kCompatibilityMode);
    // Read back from the title just set, so this line has to follow it. The two names then stay
    // the same for both kinds of record.
    compatibilitySwitch_->setAccessibleName(compatibilityTitle_->text());
    compatibilitySwitch_->setChecked(record.usesCompatibilityMode);
    compatibilitySwitch_->setEnabled(!busy);
    const auto& messages = model.compatibilityMessages();
    const auto message = messages.find(record.id);
    // A record without a message has no entry, which hides the row. The old text stays in the
    // hidden label and is replaced before the row shows again.
    messageRow_->setVisible(message != messages.end());
    if (message != messages.end())
        message_->setText(QString::fromStdString(message->second));
}

void ApplicationDetailView::refreshBehaviorCard(const ManagedApplication& record, bool busy) {
    takeoverSwitch_->setChecked(record.interceptLaunches);
    using Kind = linux_platform::RouteOutcome::Kind;
    const bool takenOver = record.interceptLaunches && adapter_.model().serviceEnabled();
    const EntryRouting* routing = adapter_.routing();
    const auto routed = routing ? routing->outcome(record.id) : std::nullopt;
    QString note;
    if (!takenOver)
        note = texts::kStartsLeftAlone;
    else if (!record.isDesktopEntry())
        note = texts::kStartsTakenOverNotAnEntry;
    else if (!routed)
        note = texts::kStartsTakenOver;
    else if (routed->kind == Kind::routed)
        note = texts::kStartsRouted;
    else if (routed->kind == Kind::usersOwnEntry)
        note = texts::kStartsTakenOverUsersOwnEntry;
    else
        note = texts::startsTakenOverNotRouted(routed->detail);
    startsNote_->setText(note);
    replaceOwnEntry_->setVisible(takenOver && routed && routed->kind == Kind::usersOwnEntry);
    identifierTitle_->setText(record.isDesktopEntry() ? texts::kApplicationId : texts::kBundleId);
    bundleIdentifier_->setText(QString::fromStdString(record.bundleIdentifier));
    static_cast<PathText*>(path_)->setPath(QString::fromStdString(record.bundlePath));
    remove_->setEnabled(!busy);
}

// Runs from the timer, from refresh(), when the view is shown and when the clock is replaced, so
// it looks the record up itself and does nothing without one.
void ApplicationDetailView::tick() {
    const ManagedApplication* record = application();
    if (!record)
        return;
    // The formatter belongs to one zone and is kept from tick to tick; it is made at the first
    // tick and again when the record names another zone. The record's identifier must lead to a
    // zone, since the result of timeZone() is dereferenced.
    if (!clockText_ || clockZone_ != record->timeZoneIdentifier) {
        clockText_.emplace(*record->timeZone());
        clockZone_ = record->timeZoneIdentifier;
    }
    // Read once for both lines, so that at midnight the time and the date come from the same
    // instant.
    const auto now = clock_();
    time_->setFixedText(QString::fromStdString(clockText_->time(now)));
    // The date line changes at a whole minute at most (a new day, or daylight saving time
    // beginning or ending), so it is worked out once a minute rather than every second.
    const auto minute =
        std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    // The zone counts as well as the minute: at 23:00 UTC a change from London to Tokyo moves the
    // date to the next day within the same minute.
    if (minute != dateMinute_ || clockZone_ != dateZone_) {
        date_->setText(QString::fromStdString(clockText_->date(now)));
        dateMinute_ = minute;
        dateZone_ = clockZone_;
    }
}

void ApplicationDetailView::setClock(Clock clock) {
    // The new clock must be callable, as it is used at once. A timer already running keeps its
    // present wait and follows the new clock from its next timeout on.
    clock_ = std::move(clock);
    tick();
}

void ApplicationDetailView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so the scroll area has settled its own parts before the page is
    // arranged.
    QScrollArea::resizeEvent(event);
    arrange();
}

// Measured from the area's width less a scroll bar's, whether one shows or not: a scroll bar
// coming or going never changes the arrangement, which could bring the bar back.
void ApplicationDetailView::arrange() {
    // With a scroll bar of 15 points, a width of 575 leaves 560 and gets the wide margin of 30; at
    // 574 the room is 559 and the margin 18.
    const int room = width() - verticalScrollBar()->sizeHint().width();
    const int margin = room < 560 ? 18 : 30;
    columnLayout_->setContentsMargins(margin, margin, margin, margin);
    // The width the header really has: a room of 560 less two margins of 30 is 500, and above 780
    // the column's maximum counts instead.
    const int column = std::min(room, column_->maximumWidth()) - 2 * margin;
    const int spacing = headerLayout_->horizontalSpacing();
    // The name should keep room for about ten average characters. With 150 for them and a button
    // of 180, the header needs 68 + 18 + 150 + 18 + 180 = 434 points to hold all three in one row.
    const int nameRoom = QFontMetrics(name_->font()).averageCharWidth() * 10;
    const bool beside =
        column >= icon_->width() + spacing + nameRoom + spacing + launch_->minimumWidth();
    // The button moves only when the answer changes. The margins are set before this return
    // because they have a limit of their own.
    if (launchBeside_ == beside)
        return;
    launchBeside_ = beside;
    // Takes the button out of its cell only; it remains a child of the header and keeps its state.
    // It then goes either to the right of the name or below it, in the name's column.
    headerLayout_->removeWidget(launch_);
    if (beside)
        headerLayout_->addWidget(launch_, 0, 2, Qt::AlignVCenter);
    else
        headerLayout_->addWidget(launch_, 1, 1, Qt::AlignLeft);
}

void ApplicationDetailView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The clock stood still while the view was hidden, so the labels are brought up to date before
    // the first timeout.
    tick();
    if (application())
        startTicker(std::chrono::milliseconds(0));
}

void ApplicationDetailView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    // A hidden view needs no seconds, so it stops waking the program.
    ticker_.stop();
}

void ApplicationDetailView::showTimeZonePicker() {
    const ManagedApplication* record = application();
    // A second click while the picker is open does nothing. For that, picker_ has to read as null
    // again once closing has deleted the dialog.
    if (!record || picker_)
        return;
    // Copied because the choice comes later, when the model's list may have changed and the
    // record's address with it.
    const Uuid id = record->id;
    // The picker is a child of this view and is destroyed with it at the latest, so the callback
    // may hold `this`.
    picker_ = new TimeZonePickerView(
        record->timeZoneIdentifier,
        [this, id](const std::string& identifier) {
            // A refused zone or a failed save is the model's to report (the window alert).
            (void)adapter_.model().setTimeZone(identifier, id);
        },
        this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->setWindowModality(Qt::WindowModal);
    // open() returns at once; the choice arrives through the callback, while the model and the
    // clock go on.
    picker_->open();
}

void ApplicationDetailView::showRemoveConfirmation() {
    const ManagedApplication* record = application();
    // One question at a time, guarded in the same way as the picker.
    if (!record || confirmation_)
        return;
    confirmation_ = new QMessageBox(this);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setIcon(QMessageBox::Warning);
    confirmation_->setWindowTitle("Meridel");
    // The question contains the application's name, which must not be read as markup.
    confirmation_->setTextFormat(Qt::PlainText);
    confirmation_->setText(
        QString(texts::kRemoveQuestion).arg(QString::fromStdString(record->displayName)));
    confirmation_->setInformativeText(texts::kRemoveMessage);
    widenMessageBox(confirmation_);
    QPushButton* remove = confirmation_->addButton(texts::kRemove, QMessageBox::DestructiveRole);
    remove->setObjectName("confirmRemove");
    QPushButton* cancel = confirmation_->addButton(texts::kCancel, QMessageBox::RejectRole);
    cancel->setObjectName("cancelRemove");
    // Enter and Escape both choose Cancel, so a hasty key press keeps the record. Removing takes a
    // deliberate choice of the other button.
    confirmation_->setDefaultButton(cancel);
    confirmation_->setEscapeButton(cancel);
    const Uuid id = record->id;
    // Both buttons end here, so the one clicked is compared with the remove button; Cancel falls
    // through with nothing done. The ID is captured by value since this method has returned by
    // then.
    connect(confirmation_, &QMessageBox::buttonClicked, this,
            [this, remove, id](QAbstractButton* clicked) {
                if (clicked == remove)
                    adapter_.model().removeApplication(id);
            });
    confirmation_->open();
}

} // namespace meridel::ui
