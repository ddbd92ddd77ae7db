/*
 * Turns a symbol name into vector strokes and hands them out as icons and badges, beside the
 * colours for states and texts. A table maps each name to a function that draws in a 24-unit box;
 * symbolIcon() looks the name up, scales a painter so that the box fills the pixmap, and runs the
 * function in the wanted colour. symbolBadge() lays such an icon over a filled circle. The colour
 * functions choose by the palette of the moment, so a stored result keeps the tone it was made
 * with.
 */
#include "widgets/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <functional>
#include <map>

namespace meridel::ui {

namespace {

// Each drawing works in a 24 × 24 box.
using Drawing = std::function<void(QPainter&, const QColor&)>;

// The width is in units of the drawing box and grows with the painter's scale: 2.0 in a 48-pixel
// icon is 4 pixels. The round cap also turns drawPoint() into a dot as wide as the pen.
QPen strokePen(const QColor& color, qreal width = 2.0) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void filledCircle(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 2, 20, 20));
}

// A circle filled with `color` and a mark cut out of it in white.
Drawing filledWithMark(std::function<void(QPainter&)> mark) {
    // The mark is captured by value because the function stays in the table after this call
    // returns. Pen and brush are set before the mark runs; a mark may replace them, as the filled
    // bolt does.
    return [mark](QPainter& p, const QColor& color) {
        filledCircle(p, color);
        p.setPen(strokePen(Qt::white, 2.2));
        p.setBrush(Qt::NoBrush);
        mark(p);
    };
}

void checkmark(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.8, 15.6), QPointF(16.5, 8.8)}));
}

void exclamation(QPainter& p) {
    p.drawLine(QPointF(12, 7), QPointF(12, 13.5));
    p.drawPoint(QPointF(12, 17));
}

void cross(QPainter& p) {
    p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
    p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
}

// Two arcs with arrow heads, turning clockwise, centred on (cx, cy) with radius r.
void twoArrows(QPainter& p, qreal cx, qreal cy, qreal r) {
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arcs cover
    // 20° to 160° and 200° to 340°, leaving a gap of 40° at each side for the heads. The pen is
    // the caller's.
    p.drawArc(box, 20 * 16, 140 * 16);
    p.drawArc(box, 200 * 16, 140 * 16);
    const qreal head = r * 0.45;
    // The tip sits at the 20° end of the upper arc: cos 20° is 0.94 and sin 20° is 0.34,
    // subtracted because y grows downwards. A centre of 12 and an r of 10 give (21.4, 8.6), with
    // strokes to (16.9, 7.7) and (22.3, 4.1).
    const QPointF a(cx + r * 0.94, cy - r * 0.34);
    p.drawLine(a, a + QPointF(-head, -head * 0.2));
    p.drawLine(a, a + QPointF(head * 0.2, -head));
    const QPointF b(cx - r * 0.94, cy + r * 0.34);
    p.drawLine(b, b + QPointF(head, head * 0.2));
    p.drawLine(b, b + QPointF(-head * 0.2, head));
}

