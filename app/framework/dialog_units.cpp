/*
 * Measures a font and converts dialog units to pixels, rounding each coordinate and size on its
 * own.
 */
#include "app/framework/dialog_units.h"

#include <QFontMetrics>

#include <cmath>

namespace app {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

DialogUnits DialogUnits::ForFont(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    // Dividing by 26 gives twice the average of the 52 letters, and adding one before halving
    // rounds it up: 390 pixels give 15, then 8.
    units.baseX = (width / 26 + 1) / 2;
    units.baseY = metrics.height();
    if (units.baseX < 1)
        units.baseX = 1;
    if (units.baseY < 1)
        units.baseY = 1;
    return units;
}

int DialogUnits::X(int units) const
{
    // Scaled before the only rounding: 50 units at baseX 7 and scale 1.1 give 96.25, so 96;
    // rounding first would give 97.
    return static_cast<int>(std::lround(static_cast<double>(units) * baseX * widthScale / 4));
}
int DialogUnits::Y(int units) const
{
    return MulDiv(units, baseY, 8);
}

QRect DialogUnits::ToPixels(const QRect& units) const
{
    return QRect(X(units.x()), Y(units.y()), X(units.width()), Y(units.height()));
}

QSize DialogUnits::ToPixels(const QSize& units) const
{
    return QSize(X(units.width()), Y(units.height()));
}

} // namespace app
