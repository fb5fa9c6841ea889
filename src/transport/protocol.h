#pragma once

// The link protocol between an application layer and a connection: the
// buffers of one exchange (request PDU, request frame, reply frame, reply
// data), the device address and line settings handed to the connection,
// a stop byte that aborts an exchange in progress (or, held, every exchange
// until it is released), event counters, and the port-locked flag under
// which exchanges use a connection opened once. The protocol never owns its
// connection.

#include "common/tag_collection.h"
#include "platform/identifier.h"
#include "transport/connection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TASDU;

class zvkTProtocol
{
public:
    using Bytes = std::vector<std::uint8_t>;

    zvkTProtocol();
    virtual ~zvkTProtocol();
    zvkTProtocol(const zvkTProtocol &) = delete;
    zvkTProtocol &operator=(const zvkTProtocol &) = delete;

    virtual bool AppendRequest(const Bytes &bytes);
    virtual bool AppendRequestBytes(const std::uint8_t *bytes, std::size_t count);
    virtual bool AppendRequestByte(std::uint8_t byte);
    virtual bool AppendReplyBytes(const std::uint8_t *bytes, std::size_t count);
    virtual bool AppendReplyByte(std::uint8_t byte);
    // Overwrite bytes of the request frame; false past its end.
    virtual bool WriteRequestBytes(std::size_t position, const std::uint8_t *bytes, std::size_t count);
    virtual bool WriteRequestByte(std::size_t position, std::uint8_t byte);
    virtual bool WriteReplyBytes(std::size_t position, const std::uint8_t *bytes, std::size_t count);
    virtual bool WriteReplyByte(std::size_t position, std::uint8_t byte);
    virtual std::size_t ReplyLength() const;
    virtual std::size_t RequestLength() const;
    // Append frame bytes [from, to) to out; to = 0 means the end.
    virtual bool CopyRequest(Bytes &out, std::size_t from, std::size_t to) const;
    virtual bool CopyReply(Bytes &out, std::size_t from, std::size_t to) const;

    // Services of the IEC 60870-5-101 link; constant defaults elsewhere.
    [[nodiscard]] virtual bool RunRequestClass1Data();
    [[nodiscard]] virtual bool RunRequestClass2Data();
    [[nodiscard]] virtual bool ActivateAndWaitTermination();
    [[nodiscard]] virtual bool ReadRequest();
    [[nodiscard]] virtual bool ExchangeAsdu(std::int32_t cause, std::int32_t replyCause, std::int32_t replyType);
    [[nodiscard]] virtual bool Activate();
    [[nodiscard]] virtual bool ActivateThenDeactivate();
    [[nodiscard]] virtual bool ReadFileSegments();
    virtual void GetReplyInfo(Bytes &out);
    virtual void SetRequestInfo(const Bytes &bytes);
    virtual void ClearRequestInfo();
    virtual void ClearReplyInfo();

    // Records the id here and in the connection.
    virtual void SetError(std::uint32_t code, std::uint32_t sub);
    // Time of one character in ms at the speed.
    virtual double CharTime(std::int32_t baud) const;
    virtual bool IsValidBaudRate(std::int32_t baud) const;
    // Keeps a supported speed; error 16 otherwise, the old speed stays.
    virtual bool SetBaudRate(std::int32_t baud);
    virtual bool SetParityMode(std::int32_t mode);
    virtual std::int32_t GetBaudRate() const;
    virtual void ClearTags();
    virtual std::size_t TagCount() const;
    virtual bool GetTag(std::size_t index, zvkTTagItem &item) const;
    virtual std::uint32_t LastErrorCode() const;
    virtual void GetConnectionClassName(std::string &name) const;
    virtual void GetClassName(std::string &name) const;
    virtual bool GetErrorText(std::uint32_t code, std::uint32_t sub, std::string &text) const;
    virtual bool SetAddress(std::uint64_t address);
    virtual std::uint32_t GetAddress() const;
    virtual std::uint64_t GetReplyAddress() const;
    virtual std::uint64_t BroadcastAddress() const;
    virtual std::uint64_t MinAddress() const;
    virtual std::uint64_t MaxAddress() const;
    // One request/reply exchange; expected is the reply-data length, -1 any.
    [[nodiscard]] virtual bool Transaction(std::int32_t expected);

