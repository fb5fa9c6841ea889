/*
 * This event filter turns a long plain tooltip into escaped rich text that Qt wraps.
 */
#include "shell/long_tool_tips.h"

#include <QEvent>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

QString TLongToolTips::Wrapped(const QString &hint)
{
    return QStringLiteral("<qt>") + hint.toHtmlEscaped() + QStringLiteral("</qt>");
}

bool TLongToolTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QString hint = widget->toolTip();
    // A hint of exactly 80 characters keeps the default path. Rich text is left alone because
    // escaping it would show its tags.
    if (hint.size() <= kLongHint || Qt::mightBeRichText(hint))
        return false;
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), Wrapped(hint), widget);
    // Returning true stops Qt from also showing the unwrapped tip.
    return true;
}
