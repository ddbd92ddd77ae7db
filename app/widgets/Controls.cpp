/*
 * Paints the small shared controls with QPainter and supplies the helpers around them: fonts
 * scaled from the application's, a keyboard focus ring, scrolling to the focus, and names for
 * screen readers. The paint methods work from the widget's current state, so a change of state
 * needs only a repaint. The clock label also keeps its digit width, laid-out characters and last
 * text shape, which a font change must drop before the label is measured again. The focus ring is
 * an event filter owned by its control; it moves a separate ring widget that lives higher up in
 * the widget tree.
 */
#include "widgets/Controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "WindowTexts.h"
#include "widgets/Symbols.h"

namespace meridel::ui {

namespace {

// Design sizes of the text styles, in points of a 13-point body.
qreal designSize(TextStyle style) {
    switch (style) {
    case TextStyle::body:
    case TextStyle::headline:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::caption:
        return 10;
    case TextStyle::title2:
        return 17;
    }
    // Reached only by a value outside the enumerators; it falls back to the body size.
    return 13;
}

} // namespace

qreal scaledPoints(qreal designPoints) {
    const QFont base = QApplication::font();
    // pointSizeF() is -1 for a font set in pixels, so 10 points stand in. With a 10-point body, a
    // design size of 17 gives 10 * 17 / 13, about 13.1 points.
    const qreal body = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    return body * designPoints / 13.0;
}

QFont textFont(TextStyle style, QFont::Weight weight, qreal pointSize) {
    QFont font = QApplication::font();
    // An explicit pointSize is a design size too and is scaled the same way: 26 with a 10-point
    // body gives 20 points.
    font.setPointSizeF(pointSize > 0 ? scaledPoints(pointSize) : scaledPoints(designSize(style)));
    // Normal is also the default argument, so a headline asked for in Normal explicitly comes out
    // DemiBold as well.
    if (style == TextStyle::headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    font.setWeight(weight);
    return font;
}

QColor withOpacity(QColor color, qreal opacity) {
    // Replaces the alpha the colour had rather than multiplying it; the opacity runs from 0 to 1.
    color.setAlphaF(opacity);
    return color;
}

ToggleSwitch::ToggleSwitch(Size size, QWidget* parent)
    : QAbstractButton(parent), track_(size == Size::small ? QSize(32, 18) : QSize(38, 22)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The regular switch is 24 pixels high with its margin and gets radius 12; an outset of 2
    // makes the ring 28 high with corners of 14, so its ends are half circles like the track's.
    addFocusRing(this, track_.height() / 2.0 + 1, {2, 2, 2, 2});
}

QSize ToggleSwitch::sizeHint() const {
    // Leaves one spare pixel on each side of the track: 40 by 24 for the regular size.
    return track_ + QSize(2, 2);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF track(
        QPointF((width() - track_.width()) / 2.0, (height() - track_.height()) / 2.0),
        QSizeF(track_));
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? accentColor()
                                 : withOpacity(palette().color(QPalette::WindowText), 0.18));
    painter.drawRoundedRect(track, radius, radius);
    // The knob keeps a gap of 2 pixels to the track: 18 across in a track 22 high. In a regular
    // switch at its size hint the track runs from 1 to 39, so the knob starts at 3 when off and at
    // 19 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    // A faint shadow: the same circle half a pixel lower, drawn first so that the white knob
    // covers all but its lower edge.
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

ActivitySpinner::ActivitySpinner(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Twelve steps of 80 ms make one turn in just under a second. The timer is not started here
    // but when the widget is shown.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

QSize ActivitySpinner::sizeHint() const {
    return {diameter_, diameter_};
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = diameter_ / 2.0;
    const QColor base = palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < 12; ++spoke) {
        // How many steps ago the leading spoke was here. At step 3, spoke 3 has age 0 and full
        // opacity, spoke 2 has age 1 and 0.93, and spoke 4 has age 11 and 0.23. Adding 12 keeps
        // the left side of % from going negative.
        const int age = (step_ - spoke + 12) % 12;
        QPen pen(withOpacity(base, 1.0 - age * 0.07), std::max(1.5, diameter_ / 9.0));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 30.0);
        // Drawn pointing up in the rotated coordinates; save and restore keep one spoke's rotation
        // from adding to the next.
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.92));
        painter.restore();
    }
}

// Starting and stopping with visibility spares a hidden spinner its wake-ups, and it is what
// isSpinning() reports. The step is kept, so the turn resumes where it stopped.
void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

