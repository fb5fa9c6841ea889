#pragma once

#include <QWidget>

class QGroupBox;
class QPushButton;
class QTabWidget;
class TShowErrorFrame;
class zvkTConnection;

// The page of a port node of the device tree: the error and statistics
// counters of the port's connection, and the option to keep the port open
// for the whole run ("Ком порт открыт постоянно"), stored per port number.
class TTComPortOptionFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TTComPortOptionFrame(QWidget *parent = nullptr);

    // Binds the frame and its error page to the port node's connection (not
    // owned; null unbinds).
    void SetConnection(zvkTConnection *connection);
    zvkTConnection *Connection() const { return connection_; }
    void UpdateOpenButton();
    // The device window stops its frames: the error page stops and lets go
    // of the counters of a connection that a rescan may delete.
    void Halt();

    void ComGlobalOpenBtnClick();

    // How long a click waits for an exchange on the port to end before it
    // refuses: a port is never closed or reopened under a running exchange.
    static constexpr unsigned kLockAttempts = 10;
    static constexpr unsigned kLockAttemptMs = 50;

    QTabWidget *RzPageControl1;
    QWidget *OptionTabSheet;
    QWidget *ComErrorTabSheet;
    QWidget *TabSheet1;
    TShowErrorFrame *ShowErrorFrame1;
    QGroupBox *GlobalOpenGroupBox;
    QPushButton *ComGlobalOpenBtn;

private:
    bool LockPort();

    zvkTConnection *connection_ = nullptr;
};
