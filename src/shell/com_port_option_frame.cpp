/*
 * Builds the port node's page with three tabs: a hidden, disabled speed page, the error page fed
 * by the connection's tags, and an options page whose button keeps the port open for the run.
 * SetConnection binds the frame and remembers the port's display name; Halt drops the pointer but
 * keeps the name, and LiveConnection later finds the port again by that name, in the COM list
 * first and then in the pipe-link list. A click locks the port, flips its kept-open state, stores
 * the new state under the port's key in the main registry, unlocks and refreshes the button.
 */
#include "shell/com_port_option_frame.h"

#include <string>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/settings_store.h"
#include "common/ui_services.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/show_error_frame.h"
#include "transport/connection.h"
#include "transport/global_connections.h"

TTComPortOptionFrame::TTComPortOptionFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TComPortOptionFrame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    layout->addWidget(RzPageControl1);

    // The speed page is kept hidden: a port's speed belongs to each device.
    OptionTabSheet = new QWidget();
    OptionTabSheet->setObjectName(QStringLiteral("OptionTabSheet"));
    auto *speed = new QComboBox(OptionTabSheet);
    speed->setObjectName(QStringLiteral("ComSpeedComboBox"));
    speed->setVisible(false);
    RzPageControl1->addTab(OptionTabSheet, QStringLiteral("Установки"));
    // Index 0 is the speed page only because it is the first tab added.
    RzPageControl1->setTabVisible(0, false);
    RzPageControl1->setTabEnabled(0, false);

    ComErrorTabSheet = new QWidget();
    ComErrorTabSheet->setObjectName(QStringLiteral("ComErrorTabSheet"));
    auto *errorLayout = new QVBoxLayout(ComErrorTabSheet);
    ShowErrorFrame1 = new TShowErrorFrame(ComErrorTabSheet);
    ShowErrorFrame1->setObjectName(QStringLiteral("ShowErrorFrame1"));
    errorLayout->addWidget(ShowErrorFrame1);
    RzPageControl1->addTab(ComErrorTabSheet, QStringLiteral("Ошибки"));

    TabSheet1 = new QWidget();
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *optionsLayout = new QVBoxLayout(TabSheet1);
    GlobalOpenGroupBox = new QGroupBox(QStringLiteral("Ком порт открыт постоянно"), TabSheet1);
    GlobalOpenGroupBox->setObjectName(QStringLiteral("GlobalOpenGroupBox"));
    auto *groupLayout = new QVBoxLayout(GlobalOpenGroupBox);
    ComGlobalOpenBtn = new QPushButton(QStringLiteral("Открыть"), GlobalOpenGroupBox);
    ComGlobalOpenBtn->setObjectName(QStringLiteral("ComGlobalOpenBtn"));
    ComGlobalOpenBtn->setIconSize(QSize(MdiLargeImageList::kSize, MdiLargeImageList::kSize));
    ComGlobalOpenBtn->setToolTip(QStringLiteral(
        "Ком порт открыт пока программа работает или пока не закроете.На работоспособность не влияет.Возможно "
        "увеличение скорости запросов при работе с виртуальным ком портом с реальным ком портом увеличение скорости "
        "незначительное."));
    groupLayout->addWidget(ComGlobalOpenBtn);
    optionsLayout->addWidget(GlobalOpenGroupBox);
    optionsLayout->addStretch();
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Опции"));
    // The options page is the one shown first.
    RzPageControl1->setCurrentWidget(TabSheet1);

    ConnectHandler(ComGlobalOpenBtn, &QPushButton::clicked, this, [this] { ComGlobalOpenBtnClick(); });
    // With no connection and no name yet, this gives a disabled "Открыть" button.
    UpdateOpenButton();
}

void TTComPortOptionFrame::SetConnection(zvkTConnection *connection)
{
    connection_ = connection;
    // The name is cleared first, so binding null leaves nothing for a later lookup to find.
    portName_.clear();
    if (connection != nullptr)
        connection->GetDisplayName(portName_);
    // The source goes through LiveConnection on each call, so after a halt the error page can
    // reach the port again by its name; the collection set below is only the one bound now.
    ShowErrorFrame1->SetCollectionSource([this]() -> zvkTTagCollection * {
        zvkTConnection *live = LiveConnection();
        return live != nullptr ? live->GetTags() : nullptr;
    });
    ShowErrorFrame1->SetCollection(connection != nullptr ? connection->GetTags() : nullptr);
    ShowErrorFrame1->ResetGrid();
    ShowErrorFrame1->Refresh();
    UpdateOpenButton();
}

