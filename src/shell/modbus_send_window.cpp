/*
 * A window for sending hand-typed hex bytes to a chosen COM port as one Modbus exchange, and for
 * showing the request and everything received. Typing is filtered to spaces and hex digits. Enter
 * runs SendCommand, then RenderLog. SendCommand parses the text, finds the port by its stored
 * number, adds a new command to the history combo and file, runs the exchange, and appends bytes
 * and markers to log_. Failure texts go to failures_. RenderLog then rebuilds the whole view from
 * log_. Port and speed choices are kept as list positions in the main registry, and the history is
 * kept in a text file.
 */
#include "shell/modbus_send_window.h"

#include <cstdlib>

#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/settings_store.h"
#include "common/ui_services.h"
#include "platform/file_bytes.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "transport/com_manager.h"
#include "transport/global_connections.h"
#include "transport/modbus_protocol.h"

namespace {

constexpr const char *kHistoryNotReadText = "Не удалось прочитать историю команд ";
constexpr const char *kHistoryNotSavedText = "Не удалось сохранить историю команд ";
// Thousands of typed commands; a larger file is not one this window wrote.
constexpr std::size_t kHistoryFileLimit = 1024 * 1024;

constexpr const char *kPortIndexKey = "HAND_SEND_COM_PORT_IDX";
constexpr const char *kSpeedIndexKey = "HAND_SEND_COM_PORT_SPEED_IDX";
constexpr int kDefaultSpeedIndex = 3; // 9600

// Why an exchange gave no valid reply. The protocol object is new for each
// send, so its error is this exchange's own; a port that could not be
// opened or set up records its error on the connection alone.
std::string ExchangeFailureText(const zvkTModbusProtocol &protocol, const zvkTCOMConnection &connection)
{
    // A zero code or a packet-statistic code is not a failure.
    const auto isFailure = [](std::uint32_t code) { return code != 0 && !IsPacketStatistic(code); };
    // The protocol's own error is preferred; the connection's error is used only when the protocol
    // recorded no failure.
    const std::uint32_t code =
        isFailure(protocol.LastErrorCode()) ? protocol.LastErrorCode() : connection.LastErrorCode();
    std::string text;
    // With no failure code from either object, or no text for the code, the message is the bare
    // number. For example, codes 0 and 0 give "Ошибка 0".
    if (!isFailure(code) || !connection.GetErrorText(code, 0, text))
        text = "Ошибка " + std::to_string(code);
    return text;
}

// Counts BaudRateTable entries up to its zero terminator, so the table must end with 0. It is
// recounted on each call.
int SpeedCount()
{
    int n = 0;
    while (BaudRateTable[n] != 0)
        ++n;
    return n;
}

} // namespace

const QColor &TModbusSend::SentColour()
{
    // The colour is built on the first call and shared after that, as are the other two.
    static const QColor colour(180, 0, 50);
    return colour;
}

const QColor &TModbusSend::ReceivedColour()
{
    static const QColor colour(0, 80, 240);
    return colour;
}

const QColor &TModbusSend::FailureColour()
{
    static const QColor colour(Qt::black);
    return colour;
}

// Two hex digits in a row make one byte. A lone digit before a non-digit or the end of the text
// becomes a byte of its own. For example, "1 03 A" gives 01 03 0A, and "123" gives 12 03.
std::vector<std::uint8_t> TModbusSend::ParseHexBytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    int pending = 0;
    bool hasPending = false;
    for (const char c : text) {
        const int digit = platform::HexDigit(c);
        if (digit >= 0) {
            if (hasPending) {
                bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
                hasPending = false;
            } else {
                pending = digit;
                hasPending = true;
            }
        } else if (hasPending) {
            // A separator flushes a half-typed byte, so "1 2" gives 01 02, not 12.
            bytes.push_back(static_cast<std::uint8_t>(pending));
            hasPending = false;
        }
    }
    if (hasPending)
        bytes.push_back(static_cast<std::uint8_t>(pending));
    return bytes;
}

