#pragma once

// The "Типы АСДУ " sub-page of the common RV7702 frame: the interval of the
// periodic data, the interval of the energy sent sporadically, and the
// ASDU type the device sends for each kind of data, sporadically and
// periodically. Read and written through the frame's data director, which
// tells the user of every failure.

#include <QWidget>

#include <array>
#include <cstdint>

class NumberEdit;
class QComboBox;
class QToolButton;
class TCommon7702DeviceFrame;

class TAsduTypesSubPage : public QWidget
{
    Q_OBJECT

public:
    explicit TAsduTypesSubPage(TCommon7702DeviceFrame &frame);

    // ---- Handlers ----

    void ReadToolButtonClick();
    // Stops at the first value the device did not take.
    void WriteToolButtonClick();
    // Only the page is cleared; nothing is sent.
    void ClearToolButtonClick();

    // The list index that shows an ASDU type of the kind (0 to 5); 0 for a
    // type the list does not hold.
    static int IndexOfType(int kind, std::uint32_t type);
    // The ASDU type at a list index of the kind; 0 for an index outside the list.
    static std::uint32_t TypeAtIndex(int kind, int index);

    // ---- Controls ----

    QToolButton *ReadToolButton;
    QToolButton *WriteToolButton;
    QToolButton *ClearToolButton;
    NumberEdit *PeriodicDataInterval;
    NumberEdit *EnergyTimeoutVal;
    QComboBox *SporadicTU;
    QComboBox *SporadicTIT;
    QComboBox *SporadicCount;
    QComboBox *PeriodicTU;
    QComboBox *PeriodicTIT;
    QComboBox *PeriodicCount;

private:
    // The six lists in kind order.
    std::array<QComboBox *, 6> KindLists() const;

    TCommon7702DeviceFrame &frame_;
};
