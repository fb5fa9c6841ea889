#pragma once

#include <QValidator>

class QLineEdit;

// What the program says when an IPv4 address or mask is typed wrong.
extern const char *const kIPv4RangeText;

// Accepts the texts that can still become a dotted IPv4 address: at most
// four groups of digits, each 0 to 255. The blanks of an input mask ("_"
// or " ") are empty places; a sign, a letter or a fifth group is refused.
class IPv4TextValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;
};

// Lets an address edit (masked or not) take only what can become an IPv4
// address, saying the range at the edit when a keystroke makes a group
// that cannot be.
void RestrictToIPv4(QLineEdit *edit);
