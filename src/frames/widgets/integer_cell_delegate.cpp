/*
 * Lets the standard item editor open and, when that editor is a line edit, restricts it to whole
 * numbers between minimum_ and maximum_.
 */
#include "frames/widgets/integer_cell_delegate.h"

#include "shell/number_edit.h"

#include <QLineEdit>

IntegerCellDelegate::IntegerCellDelegate(std::int64_t minimum, std::int64_t maximum, QObject *parent)
    : QStyledItemDelegate(parent), minimum_(minimum), maximum_(maximum)
{
}

QWidget *IntegerCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Other kinds of editor are returned unchanged and get no range check.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        RestrictToIntegerRange(line, minimum_, maximum_);
    return editor;
}
