/*
 * Draws a label's text on one line, cut to the room it has, and builds the matching tooltip.
 * Painting, IsElided and the tooltip all go through ShownText, which works from the current text,
 * font and size, so they agree without stored state.
 */
#include "app/framework/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace app {

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void CElidedLabel::SetElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

QString CElidedLabel::OneLine() const
{
    // One line: a status text has no line breaks worth keeping.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString CElidedLabel::ShownText() const
{
    const QString line = OneLine();
    // QLabel's indent is -1 unless set, which must not widen the room, so only a positive one is
    // taken off.
    const int width = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
    if (width <= 0)
        return line.isEmpty() ? line : QStringLiteral("…");
    return fontMetrics().elidedText(line, m_mode, width);
}

QString CElidedLabel::FullToolTip() const
{
    QString tip;
    if (IsElided())
        tip = text();
    const QString own = toolTip();
    // A page tooltip equal to the text is left out, or a cut label would show it twice.
    if (!own.isEmpty() && own != text())
        tip = tip.isEmpty() ? own : tip + QLatin1Char('\n') + own;
    return tip;
}

void CElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, r, static_cast<int>(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

bool CElidedLabel::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const QString tip = FullToolTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
        // Handled here, because QLabel would show only the page's own tooltip.
        return true;
    }
    return QLabel::event(e);
}

QSize CElidedLabel::minimumSizeHint() const
{
    // Any width will do: what does not fit is cut, not pushed out.
    QSize s = QLabel::minimumSizeHint();
    s.setWidth(0);
    return s;
}

} // namespace app