    virtual bool AppendPdu(const Bytes &bytes);
    virtual bool ClearPdu();
    // Empties the request PDU, reply data, reply frame and request frame.
    virtual bool ClearBuffers();
    virtual bool WritePduByte(std::size_t position, std::uint8_t byte);
    virtual bool WritePduBytes(std::size_t position, const std::uint8_t *bytes, std::size_t count);
    // Appends count bytes, in reverse order when reversed is set.
    virtual bool AppendPduBytes(const std::uint8_t *bytes, std::size_t count, bool reversed);

    // Reply data [from, end) appended to out; false when from is at or past
    // the end.
    virtual bool GetReplyDataFrom(Bytes &out, std::size_t from) const;
    virtual bool GetReplyData(Bytes &out) const;
    // The copies into a caller's memory fill at most out.size() bytes, however
    // long the reply was: a device may send more than was asked (a trailing
    // byte is accepted on a serial line). True when the reply held enough to
    // fill out.
    virtual bool GetReplyDataToBuffer(std::span<std::uint8_t> out) const;
    virtual bool GetReplyDataToBufferFrom(std::span<std::uint8_t> out, std::size_t from) const;
    // Reply data [from, end) with the two bytes of each pair exchanged, pairs
    // counted from from; an odd last byte is kept as it is.
    virtual bool GetReplyDataSwappedFrom(Bytes &out, std::size_t from) const;
    virtual bool GetReplyDataSwappedToBuffer(std::span<std::uint8_t> out, std::size_t from) const;
    virtual bool HasReplyData() const;
    virtual bool HasReply() const;
    virtual bool CopyWholeReply(Bytes &out) const;
    virtual bool CopyWholeRequest(Bytes &out) const;
    virtual std::size_t SetAddressText(const std::string &text);
    virtual void GetAddressText(std::string &text) const;
    virtual zvkTConnection *GetConnection() const;
    virtual zvkTConnection *SetConnection(zvkTConnection *connection);

    // Asks the exchange in progress to give up; safe from any thread.
    virtual void RequestStop();
    // A stop that outlasts the exchange it ends: every exchange fails before
    // it sends or waits until ReleaseStop. A reader's worker may run on into
    // its next exchange before it sees its own stop flag, and a stop that the
    // first exchange used up would leave that one to sit out its waits.
    // Safe from any thread.
    void HoldStop();
    // Ends a held stop and clears the stop byte; called while no exchange
    // of this protocol runs (before a reader starts again).
    void ReleaseStop();
    // True once per request: the stop byte is cleared when it is reported.
    // A held stop is reported every time and stays.
    virtual bool StopRequested();
    // A stop that ended its exchange has done its work: cleared here, unless
    // it is held.
    virtual bool ClearStop();
    // The pause that must separate two frames on the line, in ms.
    virtual std::uint32_t InterFramePause() const;
    // Opens the connection and keeps it open (and locked) until CloseKept.
    [[nodiscard]] virtual bool OpenAndKeep(std::uint32_t attempts);
    virtual bool CloseKept();
    [[nodiscard]] virtual bool PreparePort();
    virtual void SetFcbState(std::int32_t *state);

    // Bytes an exchange did not ask for. Every receive passes over what
    // cannot be its reply: bytes that start no frame of its link, and
    // frames that are not this request's answer. What is left to decide is
    // a reply that comes after its exchange gave up (a device that answers
    // late): Drain reads and throws away what comes within one more reply
    // wait after a failed receive, then clears the line, so that a next
    // request of the same shape to the same device never takes it for its
    // own; LeaveToNextRequest spares that wait where the next request
    // cannot take it (it goes over another protocol or to another device).
    // A link that never drains (IEC 60870-5-101) has nothing to decide.
    enum class LateReply
    {
        Drain,
        LeaveToNextRequest,
    };
    void SetLateReply(LateReply rule) { lateReply_ = rule; }

