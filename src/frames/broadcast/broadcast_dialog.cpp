/*
 * Base class for the broadcast dialogs. A subclass builds its layout with AddConnectionBox and
 * AddButtons, which also connect Ok and Cancel to OkButtonClick and CancelButtonClick, and
 * supplies SendOnLine. OkButtonClick reads the chosen speed and hands SendOnLine, the busy_ flag
 * and a SetControlsEnabled callback to RunWhileBusy. reject closes the dialog only while busy_ is
 * false. The connection pointer is not owned here, and ForgetConnection drops it before closing.
 */
#include "frames/broadcast/broadcast_dialog.h"

#include "common/baud_rates.h"
#include "shell/exception_boundary.h"
#include "shell/qt_translations.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Modbus on the line.
constexpr std::int32_t kModbusKind = 2;

} // namespace

TBroadcastDialog::TBroadcastDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

TBroadcastDialog::~TBroadcastDialog() = default;

void TBroadcastDialog::AddConnectionBox(QVBoxLayout *layout)
{
    auto *connectionBox = new QGroupBox(QStringLiteral("Параметры соединения"), this);
    connectionBox->setObjectName(QStringLiteral("RzGroupBox1"));
    auto *connectionLayout = new QVBoxLayout(connectionBox);
    // SpeedRadio.Box is created here, and SetControlsEnabled and OkButtonClick use it, so this
    // must run before either.
    SpeedRadio = MakeSpeedRadioGroup(connectionBox);
    connectionLayout->addWidget(SpeedRadio.Box);
    layout->addWidget(connectionBox);
}

void TBroadcastDialog::AddButtons(QVBoxLayout *layout)
{
    auto *buttons = new QHBoxLayout;
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(StandardButtonText(QDialogButtonBox::Cancel), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    // The handlers go through ConnectHandler rather than a bare connect.
    ConnectHandler(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    ConnectHandler(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TBroadcastDialog::ShowNotModal()
{
    // If the dialog is already open, raise and activateWindow bring it back to the front.
    show();
    raise();
    activateWindow();
}

void TBroadcastDialog::CancelButtonClick()
{
    reject();
}

void TBroadcastDialog::reject()
{
    // Cancel, and the Escape key that QDialog routes to reject, both end here and are refused
    // while the command runs.
    if (!busy_)
        QDialog::reject();
}

void TBroadcastDialog::SetControlsEnabled(bool enabled)
{
    // Must not run before AddConnectionBox and AddButtons have created these widgets.
    SpeedRadio.Box->setEnabled(enabled);
    OkButton->setEnabled(enabled);
    CancelButton->setEnabled(enabled);
}

void TBroadcastDialog::OkButtonClick()
{
    // The radio's index is turned into a baud rate through BaudRateAt, and kModbusKind is always
    // the protocol kind passed on. The bool from SendOnLine is not used here.
    const std::int32_t speed = BaudRateAt(SpeedIndex(SpeedRadio));
    RunWhileBusy(
        busy_, [this](bool enabled) { SetControlsEnabled(enabled); },
        [&] { SendOnLine(speed, kModbusKind, connection_); });
}

void TBroadcastDialog::ForgetConnection()
{
    // The pointer is cleared before reject, so a dialog that stays open because it is busy still
    // holds no pointer to the deleted port.
    connection_ = nullptr;
    // A rescan waits for the exchange's worker, so nothing is busy here; a
    // dialog that is busy all the same keeps itself open.
    reject();
}
