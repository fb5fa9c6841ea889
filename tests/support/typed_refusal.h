#pragma once

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QToolTip>

#include <initializer_list>

// What the user sees after typing a text over a number field's content: the
// field's text and the refusal shown at it ("" when none).
struct TypedRefusal
{
    QString text;
    QString refusal;
};

inline TypedRefusal TypeAndSeeRefusal(QWidget *field, const QString &typed)
{
    // A marker tip: a refusal replaces its text, and a key press only
    // closes the tip without forgetting the text until events are handled.
    const QString marker = QStringLiteral("(no refusal)");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QToolTip::showText(QPoint(0, 0), marker, field);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        spin->selectAll();
    else if (auto *line = qobject_cast<QLineEdit *>(field))
        line->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    TypedRefusal seen;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        seen.text = spin->text();
    else if (auto *line = qobject_cast<QLineEdit *>(field))
        seen.text = line->text();
    seen.refusal = QToolTip::text() == marker ? QString() : QToolTip::text();
    return seen;
}

// One typing into a number field and what the user must see then.
struct RefusalCase
{
    const char *name;
    QWidget *field;
    const char *typed;
    const char *shown;
    const char *refusal; // "" when nothing is refused
};

inline void ExpectRefusals(std::initializer_list<RefusalCase> cases)
{
    for (const RefusalCase &c : cases) {
        const TypedRefusal seen = TypeAndSeeRefusal(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(seen.text, QString::fromLatin1(c.shown)) << c.name;
        EXPECT_EQ(seen.refusal, QString::fromUtf8(c.refusal)) << c.name;
    }
}
