#pragma once

// The page "Конфигурация": which setpoints and which TS inputs the device's
// alarm journal records, and the TS debounce time in milliseconds, read from
// and written to the device as one record.
//
// It works on the device of the global device manager at CurrentDevice
// itself, not on a copy, inside that device's port lock.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QGroupBox;
class QListWidget;
class QSpinBox;
class QToolButton;
class zvkTApplicationLayer;

// The debounce time is kept in units of 1/256 s in one byte.
namespace JournalDebounce {
// The longest time the edit offers.
inline constexpr int kMaxEditMilliseconds = 999;
// The longest time the byte holds: 255 units.
inline constexpr int kMaxMilliseconds = 996;

// Milliseconds to the nearest unit, at most 255: times from 999 ms on would
// need 256 units, which the byte cannot hold.
std::uint8_t ToUnits(int milliseconds);
// Whether the device keeps less than the time: above kMaxMilliseconds.
bool IsLimited(int milliseconds);
// Units to whole milliseconds, rounded.
int ToMilliseconds(std::uint8_t units);
} // namespace JournalDebounce

class TfmmConfigFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TfmmConfigFrame(QWidget *parent = nullptr);
    ~TfmmConfigFrame() override;

    // Called whenever the page is shown: ResetView, then ReadConfig when the
    // device's layer can exchange the record (the commands are disabled
    // otherwise).
    void Activate();

    // Empty lists and debounce 0; the lists offer one item per setpoint and
    // TS input of the device when it keeps journals, and are hidden else.
    virtual void ResetView();
    // False when the device could not be read; the page is reset then and
    // the user told.
    virtual bool ReadConfig();
    // False when nothing was written; the page is reset then and the user
    // told. A successful write reads nothing back.
    virtual bool WriteConfig();

    void GetConfigToolButtonClick();
    void SetConfigToolButtonClick();

    QToolButton *GetConfigToolButton;
    QToolButton *SetConfigToolButton;
    QGroupBox *Device05GroupBox;
    QGroupBox *SettingGroupBox;
    QListWidget *SettingCheckList;
    QGroupBox *RzGroupBox2;
    QListWidget *TUCheckList;
    QGroupBox *RzGroupBox1;
    QSpinBox *TrillContactTCTime;

private:
    // The device at CurrentDevice of the global manager; null when none.
    static zvkTApplicationLayer *CurrentLayer();
    // The number of items a list can carry: the device's count, cut to the
    // bits of the record's mask.
    static int ItemCount(int count, int maskBits);
    void Fail(const std::string &text);
    // The exchange's result on the current device's layer inside its port
    // lock; false, the view reset and the user told, without a layer or when
    // the port is held elsewhere.
    bool ExchangeUnderLock(const std::function<bool(zvkTApplicationLayer &)> &exchange);
};