    [[nodiscard]] virtual bool RunSendUserData();
    [[nodiscard]] virtual bool RunRequestClass2WithData(std::int32_t expected);
    [[nodiscard]] virtual bool RunPollClass2Data(std::int32_t expected);
    [[nodiscard]] virtual bool RunResetRemoteLink();
    virtual TASDU *GetRequestAsdu();
    virtual bool GetAcd() const;
    virtual bool SetRequestType(std::int32_t type);

    // Building a PDU: one byte; a 16-bit value, low byte first when
    // lowFirst is set (Modbus passes false: high byte first).
    bool AddPduByte(std::uint8_t byte);
    bool AddPduWord(std::uint16_t value, bool lowFirst);

    bool IsPortLocked() const { return portLocked_ != 0; }
    std::int32_t GetParityMode() const { return parityMode_; }
    std::int32_t ExpectedReplyLength() const { return expectedReplyLength_; }
    const Bytes &RequestPdu() const { return requestPdu_; }
    zvkTTagCollection *GetTags() { return &tags_; }
    const platform::Identifier *GetGUID() const { return &identifier_; }

protected:
    zvkTConnection::StopFlag *StopByte() { return &stop_; }
    // Records the id here only: for a failure that the connection has
    // recorded itself already.
    void RecordOwnError(std::uint32_t code, std::uint32_t sub);

    // The errors recorded so far by this protocol and by its connection:
    // where an operation starts.
    struct RecordMarks
    {
        std::uint64_t Own = 0;
        std::uint64_t Connection = 0;
    };
    RecordMarks MarkRecords() const;
    // Makes the last record of an operation that failed (not stopped) its
    // reason, an error and never a packet count: the error the operation
    // recorded itself, unless it judged a reply that the loss of the way to
    // the port cut short (see NoteReplyCutByLoss), which tells that loss
    // (39); else the one the connection recorded meanwhile (a session lost,
    // a port that would not open or take its settings); else, when a
    // request went out, no reply (23), and when none did, setUpFailure.
    void SettleFailure(const RecordMarks &marks, bool requestSent, std::uint32_t setUpFailure);
    // A read of the reply a receive awaits ended because the connection
    // lost its way to the port in it (ReadTellingLoss): the receive's
    // judgement that follows is of what that loss cut short.
    void NoteReplyCutByLoss();

    std::int32_t *fcbState_ = nullptr;
    zvkTConnection::StopFlag stop_{0};
    // Set before the stop byte by HoldStop: the clears above look at it after
    // they touch the byte, so a hold that comes meanwhile is never lost.
    std::atomic<std::uint8_t> stopHeld_{0};
    zvkTTagCollection tags_;
    zvkTTagItem lastError_;
    Bytes requestFrame_;
    Bytes replyFrame_;
    std::uint64_t deviceAddress_ = 0;
    std::uint64_t replyAddress_ = 0;
    std::string addressText_;
    std::int32_t baudRate_ = 9600;
    std::int32_t parityMode_ = 0;
    std::uint8_t portLocked_ = 0;
    std::int32_t expectedReplyLength_ = -1;
    zvkTConnection *connection_ = nullptr;
    platform::Identifier identifier_;
    std::int32_t writeTimeoutMultiplier_ = 10;
    LateReply lateReply_ = LateReply::Drain;
    // Where this protocol's and the connection's records stood when a loss
    // of the way to the port cut a reply short: the connection's loss among
    // its records up to there, the receive's judgement among this
    // protocol's records after there.
    std::optional<RecordMarks> replyCutByLoss_;
    Bytes replyData_;
    Bytes requestPdu_;
};
