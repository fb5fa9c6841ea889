#include "frames/rv7702/common_tcpip_frame.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/ipv4.h"
#include "common/net_interfaces_info.h"
#include "common/search_address.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "shell/exception_boundary.h"
#include "shell/show_error_frame.h"
#include "transport/global_connections.h"
#include "transport/tcpip_connection.h"

namespace {

constexpr int kAddressLength = 15;

QLineEdit *MakeAddressEdit(const char *name, const char *hint, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(QString::fromUtf8(hint));
    edit->setMaxLength(kAddressLength);
    // Digits and dots only: the mask "###.###.###.###" of the other address
    // edits would also let a sign in, which is no part of an address.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,15}")), edit));
    return edit;
}

} // namespace

void TInterfaceComboBox::showPopup()
{
    emit DropDown();
    QComboBox::showPopup();
}

TCommonTCPIPFrame::TCommonTCPIPFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommonTCPIPFrame1"));
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RzPageControl1);

    ComRootSettingTabSheet = new QWidget;
    ComRootSettingTabSheet->setObjectName(QStringLiteral("ComRootSettingTabSheet"));
    FindGroupBox = new QGroupBox(QStringLiteral("Поиск устройств"), ComRootSettingTabSheet);
    FindGroupBox->setObjectName(QStringLiteral("FindGroupBox"));
    InterfaceGroupBox = new QGroupBox(QStringLiteral("Сетевой интерфейс"), FindGroupBox);
    InterfaceGroupBox->setObjectName(QStringLiteral("InterfaceGroupBox"));
    TCPIPInterfaceComboBox = new TInterfaceComboBox(InterfaceGroupBox);
    TCPIPInterfaceComboBox->setObjectName(QStringLiteral("TCPIPInterfaceComboBox"));
    TCPIPInterfaceComboBox->setEditable(false);
    TCPIPInterfaceComboBox->setToolTip(
        QStringLiteral("Сетевой интерфейс к которому подключены устройства для поиска"));
    auto *interfaceLayout = new QVBoxLayout(InterfaceGroupBox);
    interfaceLayout->addWidget(TCPIPInterfaceComboBox);

    MinTCPIPAddressEdit = MakeAddressEdit("MinTCPIPAddressEdit", "Начальный адрес для поиска", FindGroupBox);
    MaxTCPIPAddressEdit = MakeAddressEdit("MaxTCPIPAddressEdit", "Конечный адрес для поиска", FindGroupBox);
    MinAddressLabel = new QLabel(QStringLiteral("Min адрес"), FindGroupBox);
    MaxAddressLabel = new QLabel(QStringLiteral("Max адрес"), FindGroupBox);
    BreakFindOnFirstDeviceCheckBox = new QCheckBox(QStringLiteral("Стоп на первом устройстве"), FindGroupBox);
    BreakFindOnFirstDeviceCheckBox->setObjectName(QStringLiteral("BreakFindOnFirstDeviceCheckBox"));
    BreakFindOnFirstDeviceCheckBox->setToolTip(QStringLiteral("Остановить поиск на первом найденном устройстве"));

    auto *findLayout = new QFormLayout(FindGroupBox);
    findLayout->addRow(InterfaceGroupBox);
    findLayout->addRow(MinAddressLabel, MinTCPIPAddressEdit);
    findLayout->addRow(MaxAddressLabel, MaxTCPIPAddressEdit);
    findLayout->addRow(BreakFindOnFirstDeviceCheckBox);
    auto *settingsLayout = new QVBoxLayout(ComRootSettingTabSheet);
    settingsLayout->addWidget(FindGroupBox);
    settingsLayout->addStretch(1);
    RzPageControl1->addTab(ComRootSettingTabSheet, QStringLiteral("Настройки"));

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    ShowErrorFrame1 = new TShowErrorFrame(TabSheet1);
    ShowErrorFrame1->setObjectName(QStringLiteral("ShowErrorFrame1"));
    auto *errorLayout = new QVBoxLayout(TabSheet1);
    errorLayout->addWidget(ShowErrorFrame1);
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Ошибки"));
    RzPageControl1->setCurrentWidget(ComRootSettingTabSheet);

    // A bound is taken only once the user confirms it (Enter, or leaving
    // the edit): a text on its way to an address, such as ".30" on the way
    // to ".300", is never stored, so the search never walks it.
    ConnectHandler(MinTCPIPAddressEdit, &QLineEdit::editingFinished, this, [this] { MinTCPIPAddressEditChange(); });
    ConnectHandler(MaxTCPIPAddressEdit, &QLineEdit::editingFinished, this, [this] { MaxTCPIPAddressEditChange(); });
    ConnectHandler(TCPIPInterfaceComboBox, &QComboBox::activated, this, [this](int) { TCPIPInterfaceComboBoxChange(); });
    ConnectHandler(TCPIPInterfaceComboBox, &TInterfaceComboBox::DropDown, this,
                   [this] { TCPIPInterfaceComboBoxDropDown(); });
    ConnectHandler(BreakFindOnFirstDeviceCheckBox, &QCheckBox::clicked, this,
                   [this](bool) { BreakFindOnFirstDeviceCheckBoxClick(); });
}

void TCommonTCPIPFrame::ReportRouteFailure(bool ok, const std::string &error, bool commandFailed)
{
    // A range being typed is refused quietly until it is whole and narrow
    // enough; only what the system refused is worth a message.
    if (!ok && commandFailed)
        ShowMessageBox(error, kCaptionError);
}