Card::Card(QColor fill, QColor border, qreal radius, int inset, int spacing, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(inset, inset, inset, inset);
    layout_->setSpacing(spacing);
}

Card* Card::settings(int spacing) {
    // The colours are read from the application palette at the time of the call and stored in the
    // card. The card has no parent yet: the caller must put it in a layout or give it one.
    const QPalette palette = QApplication::palette();
    return new Card(palette.color(QPalette::Base),
                    withOpacity(palette.color(QPalette::WindowText), 0.07), 12, 18, spacing);
}

void Card::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Inside the border and clear of the rounded corners (a clock ticking on the card), the
    // card is its fill alone: no rounded outline to draw and smooth.
    const int inset = static_cast<int>(std::ceil(radius_)) + 1;
    // With radius 12 the inset is 13. A small update from a child well inside passes this test; a
    // repaint touching the outer 13 pixels takes the full path below.
    if (rect().adjusted(inset, inset, -inset, -inset).contains(event->rect())) {
        painter.fillRect(event->rect(), fill_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the centre of the one-pixel pen in the middle of the edge pixels, so the
    // border covers them whole instead of blurring over two.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(border_.alpha() > 0 ? QPen(border_, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill_);
    painter.drawRoundedRect(area, radius_, radius_);
}

QSize ElidingLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    // Room for one wide letter and the ellipsis, whatever the text; the height stays QLabel's own.
    size.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("W…")) + 2 * margin());
    return size;
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Shortened afresh at each paint and for drawing only: text() keeps the full value, which
    // reappears when the label widens.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
    style()->drawItemText(&painter, box, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

int TabularDigitsLabel::digitWidth() const {
    // Measured once per font: the clock asks at every second.
    if (digitWidth_ < 0) {
        const QFontMetrics metrics(font());
        for (char digit = '0'; digit <= '9'; ++digit)
            digitWidth_ = std::max(digitWidth_, metrics.horizontalAdvance(QChar(digit)));
    }
    return digitWidth_;
}

int TabularDigitsLabel::advance(QChar c) const {
    return c.isDigit() ? digitWidth() : QFontMetrics(font()).horizontalAdvance(c);
}

// Adds up the same cell widths that paintEvent() and changedCells() step through. The three must
// agree, or characters would be drawn past the label's edge or the wrong cells repainted.
QSize TabularDigitsLabel::sizeHint() const {
    int width = 0;
    for (const QChar c : text())
        width += advance(c);
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(),
            QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void TabularDigitsLabel::setFixedText(const QString& text) {
    // Every digit takes one width, so a text with its other characters in the same places (the
    // clock's next second) keeps the size: measured again only when that shape changes.
    QString shape = text;
    // "09:41:07" becomes "00:00:00", as does the next second's text. "9:59" gives "0:00" but
    // "10:00" gives "00:00", so that step measures again.
    for (QChar& c : shape)
        if (c.isDigit())
            c = u'0';
    if (shape == fixedShape_ && minimumSize() == maximumSize()) {
        // Only the cells whose characters changed are drawn again: mostly a clock's last digit.
        // (Updates held while the label takes the text, which would have it all drawn again.)
        const QString before = this->text();
        // Updates someone else has already disabled stay disabled. The attribute is set directly
        // because setUpdatesEnabled(true) would itself schedule a repaint of the whole label.
        const bool held = !testAttribute(Qt::WA_UpdatesDisabled);
        if (held)
            setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(text);
        if (held) {
            setAttribute(Qt::WA_UpdatesDisabled, false);
            update(changedCells(before, text));
        }
        return;
    }
    // The text must be set before sizeHint(), which measures text().
    setText(text);
    fixedShape_ = shape;
    const QSize size = sizeHint();
    // Setting the size only when it differs avoids a needless layout of the window.
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

// Positions come from the widths of `after`, so they hold for `before` only when both have the
// same shape. The result is one bounding rectangle: from "12:59:59" to "13:00:00" it runs from the
// second digit to the end, colons included. Equal texts give an empty rectangle, and nothing is
// repainted.
QRect TabularDigitsLabel::changedCells(const QString& before, const QString& after) const {
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    QRect changed;
    int x = area.left();
    for (qsizetype i = 0; i < after.size(); ++i) {
        const int width = after[i].isDigit() ? digitWidth() : metrics.horizontalAdvance(after[i]);
        if (i >= before.size() || before[i] != after[i])
            changed |= QRect(x, area.top(), width, area.height());
        x += width;
    }
    return changed;
}

// The reference stays valid as others are added, since map entries do not move; it ends when a
// font change clears the map.
const QStaticText& TabularDigitsLabel::glyph(QChar c) {
    auto found = glyphs_.find(c.unicode());
    if (found == glyphs_.end()) {
        QStaticText text{QString(c)};
        // Without this a character such as "<" could be taken for the start of rich text.
        text.setTextFormat(Qt::PlainText);
        // Lays the character out now for the label's font; paintEvent() sets that same font on the
        // painter so that the layout can be reused.
        text.prepare(QTransform(), font());
        found = glyphs_.emplace(c.unicode(), std::move(text)).first;
    }
    return found->second;
}

void TabularDigitsLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // These must be reset before the setFixedSize() below, whose sizeHint() would otherwise
        // use the old font's digit width.
        digitWidth_ = -1;
        glyphs_.clear();
    }
    // The fixed size includes the margins and the font's height, so the next setFixedText() has to
    // measure even if the shape is the same.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        fixedShape_.clear();
    // A new font changes the width of the text: the fixed size follows.
    if (event->type() == QEvent::FontChange && minimumSize() == maximumSize())
        setFixedSize(sizeHint());
}

void TabularDigitsLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int digit = digitWidth();
    const QFontMetrics metrics(font());
    // The line centred vertically, each character centred in its cell.
    const qreal top = area.top() + (area.height() - metrics.height()) / 2.0;
    int x = area.left();
    for (const QChar c : text()) {
        const QStaticText& shape = glyph(c);
        const int width = c.isDigit() ? digit : metrics.horizontalAdvance(c);
        // In a cell 9 wide, a "1" that is 5 wide starts 2 pixels in.
        painter.drawStaticText(QPointF(x + (width - shape.size().width()) / 2.0, top), shape);
        x += width;
    }
}

