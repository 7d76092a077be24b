#pragma once
// A dialog's controls table as data: every control with its id, kind, text,
// place and size in dialog units and its style. The tables live in
// resources/layouts/*.layout, one per dialog, in a line format:
//
//   # a comment
//   DIALOG 107 300 250 "Rename Files"
//   CONTROL 1000 listview 5 5 290 160 "" report singlesel stretch
//   CONTROL - static 5 170 20 10 "Path:"
//   ITEMS 1088 "Artist" "Album"
//
// An id of "-" marks a control that the page never reaches. Texts are in
// double quotes; \" \\ and \n are the escapes. ITEMS gives a combo box the
// entries it holds when it is created.

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "platform/result.h"

namespace app {

inline constexpr int kNoControlId = -1;

enum class ControlKind {
    Static,   // a text; centred with "center", vertically centred with "vcenter"
    GroupBox, // a frame with a title, drawn behind the controls it frames
    PushButton,
    CheckBox,
    Edit,
    ComboBox,
    ListView, // report view
    TreeView,
    Picture, // an image from a resource path, scaled into its rectangle
    Icon,    // the same for an icon
};

// Style bits of one control.
enum ControlStyle : std::uint32_t {
    kStyleDisabled = 1u << 0, // disabled when created
    kStyleSunken = 1u << 1,   // a sunken frame around a text
    kStyleCenter = 1u << 2,   // text centred horizontally
    kStyleVCenter = 1u << 3,  // text centred vertically
    kStyleDefault = 1u << 4,  // the default push button of its page
    kStyleReadOnly = 1u << 5,
    kStyleMultiLine = 1u << 6,
    kStyleNumber = 1u << 7,       // an edit that takes digits only
    kStyleSort = 1u << 8,         // a combo box list kept sorted, case ignored
    kStyleDropDown = 1u << 9,     // an editable combo box
    kStyleDropList = 1u << 10,    // a combo box that only offers its list
    kStyleAutoHScroll = 1u << 11, // text scrolls horizontally instead of wrapping
    kStyleVScroll = 1u << 12,
    kStyleBorder = 1u << 13,
    kStyleFlat = 1u << 14,
    kStyleJob = 1u << 15,     // starts a job: disabled while a job runs
    kStyleStretch = 1u << 16, // takes the extra room when the window grows
    kStyleGrowX = 1u << 17,   // grows in width with the window
    kStyleSingleSel = 1u << 18,
    kStyleNoSortHeader = 1u << 19,
    kStyleReport = 1u << 20,
    kStyleHasButtons = 1u << 21,
    kStyleHasLines = 1u << 22,
    kStyleLinesAtRoot = 1u << 23,
    kStyleNoDrag = 1u << 24,
    // A one-line static whose text is cut with "…" where it does not fit,
    // the whole text in its tooltip (every sunken static is one).
    kStyleElide = 1u << 25,
    kStyleElideMiddle = 1u << 26, // the same, cut in the middle (a folder's path)
    kStyleRight = 1u << 27,       // text aligned to the right
};

struct ControlSpec {
    int id = kNoControlId;
    ControlKind kind = ControlKind::Static;
    QString text;
    QRect rect; // dialog units
    std::uint32_t style = 0;
    QStringList items; // combo box entries given at creation

    bool Has(ControlStyle s) const { return (style & s) != 0; }
};

struct DialogLayout {
    int id = 0;
    QString caption;
    QSize size;                        // dialog units
    std::vector<ControlSpec> controls; // in the order of the table

    // The control with this id, or nullptr.
    const ControlSpec* Find(int id) const;
};

// Reads a table in the format above. The error names the line and says why.
platform::Result<DialogLayout> ParseDialogLayout(const QString& text);
// Reads a table from a file or a Qt resource path (":/layouts/rename.layout").
platform::Result<DialogLayout> LoadDialogLayout(const QString& path);

// The texts of a table are the English of the window. This puts the caption,
// the controls' texts and the combo box entries through the application's
// translators, in `context` (the table's file name, "rename.layout"); the
// resource paths of pictures and icons stay. The build lists every text of
// every table for the translation files (cmake/layout_texts.cmake).
void TranslateDialogLayout(DialogLayout& layout, const char* context);
// The translation context of the table at `path`: its file name.
QByteArray LayoutContext(const QString& path);

} // namespace app
