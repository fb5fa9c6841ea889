#pragma once

#include <QComboBox>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TShowErrorFrame;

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
// Every change is stored at once.
class TCommonTCPIPFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TCommonTCPIPFrame(QWidget *parent = nullptr);

    // Fills the controls from the settings each time the root is selected,
    // sets the route for the stored card and range; returns 1.
    int LoadSettings();
    void FillInterfaces();

    // Handlers.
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
    // A bound edited: the old range's route goes, the new one's comes.
    void AddressEditChange(QLineEdit *edit, bool minimum);
    // The system refused a route command: the user sees its own words.
    static void ReportRouteFailure(bool ok, const std::string &error, bool commandFailed);

    bool loading_ = false;
};