QFrame* makeDivider() {
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // HexArgb writes the alpha into the colour's name, so the style sheet keeps the 12 percent
    // opacity. The colour is the palette's at the time of creation.
    divider->setStyleSheet(
        QString("color: %1")
            .arg(withOpacity(QApplication::palette().color(QPalette::WindowText), 0.12)
                     .name(QColor::HexArgb)));
    return divider;
}

namespace {

QAccessibleInterface* announcerAccessible(const QString& className, QObject* object) {
    // Matches the meta-object's class name with its namespace, so renaming or moving the class
    // means changing this string. Null leaves the object to Qt's other factories.
    if (className != QLatin1String("meridel::ui::Announcer") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
}

} // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    // A static initialiser runs once, so the factory is installed with the first Announcer and not
    // again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(announcerAccessible);
        return true;
    }();
    (void)installed;
    setFixedSize(1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Announcer::announce(const QString& text) {
    // The name goes first: a screen reader answering the alert reads the name the widget has then.
    setAccessibleName(text);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

namespace {

// The ring itself: a widget of its own above the control, so that a ring outside the control is
// not cut at the control's edge. It sits in the content of the scroll area the control is in (and
// scrolls with it), else in the window, and follows the control and every parent between.
class FocusRing : public QObject {
public:
    // As a child of the control, this object goes when the control does. The ring widget itself is
    // not made until follow() runs.
    FocusRing(QWidget* control, qreal radius, QMargins outset)
        : QObject(control), control_(control), radius_(radius), outset_(outset) {
        control->installEventFilter(this);
    }
    // The ring is a child of the host, which can outlive the control, so it is deleted here. If
    // the host went first, the QPointer is already null.
    ~FocusRing() override { delete ring_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == control_) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                // Coming back with the window or from a menu, the ring is as it was.
                if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                    wanted_ = reason != Qt::MouseFocusReason;
                // Looked up again at each focus, since the control may have been put in another
                // parent or scroll area since the last one.
                follow();
            }
            place();
            break;
        case QEvent::KeyPress:
            // A key pressed on the control (Tab where it is the only stop) shows where it is.
            if (watched == control_ && !wanted_) {
                wanted_ = true;
                follow();
                place();
            }
            break;
        // place() reads focus, visibility and position afresh, so one call serves to move, hide or
        // bring back the ring, whether the event is the control's or a watched parent's.
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            place();
            break;
        default:
            break;
        }
        // The filter only observes: returning false lets the event go on to its widget.
        return false;
    }

private:
    class Ring : public QWidget {
    public:
        Ring(QWidget* parent, qreal radius) : QWidget(parent), radius_(radius) {
            // The ring lies over the control, so clicks have to pass through it.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
            setFocusPolicy(Qt::NoFocus);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(accentColor(), 2));
            painter.setBrush(Qt::NoBrush);
            // The two-pixel pen is centred one pixel in, so its outer edge meets the widget's edge
            // and is not cut.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_, radius_);
        }

    private:
        qreal radius_;
    };

    // The ring's parent and the parents between it and the control, watched for moves.
    void follow() {
        QWidget* host = control_->window();
        // A scroll area's content sits in a viewport, whose parent is the area: hence the two
        // steps up. The walk starts at the control, so the innermost scroll area wins.
        for (QWidget* parent = control_->parentWidget(); parent; parent = parent->parentWidget()) {
            QWidget* viewport = parent->parentWidget();
            auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
            if (area && area->widget() == parent) {
                host = parent;
                break;
            }
        }
        // Filters from the previous walk come off first, so parents the control has left no longer
        // call place(). Those destroyed meanwhile are null in the list.
        for (QWidget* parent : std::as_const(between_))
            if (parent)
                parent->removeEventFilter(this);
        between_.clear();
        // The host itself needs no watching: the ring is its child and moves with it.
        for (QWidget* parent = control_->parentWidget(); parent && parent != host;
             parent = parent->parentWidget()) {
            parent->installEventFilter(this);
            between_.append(parent);
        }
        // The ring is reused while the host is the same. Its corner radius grows by the largest
        // outset, so that its curve runs around the control's: 12 with an outset of 3 gives 15.
        if (!ring_ || ring_->parentWidget() != host) {
            delete ring_;
            const qreal outset =
                std::max({outset_.left(), outset_.top(), outset_.right(), outset_.bottom()});
            ring_ = new Ring(host, radius_ + outset);
        }
    }

    void place() {
        if (!ring_)
            return;
        // Hidden rather than deleted, so the next focus can show the same widget.
        if (!wanted_ || !control_->hasFocus() || !control_->isVisible()) {
            ring_->hide();
            return;
        }
        const QWidget* host = ring_->parentWidget();
        // mapTo() needs the host to be an ancestor of the control. A control of 40 by 24 at (10,
        // 20) with an outset of 2 gets a ring of 44 by 28 at (8, 18).
        const QRect place(control_->mapTo(host, QPoint(0, 0)), control_->size());
        ring_->setGeometry(place.marginsAdded(outset_));
        // Siblings created after the ring would otherwise cover it.
        ring_->raise();
        ring_->show();
    }

    QWidget* control_;
    qreal radius_;
    QMargins outset_;
    bool wanted_ = false;
    QPointer<QWidget> ring_;
    QList<QPointer<QWidget>> between_;
};

} // namespace