zvkTConnection *TTComPortOptionFrame::LiveConnection()
{
    // A bound connection is returned as it is, and with neither a pointer nor a name there is
    // nothing to look for.
    if (connection_ != nullptr || portName_.empty())
        return connection_;
    const auto sameName = [this](zvkTConnection *connection) {
        std::string name;
        if (connection != nullptr)
            connection->GetDisplayName(name);
        return connection != nullptr && name == portName_;
    };
    // The first port whose display name matches is bound again; the loop condition stops both
    // searches once one is found.
    for (int i = 0; i < ComManager.Count() && connection_ == nullptr; ++i) {
        if (sameName(ComManager.GetConnection(i)))
            connection_ = ComManager.GetConnection(i);
    }
    for (int i = 0; i < PipeLinkManager.Count() && connection_ == nullptr; ++i) {
        if (sameName(PipeLinkManager.GetConnection(i)))
            connection_ = PipeLinkManager.GetConnection(i);
    }
    return connection_;
}

void TTComPortOptionFrame::UpdateOpenButton()
{
    // A halted frame is not looked up here (a rescan may be about to delete
    // the port): it keeps its caption until the user's next click.
    if (connection_ != nullptr)
        keptOpen_ = connection_->IsKeptOpen();
    else if (portName_.empty())
        keptOpen_ = false;
    ComGlobalOpenBtn->setIcon(MdiLargeImageList::Icon(keptOpen_ ? MdiLargeImageList::kPortKeptOpen : MdiLargeImageList::kPortClosed));
    ComGlobalOpenBtn->setText(keptOpen_ ? QStringLiteral("Закрыть") : QStringLiteral("Открыть"));
    // A halted frame stays clickable as long as it keeps a name that a click can look up.
    ComGlobalOpenBtn->setEnabled(connection_ != nullptr || !portName_.empty());
}

void TTComPortOptionFrame::Halt()
{
    ShowErrorFrame1->Halt();
    connection_ = nullptr;
    UpdateOpenButton();
}

bool TTComPortOptionFrame::LockPort()
{
    // At most 10 tries of 50 ms, about half a second, before the click is refused; connection_
    // must already be set, which the click's LiveConnection call has done.
    for (unsigned attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (connection_->Lock(kLockAttemptMs))
            return true;
    }
    return false;
}

void TTComPortOptionFrame::ComGlobalOpenBtnClick()
{
    // Besides the test, LiveConnection rebinds connection_ for the steps below when the port is
    // found by name.
    if (LiveConnection() == nullptr) {
        // The port went with a rescan while the page was shown.
        portName_.clear();
        // With both the pointer and the name gone, the button turns disabled.
        UpdateOpenButton();
        return;
    }
    // Closing the handle under a running exchange would let the number be
    // reused by another file while the exchange still writes to it.
    if (!LockPort()) {
        ShowMessageBox("Порт занят обменом с устройством. Повторите позже.", kCaptionMessage, MessageBoxButtons::Ok,
                       MessageBoxIcon::Information);
        return;
    }
    std::string key;
    // The registry stores 1 for a port kept open and 0 for one closed.
    GetGlobalComStateKey(connection_, key);
    bool failed = false;
    // A throw from closing, opening or the registry write releases the lock before it leaves;
    // without this the port would stay locked and every later click would be refused.
    try {
        if (connection_->IsKeptOpen()) {
            connection_->ForceClose();
            GetMainRegistry()->WriteInteger("", key, 0);
        } else if (connection_->OpenGlobal(1, nullptr)) {
            GetMainRegistry()->WriteInteger("", key, 1);
        } else {
            failed = true;
        }
    } catch (...) {
        connection_->Unlock();
        throw;
    }
    connection_->Unlock();
    // The message waits until the port is unlocked, so an open message box does not hold up
    // exchanges on the port.
    if (failed)
        ShowMessageBox("Порт не открывается глобально", kCaptionMessage, MessageBoxButtons::Ok,
                       MessageBoxIcon::Information);
    // The caption is read back from the connection, so it shows the state that was reached, also
    // after a failed open.
    UpdateOpenButton();
}
