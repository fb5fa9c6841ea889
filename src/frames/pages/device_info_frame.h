#pragma once

// The page "Информация о устройстве": reads the current device's
// identification registers and lists the rows its application layer gives
// (caption and value) in a two-column grid. The RV7702 frame shows it as
// one of its option pages; the KX41xx model frames embed it as
// fmmDeviceInfoFrame1.
//
// It works on the device of the global device manager at CurrentDevice
// itself, not on a copy, inside that device's port lock.

#include <QWidget>

class QGroupBox;
class QToolButton;
class TStringGrid;
class zvkTApplicationLayer;

class TfmmDeviceInfoFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TfmmDeviceInfoFrame(QWidget *parent = nullptr);
    ~TfmmDeviceInfoFrame() override;

    // Called whenever the page is shown: an empty grid, then a fresh read.
    void Activate();

    // The title row and one empty row.
    virtual void ClearGrid();
    // Reads the identification and fills one row per information row of the
    // layer. A failed lock or read leaves the grid as it was and tells the
    // user; false then. An exception of the layer passes on, the lock given
    // back.
    virtual bool ReadInfo();

    // "Получить тип устройства".
    void RzToolButton1Click();

    QToolButton *RzToolButton1;
    QGroupBox *Device7702TypeGroupBox;
    TStringGrid *DeviceTypeStringGrid;

    static constexpr int kCaptionColumnWidth = 365;
    static constexpr int kValueColumnWidth = 150;

private:
    // The device at CurrentDevice of the global manager; null when none.
    static zvkTApplicationLayer *CurrentLayer();
};
