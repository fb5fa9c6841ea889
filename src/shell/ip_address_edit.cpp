#include "shell/ip_address_edit.h"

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
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit] {
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), QString::fromUtf8(kIPv4RangeText), edit);
    });
}
