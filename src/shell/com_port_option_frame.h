#pragma once

#include <QWidget>

#include <string>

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
    // of the counters of a connection that a rescan may delete. The port's
    // name stays: while the page is shown, the next request of the user
    // finds the port again by its name (the same object, or the one a
    // rescan made), so the page keeps working until the user leaves it.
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
    // The bound connection, or after a halt the port of the same name in
    // the program's port lists; null when there is none any more.
    zvkTConnection *LiveConnection();

    zvkTConnection *connection_ = nullptr;
    std::string portName_;
    // The caption of the open button, kept while the frame is halted.
    bool keptOpen_ = false;
};
