#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QValidator>

// What the program says when a typed number lies outside its range.
std::string RangeRefusalText(std::int64_t minimum, std::int64_t maximum);

// Says why at the edit whose keystroke was refused.
void ShowRefusalTip(QWidget *edit, const std::string &text);
void ShowRangeRefusalTip(QWidget *edit, std::int64_t minimum, std::int64_t maximum);

// Accepts the decimal integers of a range; rejects keystrokes that cannot
// lead to one (letters, a sign where none is allowed, too many digits).
QValidator::State ValidateInteger(const QString &input, std::int64_t minimum, std::int64_t maximum);

class IntegerRangeValidator : public QValidator
{
    Q_OBJECT

public:
    IntegerRangeValidator(std::int64_t minimum, std::int64_t maximum, QObject *parent = nullptr);
    State validate(QString &input, int &position) const override;

    std::int64_t Minimum() const { return minimum_; }
    std::int64_t Maximum() const { return maximum_; }

private:
    std::int64_t minimum_;
    std::int64_t maximum_;
};

// Lets an edit that is not a NumberEdit (a grid's cell editor) take only the
// whole numbers of a range, saying the range when a keystroke is refused.
void RestrictToIntegerRange(QLineEdit *edit, std::int64_t minimum, std::int64_t maximum);

// A one-line edit for a whole number of a range (up to 64 bits), which a
// spin box cannot hold.
class NumberEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit NumberEdit(QWidget *parent = nullptr);

    // A new range; the refusal names it in the common words until
    // SetRangeText gives words of its own.
    void SetRange(std::int64_t minimum, std::int64_t maximum);
    // What a refusal says instead, for a field whose numbers mean more than
    // their range (a password's "no password", say).
    void SetRangeText(std::string text) { rangeText_ = std::move(text); }
    std::int64_t Minimum() const { return validator_->Minimum(); }
    std::int64_t Maximum() const { return validator_->Maximum(); }
    // The number shown; nullopt when the text is not a number of the range.
    std::optional<std::int64_t> Value() const;
    // Shows the number (no change signal for the user's edits is raised).
    void SetValue(std::int64_t value);
    // The refusal that names this edit's range.
    std::string RangeText() const { return rangeText_.empty() ? RangeRefusalText(Minimum(), Maximum()) : rangeText_; }

private:
    IntegerRangeValidator *validator_;
    std::string rangeText_;
};

// A spin box for a whole number: it shows no decimals, takes digits only
// (no group separator: "7,5" is no 75), and a keystroke that cannot lead to
// a number of its range is refused with the range said at the box. It has
// no prefix or suffix.
class IntegerSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit IntegerSpinBox(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &input, int &position) const override;
};

// A spin box for a number with decimals: a keystroke that cannot lead to a
// number of its range (a digit too many, a sign where none is allowed) is
// refused with the range said at the box, instead of being dropped unseen.
class DecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit DecimalSpinBox(QWidget *parent = nullptr);
    // The refusal that names this box's range, in the form the box shows.
    QString RangeText() const;

protected:
    QValidator::State validate(QString &input, int &position) const override;
};

// Parses a decimal integer (optional leading minus); nullopt for anything
// else, an empty text or a number beyond 64 bits.
std::optional<std::int64_t> ParseInteger(const QString &text);
