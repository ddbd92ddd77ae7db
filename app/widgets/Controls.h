#pragma once

// Small controls the screens share: the on/off switch, the activity spinner, the rounded card
// behind a group of settings, and the text styles (sizes relative to the body font, so that
// the user's font setting scales every screen).

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <map>

class QLineEdit;
class QMessageBox;
class QScrollArea;

class QFrame;
class QVBoxLayout;

namespace meridel::ui {

enum class TextStyle { body, callout, subheadline, headline, caption, title2 };

// The application font in a style; `pointSize` (when above zero) replaces the style's size.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal, qreal pointSize = 0);

// The body font's size scaled from a 13-point design, for sizes the design gives in points.
qreal scaledPoints(qreal designPoints);

// A checkable button drawn as a sliding switch; the accent colour when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum class Size { regular, small };

    explicit ToggleSwitch(Size size = Size::regular, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize track_;
};

// A one-line label whose digits each take the width of the widest digit, so a clock's text keeps
// its place from second to second whatever the font's own digits are like.
class TabularDigitsLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Shows `text` at a size fixed to it: a new text as wide as the last (a clock's next
    // second) repaints the label alone instead of laying out the window around it again.
    void setFixedText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int digitWidth() const;
    int advance(QChar c) const;
    const QStaticText& glyph(QChar c);
    // Where the characters of `after` differ from those of `before`, the same shape.
    QRect changedCells(const QString& before, const QString& after) const;

    mutable int digitWidth_ = -1; // the widest digit's advance in the current font; -1: unknown
    // Each character laid out once per font: a clock draws the same dozen every second, and
    // shaping them afresh was most of the cost of its repaint.
    std::map<char16_t, QStaticText> glyphs_;
    QString fixedShape_; // the last fixed text with its digits as zeros; empty: measure again
};

// A one-line label that shortens its text with "…" where it is too narrow, rather than cutting
// it: a long value (a zone's identifier) never sets the minimum width of the column it is in.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Twelve fading spokes turning while the spinner is shown.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(int diameter = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isSpinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int diameter_;
    int step_ = 0;
};

// A rounded rectangle behind its content: `fill`, an optional one-point `border`, `radius`, and
// a vertical layout inset by `inset` on every side.
class Card : public QWidget {
    Q_OBJECT
public:
    Card(QColor fill, QColor border, qreal radius, int inset, int spacing,
         QWidget* parent = nullptr);

    // The settings card: the control background, a faint border, corner radius 12, inset 18.
    static Card* settings(int spacing);

    QVBoxLayout* content() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    qreal radius_;
    QVBoxLayout* layout_;
};

QColor withOpacity(QColor color, qreal opacity);

// A thin horizontal line in the text colour, faint in light and dark palettes alike.
QFrame* makeDivider();
// Tells screen readers of a change they would otherwise miss (a takeover under way in the
// background): an alert of its own in the accessibility tree, one pixel in size, that takes each
// text as its name and raises an alert event with it.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent = nullptr);
    void announce(const QString& text);
};

// Draws a plain ring around the control while it has the keyboard's focus: two pixels of the
// accent colour `outset` outside it, with corners of `radius` plus the outset, clear in light and
// dark palettes alike. For controls whose own drawing (a style sheet's, a switch's) shows no
// focus. A click that gives the focus shows none: the pointer says where it is.
void addFocusRing(QWidget* control, qreal radius, QMargins outset = {3, 3, 3, 3});

// Keeps the control with the focus in view in the scroll area, however the focus came there:
// Qt scrolls only for Tab pressed inside the area, not for the focus coming in from outside it
// (Tab from the list into the detail, Shift+Tab onto its last button).
void scrollToFocus(QScrollArea* area);

// Gives a message box's explanation the width of a readable line, as far as its screen allows:
// Qt makes a box only as wide as its longest word, which in Chinese is a single character.
void widenMessageBox(QMessageBox* box);

// Names a search field for screen readers after what it searches (its placeholder text), and
// its clear button, which has no text of its own.
void nameSearchField(QLineEdit* field, const QString& name);

} // namespace meridel::ui