void addFocusRing(QWidget* control, qreal radius, QMargins outset) {
    new FocusRing(control, radius, outset);
}

void scrollToFocus(QScrollArea* area) {
    // The focus coming with the window (from no widget) leaves the view where it is.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget* old, QWidget* now) {
        if (old && now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
}

void widenMessageBox(QMessageBox* box) {
    // Found by the name Qt gives the label internally. It exists only once the box has informative
    // text, so set that first; without it nothing happens.
    auto* explanation = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    if (!explanation)
        return;
    // About fifty Latin letters or twenty-five Chinese characters a line; less on a small screen.
    const int readable = explanation->fontMetrics().lineSpacing() * 24;
    const QScreen* screen = box->screen();
    const int room = screen ? screen->availableGeometry().width() - 160 : readable;
    // With a line spacing of 18 the wish is 432 pixels: a screen 1366 wide grants it, one 500 wide
    // allows 340. The lower bound of 0 covers screens narrower than the 160 kept free.
    explanation->setMinimumWidth(std::max(0, std::min(readable, room)));
}

void nameSearchField(QLineEdit* field, const QString& name) {
    field->setAccessibleName(name);
    // Call this after the clear button is enabled, as only buttons that already exist are found.
    // All tool buttons in the field get this name, so it suits a field whose only button is the
    // clear one.
    for (auto* button : field->findChildren<QToolButton*>())
        button->setAccessibleName(texts::kClearSearch);
}

} // namespace meridel::ui