void clockFace(QPainter& p, const QColor& color, qreal cx, qreal cy, qreal r) {
    p.setPen(strokePen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.drawLine(QPointF(cx, cy), QPointF(cx, cy - r * 0.6));
    p.drawLine(QPointF(cx, cy), QPointF(cx + r * 0.45, cy + r * 0.2));
}

const std::map<QString, Drawing>& drawings() {
    // Built at the first call and shared from then on. The entry "circle" must stay, as
    // symbolIcon() falls back on it with at(), which throws for an absent key.
    static const std::map<QString, Drawing> table = {
        {"circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(3, 3, 18, 18));
         }},
        {"checkmark.circle.fill", filledWithMark(checkmark)},
        {"exclamationmark.circle.fill", filledWithMark(exclamation)},
        {"xmark.circle.fill", filledWithMark(cross)},
        {"arrow.triangle.2.circlepath.circle.fill",
         filledWithMark([](QPainter& p) { twoArrows(p, 12, 12, 5.2); })},
        {"info.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(3, 3, 18, 18));
             p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
             p.drawPoint(QPointF(12, 7.8));
         }},
        {"clock.arrow.2.circlepath",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             twoArrows(p, 12, 12, 10);
             clockFace(p, c, 12, 12, 5.5);
         }},
        {"app.badge.clock",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(2.5, 4.5, 15, 15), 3.5, 3.5);
             // Filled with the window's colour, the badge hides the corner of the square behind
             // it. The colour is read while drawing and blends in where the icon stands on that
             // same colour.
             p.setBrush(QApplication::palette().color(QPalette::Window));
             p.drawEllipse(QPointF(17.5, 6.5), 4.8, 4.8);
             clockFace(p, c, 17.5, 6.5, 4.2);
         }},
        {"gearshape",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             for (int i = 0; i < 8; ++i) {
                 // Saving and restoring around each tooth keeps the turns from adding up: the
                 // tooth for i = 3 stands at 135°, not at 45 + 90 + 135.
                 p.save();
                 p.translate(12, 12);
                 p.rotate(i * 45.0);
                 p.drawLine(QPointF(0, -7.5), QPointF(0, -10));
                 p.restore();
             }
             p.drawEllipse(QPointF(12, 12), 7, 7);
             p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
         }},
        {"arrow.clockwise",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2));
             p.setBrush(Qt::NoBrush);
             // A negative span runs clockwise: 310° from 70° round to 120°, leaving a gap of 50°
             // at the top. The arc begins near (14.7, 4.5), where the tip of the arrow head lies.
             p.drawArc(QRectF(4, 4, 16, 16), 70 * 16, -310 * 16);
             p.drawPolyline(QPolygonF({QPointF(11, 1.5), QPointF(14.6, 4.4), QPointF(11, 7.6)}));
         }},
        {"plus",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.2));
             p.drawLine(QPointF(12, 4), QPointF(12, 20));
             p.drawLine(QPointF(4, 12), QPointF(20, 12));
         }},
        {"bolt.horizontal.circle.fill", filledWithMark([](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawPolygon(QPolygonF({QPointF(6, 12.8), QPointF(12.5, 7.5), QPointF(11.8, 11),
                                      QPointF(18, 11.2), QPointF(11.5, 16.5), QPointF(12.2, 13)}));
         })},
        {"play.fill",
         [](QPainter& p, const QColor& c) {
             // An outline in the fill's own colour rounds the corners of the triangle.
             p.setPen(strokePen(c, 1.6));
             p.setBrush(c);
             p.drawPolygon(QPolygonF({QPointF(7, 4.5), QPointF(19.5, 12), QPointF(7, 19.5)}));
         }},
        {"checkmark",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.6));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 6)}));
         }},
        {"chevron.right",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 2.4));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(9, 4.5), QPointF(16, 12), QPointF(9, 19.5)}));
         }},
        {"magnifyingglass",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
             p.setPen(strokePen(c, 2.6));
             p.drawLine(QPointF(14.8, 14.8), QPointF(20.5, 20.5));
         }},
        {"clock.badge.checkmark",
         [](QPainter& p, const QColor& c) {
             // The clock goes first: the badge then covers its upper right edge, and the white
             // tick goes on top of the badge.
             clockFace(p, c, 10.5, 12.5, 8.5);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(18.5, 6), 5.2, 5.2);
             p.setPen(strokePen(Qt::white, 1.5));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(
                 QPolygonF({QPointF(16.1, 6.2), QPointF(17.8, 7.9), QPointF(20.9, 4.4)}));
         }},
        {"globe.asia.australia.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             // Meridians and parallels in white over the filled sphere.
             p.setPen(strokePen(Qt::white, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(8, 2.5, 8, 19));
             p.drawLine(QPointF(12, 2.5), QPointF(12, 21.5));
             p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
             QPainterPath north;
             north.moveTo(4.2, 7.5);
             north.quadTo(12, 9.6, 19.8, 7.5);
             QPainterPath south;
             south.moveTo(4.2, 16.5);
             south.quadTo(12, 14.4, 19.8, 16.5);
             p.drawPath(north);
             p.drawPath(south);
         }},
        {"pause.circle.fill", filledWithMark([](QPainter& p) {
             p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
             p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
         })},
    };
    return table;
}

} // namespace

QIcon symbolIcon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 24-unit box to the whole pixmap: size 32 at scale 2 gives 64 pixels and a
        // factor of 64 / 24, about 2.67.
        painter.scale(size * scale / 24.0, size * scale / 24.0);
        const auto found = drawings().find(name);
        (found != drawings().end() ? found->second : drawings().at("circle"))(painter, color);
        painter.end();
        // Set after painting: with the ratio already in place, the painter would be scaled by it
        // once more.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap symbolBadge(const QString& name, const QColor& circleColor, qreal opacity, int diameter,
                    int symbolSize, const QColor& symbolColor) {
    const qreal scale = 2.0;
    QPixmap pixmap(QSize(diameter, diameter) * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QColor fill = circleColor;
    fill.setAlphaF(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    // Whole-number division: 40 and 22 give 9 on each side, while 41 and 22 leave 9 before and 10
    // after the symbol. A symbol larger than the circle gets a negative inset and is cut at the
    // pixmap's edge.
    const int inset = (diameter - symbolSize) / 2;
    symbolIcon(name, symbolColor, symbolSize)
        .paint(&painter, QRect(inset, inset, symbolSize, symbolSize));
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

bool isDarkPalette() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

namespace {

// A system colour and its brighter twin for dark palettes.
QColor tone(QRgb light, QRgb dark) {
    // fromRgb() ignores the alpha byte, so six-digit values come out opaque.
    return QColor::fromRgb(isDarkPalette() ? dark : light);
}

} // namespace

QColor secondaryColor() {
    return tone(0x8e8e93, 0x98989d);
}

QColor accentColor() {
    return tone(0x007aff, 0x0a84ff);
}

QColor destructiveColor() {
    return tone(0xff3b30, 0xff453a);
}

QColor statusColor(const ApplicationRuntimeStatus& status) {
    using Kind = ApplicationRuntimeStatus::Kind;
    // Without a default branch a compiler can warn when a new kind has no colour; the return after
    // the switch serves a value outside the listed ones.
    switch (status.kind()) {
    case Kind::notRunning:
        return secondaryColor();
    case Kind::runningManaged:
        return tone(0x34c759, 0x30d158);
    case Kind::runningNeedsRestart:
        return tone(0xff9500, 0xff9f0a);
    case Kind::quitting:
    case Kind::launching:
        return accentColor();
    case Kind::missing:
    case Kind::failed:
        return destructiveColor();
    }
    return secondaryColor();
}

} // namespace meridel::ui