// Accepts only spaces and ASCII hex digits; empty text passes. Newlines are rejected, so a typed
// or pasted line break never enters the edit. The 0x7F check comes first, so the cast to char
// cannot fold a wider character onto a digit.
bool TModbusSend::IsAcceptedInput(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && (c.unicode() > 0x7F || platform::HexDigit(static_cast<char>(c.unicode())) < 0))
            return false;
    }
    return true;
}

std::string TModbusSend::HistoryFilePath()
{
    return platform::DataFilePath("comcmd.txt");
}

TModbusSend::TModbusSend(QWidget *parent) : MdiChildWindow(parent)
{
    setObjectName(QStringLiteral("ModbusSend"));
    setWindowTitle(QStringLiteral("Посылка в COM руками"));
    resize(600, 400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    COMPortComboBox = new QComboBox(ToolBar1);
    COMPortComboBox->setObjectName(QStringLiteral("COMPortComboBox"));
    COMPortComboBox->setToolTip(QStringLiteral("Роабочий COM порт"));
    COMSpeedComboBox = new QComboBox(ToolBar1);
    COMSpeedComboBox->setObjectName(QStringLiteral("COMSpeedComboBox"));
    COMSpeedComboBox->setToolTip(QStringLiteral("Скорость COM порта"));
    ClearToolButton = new QToolButton(ToolBar1);
    ClearToolButton->setObjectName(QStringLiteral("ClearToolButton"));
    ClearToolButton->setToolTip(QStringLiteral("Очистить  окно полученых/переданных данных"));
    ClearToolButton->setIcon(MdiImageList::Icon(MdiImageList::kClearLog));
    CommandComboBox = new QComboBox(ToolBar1);
    CommandComboBox->setObjectName(QStringLiteral("CommandComboBox"));
    CommandComboBox->setToolTip(QStringLiteral("История введенных команд"));
    CommandComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ToolBar1->addWidget(COMPortComboBox);
    ToolBar1->addWidget(COMSpeedComboBox);
    ToolBar1->addWidget(ClearToolButton);
    ToolBar1->addWidget(CommandComboBox);
    layout->addWidget(ToolBar1);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    SendRichEdit = new QPlainTextEdit(Splitter1);
    SendRichEdit->setObjectName(QStringLiteral("SendRichEdit"));
    SendRichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    SendRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Needed for eventFilter to see Enter before the edit inserts a line break.
    SendRichEdit->installEventFilter(this);
    ViewRichEdit = new QTextEdit(Splitter1);
    ViewRichEdit->setObjectName(QStringLiteral("ViewRichEdit"));
    ViewRichEdit->setReadOnly(true);
    ViewRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(13);
    ViewRichEdit->setFont(font);
    // The log pane gets four times the input pane's share of extra height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 4);
    layout->addWidget(Splitter1);

    // The lists and history are filled before the handlers are connected.
    FormCreate();

    ConnectHandler(COMPortComboBox, &QComboBox::activated, this, [this] { COMPortComboBoxChange(); });
    ConnectHandler(COMSpeedComboBox, &QComboBox::activated, this, [this] { COMSpeedComboBoxChange(); });
    ConnectHandler(ClearToolButton, &QToolButton::clicked, this, [this] { ClearToolButtonClick(); });
    ConnectHandler(CommandComboBox, &QComboBox::activated, this, [this] { CommandComboBoxChange(); });
    // Every edit passes through SendRichEditChange, which undoes text that IsAcceptedInput
    // refuses.
    ConnectHandler(SendRichEdit, &QPlainTextEdit::textChanged, this, [this] { SendRichEditChange(); });
}

void TModbusSend::FormCreate()
{
    // History comes first; port and speed loading then set portNumber_ and baud_ from the
    // registry.
    LoadHistory();
    LoadPortList();
    LoadSpeedList();
    log_.clear();
    failures_.clear();
}

void TModbusSend::LoadHistory()
{
    const std::string path = HistoryFilePath();
    std::vector<std::uint8_t> bytes;
    const platform::FileReadStatus status = platform::ReadFileBytes(path, kHistoryFileLimit, bytes);
    // A missing file is the first run: no message, and saving stays allowed.
    if (status == platform::FileReadStatus::Missing)
        return;
    if (status != platform::FileReadStatus::Read) {
        // A history that cannot be read is neither waited on nor taken
        // whole, and not replaced by this window's few commands either.
        historyWritable_ = false;
        ShowMessageBox(std::string(kHistoryNotReadText) + path + " (" +
                           platform::FileReadStatusText(status, kHistoryFileLimit) + ")",
                       kCaptionError);
        return;
    }
    // Every line the window writes ends with a line feed: a last line
    // without one was cut short and would offer half a command.
    while (!bytes.empty() && bytes.back() != '\n')
        bytes.pop_back();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()),
                                           static_cast<qsizetype>(bytes.size()));
    // Empty lines are skipped. A trailing CR is cut so files with CRLF endings load. Lines holding
    // refused characters are dropped rather than offered.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty() && IsAcceptedInput(line))
            CommandComboBox->addItem(line);
    }
    // No entry is chosen at start, so nothing is copied into the edit until the user picks one.
    CommandComboBox->setCurrentIndex(-1);
}

