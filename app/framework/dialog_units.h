#pragma once
// Dialog units, as dialog templates use them: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its
// height. Laying a page out in these units keeps its proportions at any
// font size.

#include <QFont>
#include <QRect>
#include <QSize>

namespace app {

struct DialogUnits {
    int baseX = 0; // average character width in pixels
    int baseY = 0; // character height in pixels
    // Widens every horizontal measure. Tables laid out for one font can be
    // too tight for another whose texts run wider than its average letter
    // says; the sheet widens its pages just enough that every text fits.
    double widthScale = 1.0;

    // The units of a font: the average width of the 52 letters A to Z and
    // a to z, rounded as the dialog manager rounds it, and the line height.
    static DialogUnits ForFont(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect ToPixels(const QRect& units) const;
    QSize ToPixels(const QSize& units) const;
};

} // namespace app
