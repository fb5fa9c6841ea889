/*
 * Builds a QGroupBox of radio buttons whose QButtonGroup ids equal their item indices, so
 * ItemIndex, SetItemIndex and Item all work by index. The group installs itself as an event filter
 * on each button. SetReadOnly can then block the user's input while calls from the program still
 * check buttons.
 */
#include "frames/kx/kx4123_radio_group.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QRadioButton>

TKX4123RadioGroup::TKX4123RadioGroup(const QString &caption, std::initializer_list<const char *> items, int columns,
                                     QWidget *parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this))
{
    auto *layout = new QGridLayout(this);
    const int count = static_cast<int>(items.size());
    // Items fill each column top to bottom. For example, 10 items in 3 columns give 4 per column,
    // so item 5 lands at row 1, column 1. With columns of 0 or less, every item goes into one
    // column.
    const int perColumn = columns > 0 ? (count + columns - 1) / columns : count;
    int index = 0;
    for (const char *text : items) {
        auto *button = new QRadioButton(QString::fromUtf8(text), this);
        buttons_->addButton(button, index);
        button->installEventFilter(this);
        layout->addWidget(button, perColumn > 0 ? index % perColumn : 0, perColumn > 0 ? index / perColumn : 0);
        ++index;
    }
}

int TKX4123RadioGroup::ItemIndex() const
{
    return buttons_->checkedId();
}

void TKX4123RadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton *button = buttons_->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: let go of it for a moment.
    buttons_->setExclusive(false);
    for (QAbstractButton *button : buttons_->buttons())
        button->setChecked(false);
    buttons_->setExclusive(true);
}

int TKX4123RadioGroup::Count() const
{
    return static_cast<int>(buttons_->buttons().size());
}

QRadioButton *TKX4123RadioGroup::Item(int index) const
{
    return qobject_cast<QRadioButton *>(buttons_->button(index));
}

void TKX4123RadioGroup::SetReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    for (QAbstractButton *button : buttons_->buttons())
        button->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
}

bool TKX4123RadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    // SetReadOnly also takes away focus, so a read-only button can be neither clicked nor reached
    // by Tab; other events, painting among them, go on to QGroupBox.
    if (readOnly_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            break;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}