void TModbusSend::SaveHistory()
{
    if (!historyWritable_)
        return;
    const std::string path = HistoryFilePath();
    const auto slash = path.find_last_of('/');
    // The slash > 0 test skips creating a directory for a path at the root.
    if (slash != std::string::npos && slash > 0)
        (void)platform::MakeDirectories(path.substr(0, slash)); // the save below fails and says why
    std::string text;
    // The whole combo is written, one command per line, each ending with a line feed as
    // LoadHistory expects.
    for (int i = 0; i < CommandComboBox->count(); ++i)
        text += CommandComboBox->itemText(i).toStdString() + '\n';
    // A failed save leaves the old history; the user hears of it once, not
    // at every command sent while the disk stays full.
    const platform::FileSaveResult saved = platform::ReplaceFileText(path, text);
    if (!saved && !historySaveFailureTold_)
        ShowMessageBox(std::string(kHistoryNotSavedText) + path + " (" + saved.Failure + ")", kCaptionError);
    // A successful save clears the flag, so the next failure is reported again.
    historySaveFailureTold_ = !saved;
}

void TModbusSend::LoadPortList()
{
    COMPortComboBox->clear();
    for (int i = 0; i < ComManager.Count(); ++i) {
        const zvkTCOMConnection *connection = ComManager.GetConnection(i);
        std::string name;
        connection->GetDisplayName(name);
        // Each item carries the port number, which SendCommand uses to find the port again.
        COMPortComboBox->addItem(QString::fromStdString(name), QVariant::fromValue<qulonglong>(connection->GetPortNumber()));
    }
    // The saved setting is the list position, not the port number. A position past the current
    // list selects nothing and leaves portNumber_ at 0, which SendCommand refuses.
    const int index = GetMainRegistry()->ReadInteger("", kPortIndexKey, 0);
    if (index >= 0 && index < COMPortComboBox->count()) {
        COMPortComboBox->setCurrentIndex(index);
        portNumber_ = COMPortComboBox->itemData(index).toULongLong();
    } else {
        COMPortComboBox->setCurrentIndex(-1);
        portNumber_ = 0;
    }
}

void TModbusSend::LoadSpeedList()
{
    COMSpeedComboBox->clear();
    for (int i = 0; i < SpeedCount(); ++i)
        COMSpeedComboBox->addItem(QString::number(BaudRateTable[i]));
    // Without a stored value, position 3 of BaudRateTable is chosen. An out-of-range position
    // selects nothing.
    const int index = GetMainRegistry()->ReadInteger("", kSpeedIndexKey, kDefaultSpeedIndex);
    COMSpeedComboBox->setCurrentIndex(index >= 0 && index < COMSpeedComboBox->count() ? index : -1);
    // Sets baud_ from the selection; with no selection baud_ becomes 0. A valid position is
    // written back to the registry.
    COMSpeedComboBoxChange();
}

