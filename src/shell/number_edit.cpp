/*
 * Whole-number and decimal entry for the shell's edits and spin boxes. ParseInteger reads text as
 * a 64-bit integer, and ValidateInteger ranks partly typed text as Invalid, Intermediate or
 * Acceptable for a range; IntegerRangeValidator, RestrictToIntegerRange and IntegerSpinBox all go
 * through it. When Qt drops a keystroke the validator refused, each widget's inputRejected handler
 * shows a tooltip under the widget naming the range. NumberEdit owns its validator and swaps in a
 * new one on each SetRange.
 */
#include "shell/number_edit.h"

#include <QToolTip>

#include <charconv>
#include <string>

std::optional<std::int64_t> ParseInteger(const QString &text)
{
    const std::string bytes = text.toStdString();
    if (bytes.empty())
        return std::nullopt;
    std::int64_t value = 0;
    const char *end = bytes.data() + bytes.size();
    // from_chars takes a leading minus but no plus sign or blanks; stop != end refuses trailing
    // text such as "12a", and an out-of-range error refuses "99999999999999999999".
    const auto [stop, error] = std::from_chars(bytes.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::string RangeRefusalText(std::int64_t minimum, std::int64_t maximum)
{
    return "Введите целое число от " + std::to_string(minimum) + " до " + std::to_string(maximum);
}

void ShowRefusalTip(QWidget *edit, const std::string &text)
{
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), QString::fromStdString(text), edit);
}

void ShowRangeRefusalTip(QWidget *edit, std::int64_t minimum, std::int64_t maximum)
{
    ShowRefusalTip(edit, RangeRefusalText(minimum, maximum));
}

void RestrictToIntegerRange(QLineEdit *edit, std::int64_t minimum, std::int64_t maximum)
{
    edit->setMaxLength(32767); // the range, not a length, bounds the number
    // The validator is parented to the edit, so Qt deletes it with the edit.
    edit->setValidator(new IntegerRangeValidator(minimum, maximum, edit));
    QObject::connect(edit, &QLineEdit::inputRejected, edit,
                     [edit, minimum, maximum] { ShowRangeRefusalTip(edit, minimum, maximum); });
}

IntegerRangeValidator::IntegerRangeValidator(std::int64_t minimum, std::int64_t maximum, QObject *parent)
    : QValidator(parent), minimum_(minimum), maximum_(maximum)
{
}

QValidator::State IntegerRangeValidator::validate(QString &input, int & /*position*/) const
{
    return ValidateInteger(input, minimum_, maximum_);
}

QValidator::State ValidateInteger(const QString &input, std::int64_t minimum, std::int64_t maximum)
{
    if (input.isEmpty())
        return QValidator::Intermediate;
    // A lone minus can still become a number only when the range has negatives: for 0..100 it is
    // refused at once.
    if (input == QStringLiteral("-"))
        return minimum < 0 ? QValidator::Intermediate : QValidator::Invalid;
    // For the range 10..99: "1" is Intermediate, "05" and "100" are Invalid, and "42" is
    // Acceptable.
    const std::optional<std::int64_t> value = ParseInteger(input);
    if (!value)
        return QValidator::Invalid; // not digits, or more of them than 64 bits hold
    if (*value > maximum)
        return QValidator::Invalid; // more digits only make it larger
    if (*value < minimum) {
        // A negative number only falls further; a leading zero below a
        // positive minimum is refused at once rather than left to grow.
        if (*value < 0 || input.startsWith(QLatin1Char('0')))
            return QValidator::Invalid;
        return QValidator::Intermediate; // a positive one may still grow into the range
    }
    return QValidator::Acceptable;
}

NumberEdit::NumberEdit(QWidget *parent)
    : QLineEdit(parent), validator_(new IntegerRangeValidator(INT64_MIN, INT64_MAX, this))
{
    setValidator(validator_);
    // A refused keystroke says why at the edit itself.
    connect(this, &QLineEdit::inputRejected, this, [this] { ShowRefusalTip(this, RangeText()); });
}

void NumberEdit::SetRange(std::int64_t minimum, std::int64_t maximum)
{
    // The new validator is installed before the old one is deleted, so the edit never holds a
    // dangling validator.
    auto *replaced = validator_;
    validator_ = new IntegerRangeValidator(minimum, maximum, this);
    setValidator(validator_);
    delete replaced;
    rangeText_.clear();
}

std::optional<std::int64_t> NumberEdit::Value() const
{
    // Text the validator let through as Intermediate, such as "1" for a minimum of 10, gives
    // nullopt here.
    const std::optional<std::int64_t> value = ParseInteger(text());
    if (!value || *value < Minimum() || *value > Maximum())
        return std::nullopt;
    return value;
}

void NumberEdit::SetValue(std::int64_t value)
{
    // setText bypasses the validator, so a value outside the range can be shown; Value then gives
    // nullopt for it.
    setText(QString::number(value));
}

IntegerSpinBox::IntegerSpinBox(QWidget *parent) : QSpinBox(parent)
{
    // The range is read when the refusal happens, so a later setRange is named correctly.
    connect(lineEdit(), &QLineEdit::inputRejected, this, [this] { ShowRangeRefusalTip(this, minimum(), maximum()); });
}

QValidator::State IntegerSpinBox::validate(QString &input, int & /*position*/) const
{
    // QSpinBox's int limits widen to 64 bits, so text beyond the int range is refused by the
    // maximum check.
    return ValidateInteger(input, minimum(), maximum());
}

DecimalSpinBox::DecimalSpinBox(QWidget *parent) : QDoubleSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::inputRejected, this,
            [this] { QToolTip::showText(mapToGlobal(QPoint(0, height())), RangeText(), this); });
}

QString DecimalSpinBox::RangeText() const
{
    return QStringLiteral("Введите число от %1 до %2").arg(textFromValue(minimum()), textFromValue(maximum()));
}

QValidator::State DecimalSpinBox::validate(QString &input, int &position) const
{
    // The box would keep a lone minus where no negative number fits.
    if (minimum() >= 0 && input.startsWith(locale().negativeSign()))
        return QValidator::Invalid;
    return QDoubleSpinBox::validate(input, position);
}
