#include "shell/ip_address_edit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

const char *const kIPv4RangeText = "Введите четыре числа от 0 до 255 через точку";

namespace {

constexpr int kGroups = 4;
constexpr int kLargestOctet = 255;

bool IsMaskBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('_');
}

// Remembers whether the key being handled is the dot. A masked edit steps
// over the dot by itself once a group holds three digits, and then refuses
// the dot the user types after them: that is no group refused, and the
// range is not shown for it.
class DotKeyWatch : public QObject
{
public:
    using QObject::QObject;
    bool LastKeyWasDot() const { return dot_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            dot_ = static_cast<QKeyEvent *>(event)->text() == QLatin1String(".");
        return QObject::eventFilter(watched, event);
    }

private:
    bool dot_ = false;
};

} // namespace

QValidator::State IPv4TextValidator::validate(QString &input, int & /*position*/) const
{
    const QStringList groups = input.split(QLatin1Char('.'));
    if (groups.size() > kGroups)
        return Invalid;
    bool whole = groups.size() == kGroups;
    for (const QString &group : groups) {
        QString digits;
        for (const QChar c : group) {
            if (c.isDigit() && c.unicode() < 128)
                digits.append(c);
            else if (!IsMaskBlank(c))
                return Invalid;
        }
        if (digits.isEmpty()) {
            whole = false;
            continue;
        }
        // More digits only make a group larger.
        if (digits.size() > 3 || digits.toInt() > kLargestOctet)
            return Invalid;
    }
    return whole ? Acceptable : Intermediate;
}

void RestrictToIPv4(QLineEdit *edit)
{
    edit->setValidator(new IPv4TextValidator(edit));
    auto *watch = new DotKeyWatch(edit);
    edit->installEventFilter(watch);
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, watch] {
        if (watch->LastKeyWasDot())
            return;
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), QString::fromUtf8(kIPv4RangeText), edit);
    });
}