void TModbusSend::COMPortComboBoxChange()
{
    const int index = COMPortComboBox->currentIndex();
    // With no choice, the stored position and portNumber_ are left as they were.
    if (index < 0)
        return;
    GetMainRegistry()->WriteInteger("", kPortIndexKey, index);
    portNumber_ = COMPortComboBox->itemData(index).toULongLong();
}

void TModbusSend::COMSpeedComboBoxChange()
{
    const int index = COMSpeedComboBox->currentIndex();
    if (index < 0 || index >= SpeedCount()) {
        // Zero stands for "no speed", and SendCommand refuses to send with it.
        baud_ = 0;
        return;
    }
    baud_ = BaudRateTable[index];
    GetMainRegistry()->WriteInteger("", kSpeedIndexKey, index);
}

void TModbusSend::SendRichEditChange()
{
    const QString text = SendRichEdit->toPlainText();
    if (IsAcceptedInput(text)) {
        lastAcceptedInput_ = text;
        return;
    }
    // Blocks textChanged while the old text is restored, so this handler is not re-entered by its
    // own change.
    const QSignalBlocker block(SendRichEdit);
    SendRichEdit->setPlainText(lastAcceptedInput_);
    SendRichEdit->moveCursor(QTextCursor::End);
}

void TModbusSend::CommandComboBoxChange()
{
    const int index = CommandComboBox->currentIndex();
    if (index >= 0)
        SendRichEdit->setPlainText(CommandComboBox->itemText(index));
}

void TModbusSend::ClearToolButtonClick()
{
    log_.clear();
    // Failure texts are cleared together with the log, because log_ refers to them by index.
    failures_.clear();
    ViewRichEdit->clear();
}

void TModbusSend::SendCommand()
{
    const QString text = SendRichEdit->toPlainText();
    // The accepted text is ASCII only, so the UTF-8 conversion keeps one char per typed character.
    const std::vector<std::uint8_t> bytes = ParseHexBytes(text.toStdString());
    if (bytes.empty())
        return; // nothing typed, or only blanks

    // The port is found again by its number: the port objects of the last
    // scan may have been replaced since the list was filled.
    zvkTCOMConnection *connection = nullptr;
    // A portNumber_ of 0 skips the search. If two connections share a number, the last one wins.
    for (int i = 0; portNumber_ != 0 && i < ComManager.Count(); ++i) {
        if (ComManager.GetConnection(i)->GetPortNumber() == portNumber_)
            connection = ComManager.GetConnection(i);
    }
    if (connection == nullptr || baud_ == 0) {
        ShowMessageBox("Выберите COM порт и скорость", kCaptionMessage, MessageBoxButtons::Ok,
                       MessageBoxIcon::Information);
        return;
    }

    // The match is exact and case-sensitive, so "01 03" and "01 03 " are stored separately. A
    // repeated command is not saved again. A new command is saved before the exchange, whether or
    // not it succeeds.
    if (CommandComboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        CommandComboBox->addItem(text);
        CommandComboBox->setCurrentIndex(CommandComboBox->count() - 1);
        SaveHistory();
    }

    // Every exchange is bracketed by kExchangeMarker at both ends; RenderLog turns each one into a
    // line break.
    log_.push_back(kExchangeMarker);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(connection);
    protocol.SetBaudRate(baud_);
    protocol.ClearPdu();
    // The first typed byte is the address and the rest is the PDU. A single typed byte gives an
    // empty PDU.
    protocol.AppendPduBytes(bytes.data() + 1, bytes.size() - 1, false);
    protocol.SetAddress(bytes[0]);
    // A reply with a wrong CRC or address, no reply, a port that could not
    // be opened or a write that failed: the log says why under the bytes,
    // so that nothing passes for a valid reply or a request sent.
    const bool replied = protocol.Transaction(-1);
    std::vector<std::uint8_t> request;
    // The logged request is the frame as the protocol built it from the typed bytes, not the typed
    // text.
    protocol.CopyWholeRequest(request);
    log_.insert(log_.end(), request.begin(), request.end());
    log_.push_back(kReplyMarker);
    // Everything that came is shown, not only the reply: another station's
    // frame ahead of it, or every burst when none could be the reply, is
    // what the engineer came to see on the line.
    const std::vector<std::uint8_t> &received = protocol.ReceivedBytes();
    const auto taken = protocol.TakenReply();
    // The taken reply is wrapped in start and end markers. For example, 8 bytes received with
    // Offset 3 and Length 5 put the start marker before byte 3 and the end marker after byte 7.
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (taken && i == taken->Offset)
            log_.push_back(kTakenReplyStart);
        log_.push_back(received[i]);
        if (taken && i + 1 == taken->Offset + taken->Length)
            log_.push_back(kTakenReplyEnd);
    }
    if (!replied) {
        // The entry after kFailureMarker is an index into failures_, not a byte. The first failure
        // stores 0.
        log_.push_back(kFailureMarker);
        log_.push_back(static_cast<std::int32_t>(failures_.size()));
        failures_.push_back(ExchangeFailureText(protocol, *connection));
    }
    // Detaches the connection before the local protocol object is destroyed.
    protocol.SetConnection(nullptr);
    log_.push_back(kExchangeMarker);
}

