#pragma once

#include <QComboBox>
#include <QWidget>

#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TShowErrorFrame;
struct TextSetting;

// The interface list that refills itself each time it opens, so that an
// interface that appeared since the page was shown can be chosen.
class TInterfaceComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void DropDown();
};

// The page of the "Ethernet TCP/IP" root: the range of the TCP/IP device
// search, the network card that leads to the devices (with the route of the
// search network through it) and whether the search stops at the first
// device; a second page shows the counters of the shared TCP/IP connection.
// Every change is stored at once, an address bound once it is confirmed.
class TCommonTCPIPFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TCommonTCPIPFrame(QWidget *parent = nullptr);

    // Fills the controls from the settings each time the root is selected,
    // and sets the route for the stored card and range unless that was done
    // for them already; returns 1.
    int LoadSettings();
    void FillInterfaces();

    // Handlers. A bound edit stores its address, and the route follows,
    // when the edit is finished; a text that is no address is refused.
    void MinTCPIPAddressEditChange();
    void MaxTCPIPAddressEditChange();
    void TCPIPInterfaceComboBoxChange();
    void TCPIPInterfaceComboBoxDropDown();
    void BreakFindOnFirstDeviceCheckBoxClick();

    QTabWidget *RzPageControl1;
    QWidget *ComRootSettingTabSheet;
    QWidget *TabSheet1;
    TShowErrorFrame *ShowErrorFrame1;
    QGroupBox *FindGroupBox;
    QGroupBox *InterfaceGroupBox;
    TInterfaceComboBox *TCPIPInterfaceComboBox;
    QLineEdit *MinTCPIPAddressEdit;
    QLineEdit *MaxTCPIPAddressEdit;
    QLabel *MinAddressLabel;
    QLabel *MaxAddressLabel;
    QCheckBox *BreakFindOnFirstDeviceCheckBox;

private:
    // lower: the edit holds the range's first address, not its last.
    void AddressEditChange(QLineEdit *edit, const TextSetting &setting, bool lower);
    // The route for the stored card and range, when they differ from those
    // it was last set for: the program's route for the old ones goes, the
    // new one comes. A refusal is shown once per card and range, not at
    // every showing of the page.
    void RunRoutePlan();
    // The system refused a route command: the user sees its own words.
    static void ReportRouteFailure(bool ok, const std::string &error, bool commandFailed);

    bool loading_ = false;
    bool routed_ = false;
    std::string routedCard_;
    std::string routedLower_;
    std::string routedUpper_;
};
