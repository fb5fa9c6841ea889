#pragma once

// A captioned group of radio buttons addressed by item index, laid out in
// columns, that may show no item at all (index -1) and may refuse every
// choice of the user while still showing the item set by the program.

#include <QGroupBox>

#include <initializer_list>

class QButtonGroup;
class QRadioButton;

class TKX4123RadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    TKX4123RadioGroup(const QString &caption, std::initializer_list<const char *> items, int columns,
                      QWidget *parent = nullptr);

    // The chosen item; -1 for none.
    int ItemIndex() const;
    // -1 (or any index outside the items) shows no item.
    void SetItemIndex(int index);
    int Count() const;
    QRadioButton *Item(int index) const;
    // A read-only group shows what the program sets; the user's clicks and
    // keys change nothing.
    void SetReadOnly(bool readOnly);

protected:
    // Swallows the clicks and keys of a read-only group's buttons.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QButtonGroup *buttons_;
    bool readOnly_ = false;
};
