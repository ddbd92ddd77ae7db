#pragma once

// An application's icon: the bundle's CFBundleIconFile from Contents/Resources (PNG, SVG or any
// format Qt reads; the extension may be left out in the Info.plist), else the theme's icon for
// programs, else a drawn placeholder. Read once per bundle and modification time.

#include <QIcon>
#include <QString>

namespace meridel::ui {

QIcon applicationIcon(const QString& bundlePath);

} // namespace meridel::ui