int TCommonTCPIPFrame::LoadSettings()
{
    loading_ = true;
    MinTCPIPAddressEdit->setText(QString::fromStdString(Settings::MinFindTcpIpAddress.Read()));
    MaxTCPIPAddressEdit->setText(QString::fromStdString(Settings::MaxFindTcpIpAddress.Read()));
    FillInterfaces();

    TNetInterfacesInfo info;
    int index = info.IndexOfAddress(Settings::NetInterfaceIp.Read());
    if (index == -1) {
        index = 0;
        Settings::NetInterfaceIp.Write(kNoInterfaceText);
    }
    {
        const QSignalBlocker blocker(TCPIPInterfaceComboBox);
        if (index < TCPIPInterfaceComboBox->count())
            TCPIPInterfaceComboBox->setCurrentIndex(index);
    }
    loading_ = false;
    BreakFindOnFirstDeviceCheckBox->setChecked(Settings::TcpIpBreakFindOnFirstDevice.Read() != 0);

    ShowErrorFrame1->SetCollection(SharedTcpIpConnection.GetTags());
    ShowErrorFrame1->ResetGrid();
    ShowErrorFrame1->Refresh();
    RunRoutePlan();
    return 1;
}

void TCommonTCPIPFrame::RunRoutePlan()
{
    const std::string card = Settings::NetInterfaceIp.Read();
    const std::string lower = Settings::MinFindTcpIpAddress.Read();
    const std::string upper = Settings::MaxFindTcpIpAddress.Read();
    if (routed_ && card == routedCard_ && lower == routedLower_ && upper == routedUpper_)
        return;
    TNetInterfacesInfo info;
    if (routed_) {
        const bool deleted = info.DeleteRoutes(routedCard_, routedLower_, routedUpper_);
        ReportRouteFailure(deleted, info.LastError(), info.CommandFailed());
    }
    // Remembered before the commands run: a refused command is not retried
    // (and its message not repeated) until the card or range changes.
    routed_ = true;
    routedCard_ = card;
    routedLower_ = lower;
    routedUpper_ = upper;
    const bool ok = info.AddRoutes();
    ReportRouteFailure(ok, info.LastError(), info.CommandFailed());
}

void TCommonTCPIPFrame::FillInterfaces()
{
    TNetInterfacesInfo info;
    // A list that cannot be read still offers "Нет": the search then goes
    // without a route of its own.
    if (!info.Refresh())
        info.Addresses = {kNoInterfaceText};
    const QSignalBlocker blocker(TCPIPInterfaceComboBox);
    const QString current = TCPIPInterfaceComboBox->currentText();
    TCPIPInterfaceComboBox->clear();
    for (const std::string &address : info.Addresses)
        TCPIPInterfaceComboBox->addItem(QString::fromStdString(address));
    const int keep = TCPIPInterfaceComboBox->findText(current);
    TCPIPInterfaceComboBox->setCurrentIndex(keep >= 0 ? keep : 0);
}

void TCommonTCPIPFrame::AddressEditChange(QLineEdit *edit, const TextSetting &setting, bool lower)
{
    if (loading_)
        return;
    // A bound is judged as an address typed for the search by address: the
    // range walks every address between its bounds the same way.
    std::string text = edit->text().toStdString();
    std::string refusal = SearchAddressRefusal(text);
    // A first address above the last would have the search walk upward
    // from it through addresses outside both bounds: refused with the
    // addresses the bound may take, as the range of the line's search is.
    const std::string min = lower ? text : Settings::MinFindTcpIpAddress.Read();
    const std::string max = lower ? Settings::MaxFindTcpIpAddress.Read() : text;
    if (refusal.empty() && SearchRangeReversed(min, max))
        refusal = lower ? SearchRangeBoundText(kLowestSearchAddress, max)
                        : SearchRangeBoundText(min, kHighestSearchAddress);
    if (refusal.empty()) {
        setting.Write(text);
    } else {
        // Refused where it was typed: the edit shows the bound from before
        // the edit again, the one still stored, and the user is told why.
        {
            const QSignalBlocker blocker(edit);
            edit->setText(QString::fromStdString(setting.Read()));
        }
        ShowMessageBox(refusal, kCaptionError);
    }
    RunRoutePlan();
}

void TCommonTCPIPFrame::MinTCPIPAddressEditChange()
{
    AddressEditChange(MinTCPIPAddressEdit, Settings::MinFindTcpIpAddress, true);
}

void TCommonTCPIPFrame::MaxTCPIPAddressEditChange()
{
    AddressEditChange(MaxTCPIPAddressEdit, Settings::MaxFindTcpIpAddress, false);
}

void TCommonTCPIPFrame::TCPIPInterfaceComboBoxChange()
{
    TNetInterfacesInfo info;
    int index = info.IndexOfAddress(TCPIPInterfaceComboBox->currentText().toStdString());
    if (index == -1)
        index = 0;
    const std::string chosen =
        index < static_cast<int>(info.Addresses.size()) ? info.Addresses[static_cast<std::size_t>(index)] : kNoInterfaceText;
    Settings::NetInterfaceIp.Write(chosen);
    RunRoutePlan();
}

void TCommonTCPIPFrame::TCPIPInterfaceComboBoxDropDown()
{
    FillInterfaces();
}

void TCommonTCPIPFrame::BreakFindOnFirstDeviceCheckBoxClick()
{
    Settings::TcpIpBreakFindOnFirstDevice.Write(BreakFindOnFirstDeviceCheckBox->isChecked() ? 1 : 0);
}
