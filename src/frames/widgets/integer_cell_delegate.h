#pragma once

// The editor of a grid column of whole numbers: it takes only the numbers
// of a range and says the range where a keystroke is refused, instead of
// cutting digits or clearing the cell without a word.

#include <QStyledItemDelegate>

#include <cstdint>

class IntegerCellDelegate : public QStyledItemDelegate
{
public:
    IntegerCellDelegate(std::int64_t minimum, std::int64_t maximum, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

private:
    std::int64_t minimum_;
    std::int64_t maximum_;
};
