#pragma once
// A one-line static that shows what fits of its text, cut with "…", and the
// whole text in its tooltip: a status line such as "Renamed 44 of 52 files;
// 7 unchanged; 1 failed" must not end in "1 fai" with no way to read the
// rest. text() keeps the whole text; only the drawing is cut. A tooltip the
// page sets (the failures with their reasons) is shown under it.

#include <QLabel>
#include <QString>

namespace app {

class CElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    // Where the text is cut: at its end (a status line) or in its middle (a
    // folder's path, whose last levels say most).
    void SetElideMode(Qt::TextElideMode mode);

    // What is drawn: the text, or what fits of it with "…".
    QString ShownText() const;
    bool IsElided() const { return ShownText() != OneLine(); }
    // The tooltip shown: the whole text when it is cut, then the tooltip
    // the page set, each when there is one.
    QString FullToolTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    QSize minimumSizeHint() const override;

private:
    QString OneLine() const;

    Qt::TextElideMode m_mode = Qt::ElideRight;
};

} // namespace app
