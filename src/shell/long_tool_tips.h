#pragma once

#include <QObject>
#include <QString>

// Qt shows a plain-text tooltip on one line, however long: the long hints of
// the program's controls ran off the screen. Installed on the application,
// this filter shows every long plain hint as a wrapped paragraph instead;
// short hints and rich-text ones go their usual way.
class TLongToolTips : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Hints longer than this many characters are wrapped.
    static constexpr int kLongHint = 80;
    // The hint as a paragraph that the tooltip wraps; the text itself is kept.
    static QString Wrapped(const QString &hint);
};
