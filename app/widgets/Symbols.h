#pragma once

// The symbol names the screens use ("checkmark.circle.fill", "gearshape", …), drawn by the
// program itself so that they look the same on every desktop and in offscreen renderings; and
// the status colours.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "model/ApplicationRuntimeStatus.h"

namespace meridel::ui {

// The icon for a symbol name in `color`; a plain circle outline for a name not in the table.
QIcon symbolIcon(const QString& name, const QColor& color, int size = 32);

// A circle of `diameter` points in `circleColor` at `opacity`, with the symbol of `symbolSize`
// points centred on it in `symbolColor`.
QPixmap symbolBadge(const QString& name, const QColor& circleColor, qreal opacity, int diameter,
                    int symbolSize, const QColor& symbolColor);

// Whether the application's palette is dark: its window darker than middle grey.
bool isDarkPalette();

// The semantic colours, each in a light-palette and a dark-palette tone.
QColor secondaryColor();
QColor accentColor();
QColor destructiveColor();

// The colour a run state is shown in.
QColor statusColor(const ApplicationRuntimeStatus& status);

} // namespace meridel::ui
