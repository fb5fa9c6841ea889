#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

#include "shell/mdi_child_window.h"

class QComboBox;
class QKeyEvent;
class QPlainTextEdit;
class QSplitter;
class QTextEdit;
class QToolBar;
class QToolButton;

// The manual Modbus send window (child window of tag 3): the engineer types
// a Modbus RTU frame in hexadecimal without its CRC and sends it with Enter
// on the chosen local COM port at the chosen speed. Every request and every
// byte received is logged in colour, the reply taken from them underlined;
// the typed commands are kept as a history file.
//
// The window holds no connection between sends: a rescan may delete the
// port objects at any time, so each send finds the chosen port again by its
// number in the COM manager's current list.
class TModbusSend : public MdiChildWindow
{
    Q_OBJECT

public:
    explicit TModbusSend(QWidget *parent = nullptr);

    // The bytes of the typed hexadecimal text: pairs of digits form a byte,
    // a single digit before a blank or the end is a byte of its own.
    static std::vector<std::uint8_t> ParseHexBytes(std::string_view text);
    // Whether the text may stand in the input: hexadecimal digits and blanks.
    static bool IsAcceptedInput(const QString &text);
    // Where the history of typed commands is kept:
    // $XDG_DATA_HOME/Kestrune/comcmd.txt ($HOME/.local/share when unset),
    // the variable's bytes as they are.
    static std::string HistoryFilePath();

    void LoadPortList();
    void LoadSpeedList();
    virtual void RenderLog();
    virtual void SendCommand();

    // Handlers.
    void COMPortComboBoxChange();
    void COMSpeedComboBoxChange();
    void SendRichEditChange();
    void CommandComboBoxChange();
    void ClearToolButtonClick();

    // Log entries: bytes 0..255 and these markers. A failure marker is
    // followed by the index of its text in Failures(). After the reply
    // marker come all the bytes received; the stretch of them taken as the
    // request's reply, if any, lies between the two taken-reply markers.
    static constexpr std::int32_t kExchangeMarker = -1;
    static constexpr std::int32_t kReplyMarker = -2;
    static constexpr std::int32_t kFailureMarker = -3;
    static constexpr std::int32_t kTakenReplyStart = -4;
    static constexpr std::int32_t kTakenReplyEnd = -5;
    const std::vector<std::int32_t> &Log() const { return log_; }
    const std::vector<std::string> &Failures() const { return failures_; }

    // Colours of the log: sent bytes, received bytes, why an exchange failed.
    static const QColor &SentColour();
    static const QColor &ReceivedColour();
    static const QColor &FailureColour();

    QToolBar *ToolBar1;
    QComboBox *COMPortComboBox;
    QComboBox *COMSpeedComboBox;
    QToolButton *ClearToolButton;
    QComboBox *CommandComboBox;
    QSplitter *Splitter1;
    QPlainTextEdit *SendRichEdit;
    QTextEdit *ViewRichEdit;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void LoadHistory();
    void SaveHistory();

    // The chosen port's number; 0 when none is chosen.
    std::uint64_t portNumber_ = 0;
    std::int32_t baud_ = 0;
    QString lastAcceptedInput_;
    std::vector<std::int32_t> log_;
    std::vector<std::string> failures_;
    // False when a history file exists that could not be read: it is kept.
    bool historyWritable_ = true;
    // The last save of the history failed and the user was told.
    bool historySaveFailureTold_ = false;
};
