#pragma once
// Turns the rows of a controls table into Qt widgets and places them.

#include <QRect>
#include <QSize>

#include "app/framework/dialog_layout.h"
#include "app/framework/dialog_units.h"

class QWidget;

namespace app {

// A new widget for `spec`, a child of `parent`, with the spec's text, style
// and combo items. Its geometry is set by PlaceControl.
QWidget* CreateControl(const ControlSpec& spec, QWidget* parent);

// Where the widget of `spec` goes, in pixels. `extra` is the room the page
// has beyond its table size; the control marked "stretch" (`stretch`, its
// rectangle in dialog units, or empty) takes it, the controls below it move
// down with the bottom edge, and "growx" controls widen with the page.
QRect PlaceControl(const ControlSpec& spec, const QWidget& widget, const DialogUnits& units,
                   QSize extra, const QRect& stretch);

// Renders a Picture or Icon control's image for its current size.
void RefreshPicture(const ControlSpec& spec, QWidget& widget);

} // namespace app