// Rebuilds the whole HTML from log_ on every call, tracking the current colour, the underline
// state, and whether the next entry is a failure index.
void TModbusSend::RenderLog()
{
    QString html;
    const QColor *colour = &SentColour();
    bool failureIndexNext = false;
    bool takenReply = false;
    for (const std::int32_t entry : log_) {
        // This entry is the index stored after kFailureMarker, and it is printed as that failure's
        // text.
        if (failureIndexNext) {
            failureIndexNext = false;
            // Kept as the error table spells it, doubled blanks included.
            html += QStringLiteral("<br><span style=\"color:%1; white-space:pre\">%2</span>")
                        .arg(FailureColour().name(),
                             QString::fromStdString(failures_[static_cast<std::size_t>(entry)]).toHtmlEscaped());
            continue;
        }
        if (entry == kFailureMarker) {
            failureIndexNext = true;
            continue;
        }
        if (entry == kTakenReplyStart || entry == kTakenReplyEnd) {
            takenReply = entry == kTakenReplyStart;
            continue;
        }
        // A closing kExchangeMarker followed by the next opening one gives two line breaks, which
        // leaves an empty line between exchanges.
        if (entry == kExchangeMarker || entry == kReplyMarker) {
            html += QStringLiteral("<br>");
            colour = entry == kExchangeMarker ? &SentColour() : &ReceivedColour();
            continue;
        }
        // Each byte prints as two uppercase hex digits and a space; for example, 10 becomes "0A ".
        // Bytes of the taken reply are underlined.
        html += QStringLiteral("<span style=\"color:%1%2\">%3 </span>")
                    .arg(colour->name(), takenReply ? QStringLiteral("; text-decoration:underline") : QString(),
                         QStringLiteral("%1").arg(entry, 2, 16, QLatin1Char('0')).toUpper());
    }
    ViewRichEdit->clear();
    ViewRichEdit->setHtml(html);
}

bool TModbusSend::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SendRichEdit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both Return and keypad Enter send. Returning true keeps the key from reaching the edit.
        // RenderLog runs even when SendCommand returns early, and then it redraws the same log.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RunHandler([this] {
                SendCommand();
                RenderLog();
            });
            return true;
        }
    }
    return MdiChildWindow::eventFilter(watched, event);
}
