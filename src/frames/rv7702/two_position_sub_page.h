#pragma once

// The "2TУ/2TC" sub-page of the common RV7702 frame: how many two-position
// TU and TS channels the device has, and the switching-control delay of
// the two TU channels. Read and written through the frame's data director,
// which tells the user of every failure.

#include <QWidget>

class NumberEdit;
class QToolButton;
class TCommon7702DeviceFrame;

class T2TUTCSubPage : public QWidget
{
    Q_OBJECT

public:
    explicit T2TUTCSubPage(TCommon7702DeviceFrame &frame);

    // ---- Handlers ----

    // A value that was not read leaves its edit as it was; the delay of the
    // second channel is asked for only after the first one was read.
    void Read2TUTCToolButtonClick();
    // All four values are written, whatever the earlier ones gave.
    void Write2TUTCToolButtonClick();
    // Only the page is cleared; nothing is sent.
    void Clear2TUTCToolButtonClick();

    // ---- Controls ----

    // The first button reads and the second writes, as their hints say;
    // the names are the other way round.
    QToolButton *Write2TUTCToolButton;
    QToolButton *Read2TUTCToolButton;
    QToolButton *Clear2TUTCToolButton;
    NumberEdit *Count2TUCalcEdit;
    NumberEdit *Count2TCCalcEdit;
    NumberEdit *Timeout2TU1;
    NumberEdit *Timeout2TU2;

private:
    TCommon7702DeviceFrame &frame_;
};
