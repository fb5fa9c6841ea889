#pragma once

// Modbus RTU: frames a PDU with the device address and CRC, runs one
// request/reply exchange on a serial connection with speed-dependent timing,
// and checks the reply.

#include "common/scope_guards.h"
#include "transport/protocol.h"

#include <chrono>
#include <optional>

class zvkTModbusProtocol : public zvkTProtocol
{
public:
    zvkTModbusProtocol();
    ~zvkTModbusProtocol() override;

    void GetClassName(std::string &name) const override;
    // One character plus 10 ms.
    double CharTime(std::int32_t baud) const override;
    std::uint64_t BroadcastAddress() const override;
    std::uint64_t MinAddress() const override;
    std::uint64_t MaxAddress() const override;
    // One exchange (RunExchange). A failed one ends with its reason as the
    // last record, and that is an error, never a packet count: the error
    // the exchange recorded itself; else the one the connection recorded
    // meanwhile (a session lost, a port that would not open or take its
    // settings); else, for a request that went out, no reply (23), and for
    // one that never did, the port's failure. A stop is no failure: nothing
    // is recorded for it.
    [[nodiscard]] bool Transaction(std::int32_t expected) final;
    // A stop met by the exchange in progress is noted for Transaction.
    bool StopRequested() override;
    bool ClearStop() override;
    // Three whole character times at the stored speed.
    std::uint32_t InterFramePause() const override;
    // How long the line stays silent after a frame that no device answers,
    // in ms: the inter-frame pause, never less than the three and a half
    // characters a device needs at that speed.
    double SilenceAfterUnansweredMs(std::int32_t speed) const;
    // Sets the line to a known state before the exchange's own speed and
    // parity follow (9600, 8 bits, even parity, one stop bit, parity errors
    // fail reads).
    [[nodiscard]] bool PreparePort() override;

    // Appends the CRC of the whole request frame.
    virtual bool AppendCrc();
    virtual std::uint8_t RequestFunction() const;
    // The CRC rule: a frame may carry one 0xFF after its CRC (some devices
    // leave the line driven for one more character), recorded as 30 when
    // both readings hold and as 31 when only the one with the FF does.
    virtual bool CheckCrc(const Bytes &frame, std::size_t from);
    virtual bool CheckAddress() const;
    // Address, PDU and CRC; error 29 for a frame longer than 256 bytes.
    virtual bool BuildFrame();
    virtual bool ExtractReplyData();
    [[nodiscard]] virtual bool ReceiveReply(std::int32_t expected);
    [[nodiscard]] virtual bool ReadNextByte(std::uint8_t &byte);
    // The device's longest time to answer, in ms.
    virtual double ResponseLatency(std::int32_t baud) const;
    // The longest pause between two bytes of one reply, in ms.
    virtual double InterByteGap(std::int32_t baud) const;
    virtual std::uint8_t ExceptionCode() const;
    virtual bool IsExceptionReply() const;
    virtual bool FunctionMatches() const;

    // The longest frame a line carries.
    static constexpr std::size_t kMaxFrameSize = 256;
    // The longest reply frame: that of a read of 126 registers (address,
    // function, byte count, 252 data bytes, CRC).
    static constexpr std::size_t kMaxReplyFrameSize = 257;
    // The shortest reply frame: an exception reply's (address, function,
    // code, CRC).
    static constexpr std::size_t kShortestReplyFrame = 5;

    struct ReceivedStretch
    {
        std::size_t Offset = 0;
        std::size_t Length = 0;
    };
    // Every byte the last exchange read from the line, in the order it came:
    // bursts passed over, the one the reply came in, whatever else it held,
    // and what the drain after a failed receive read. The reply frame is
    // only the part of it that was judged as the reply.
    const Bytes &ReceivedBytes() const { return receivedBytes_; }
    // Where in ReceivedBytes lies the stretch taken as this request's reply
    // (its checks may still have refused it); none when nothing that came
    // could be it.
    std::optional<ReceivedStretch> TakenReply() const { return takenReply_; }

protected:
    // Frames the request, opens or resumes the port, sets it up, writes and
    // receives; false on any failure or a stop.
    [[nodiscard]] virtual bool RunExchange(std::int32_t expected);
    // The error of an exchange that failed before its request went out
    // with nothing recorded: the port's (14).
    virtual std::uint32_t SetUpFailure() const;
    // Where the PDU (its function code) starts in a frame, and how many bytes
    // follow it: the reply's data, exception code and function are read
    // through these, whatever the framing.
    virtual std::size_t PduStart() const;
    virtual std::size_t FrameTrailerSize() const;
    // Error 29 for a request frame longer than a line carries.
    bool FrameSizeAccepted();
    // The most bytes a reply with expected data bytes (-1: any) may hold:
    // the longest reply frame (or the expected one, when longer) and one
    // trailing byte.
    std::size_t LongestReply(std::int32_t expected) const;
    // How long after its first byte a reply of at most longest bytes may
    // take at the speed.
    std::chrono::milliseconds ReplyTimeLimit(std::int32_t baud, std::size_t longest) const;
    // Speed that the connection reports; 0 when it cannot tell.
    std::int32_t ConnectionSpeed() const;
    [[nodiscard]] bool ReadOneByte(std::uint8_t &byte);
    // ReadOneByte for a byte of the reply the receive awaits: one that
    // fails because the way to the port was lost in it is noted, the reply
    // being cut short by that loss.
    [[nodiscard]] bool ReadReplyByte(std::uint8_t &byte);
    // Opens the connection for one exchange and arms the guard that closes
    // it (and gives its lock back) when the exchange ends.
    [[nodiscard]] bool OpenForExchange(std::uint32_t attempts, TExceptionSafeUnlock &closeGuard);
    // Writes the request frame and receives the reply; a broadcast is not
    // answered on a serial line.
    [[nodiscard]] bool SendAndReceive(std::int32_t expected, bool broadcastUnanswered);
    // Holds the line silent after a frame that no device answers, for the
    // inter-frame pause; false when a stop ended the wait.
    [[nodiscard]] bool KeepLineSilent();
    // The checks of a received frame after its framing: exception, function,
    // byte count and data length.
    bool CheckReplyContent(std::int32_t expected, bool oneMoreByteAccepted);
    // For a read of coils, discrete inputs or registers: the reply's byte
    // count is the one the request's quantity gives (one byte per eight
    // bits begun, two per register). True for any other function.
    bool ByteCountMatchesRequest() const;
    // For a write, whether the reply is its confirmation as the application
    // protocol defines it: a copy of the request for functions 5, 6, 21 and
    // 22; the same first address and quantity for 15 and 16; the same
    // sub-function for 8, and a copy where the sub-function echoes its
    // data. oneMoreByteAccepted: one byte behind a copy is the one the
    // length check lets through. True for any other function.
    bool ConfirmsRequest(bool oneMoreByteAccepted) const;
    // How long the device may take to begin its reply, in ms.
    std::uint32_t FirstByteWait(std::int32_t baud) const;
    // How long after the request's echo the device may take to begin its
    // reply.
    std::chrono::milliseconds ReplyWaitAfterEcho(std::int32_t baud) const;
    // The receive itself; stopped tells a stop from a failure.
    [[nodiscard]] bool ReceiveFrame(std::int32_t expected, bool &stopped);
    enum class Burst
    {
        Read,   // bytes came, and stopped coming, into the reply frame
        None,   // nothing within the first wait
        Failed, // a stop, the port, or a line that kept sending (33)
    };
    // Reads what comes from the first byte (within firstWaitMs) until the
    // line pauses for longer than a reply's own gaps, into the reply frame,
    // and notes where in it the request's echo ends. The last carried bytes
    // of the reply frame, read in the burst before, start it.
    [[nodiscard]] Burst ReadBurst(std::int32_t expected, std::uint32_t firstWaitMs, bool &stopped,
                                  std::size_t carried = 0);
    // How many bytes of the reply that starts at the reply start are still
    // due for certain: its length by the request, or by its own byte count
    // where that is shorter, and while its bytes may still be the request's
    // echo, no more than the echo's length; from the request's address
    // alone, the shortest reply's. 0 while the bytes there start no reply
    // to this request.
    std::size_t FrameRestDue(std::int32_t expected) const;
    // Whether the bytes of the reply frame from the reply start may still
    // be the start of the request's echo: no echo came yet, one can be
    // told on this line, and they are the request's first bytes, fewer
    // than all of them.
    bool EchoMayGoOn() const;
    // Whether the reply frame [from, end) ends in a CRC over its bytes.
    bool CrcHolds(std::size_t from, std::size_t end) const;
    // Whether the reply frame from there carries the request's address and
    // its function (or that function's exception).
    bool StartsAsReply(std::size_t from) const;
    // Where a reply to this request that starts there in the reply frame
    // ends: the function fixes its length where it can (an exception reply,
    // the byte count of a read, the echo of a write), else the expected
    // length does; a reply of any other length ends at the last place where
    // its CRC holds, never at an earlier one. 0 when no such reply ends
    // within the frame.
    std::size_t ReplyEnd(std::size_t from, std::int32_t expected) const;
    // The length that the frame starting there in the reply frame gives
    // itself by its function: an exception reply's, a read reply's by its
    // byte count, a write reply's; 0 when its function gives none, or its
    // function lies at or past limit.
    std::size_t ShapedFrameLength(std::size_t from, std::size_t limit) const;
    // Where a whole frame of any station that starts there in the reply
    // frame ends, no further than limit: its function fixes its length where
    // it can, else the last place where its CRC holds does. 0 when none.
    std::size_t FrameEnd(std::size_t from, std::size_t limit) const;
    // Where a whole request frame of a function of one length (reads and
    // writes of one coil or register) or of a byte count (writes of many)
    // that starts there in the reply frame ends, no further than limit; 0
    // when none.
    std::size_t RequestFrameEnd(std::size_t from, std::size_t limit) const;
    // For a read of coils, discrete inputs or registers, the byte count
    // that the request's quantity gives its reply; none for any other.
    std::optional<std::size_t> RequestedByteCount() const;
    // The length that this request fixes for a reply that starts there in
    // the reply frame (it starts as one): an exception reply's, or the
    // expected length, a read's by its quantity, a write's; 0 when the
    // request fixes none.
    std::size_t FixedReplyLength(std::size_t from, std::int32_t expected) const;
    // Whether the stretch of the reply frame is a byte-for-byte copy of the
    // request just sent, as an adapter without echo suppression hands back.
    bool CopiesRequest(std::size_t from, std::size_t length) const;
    // Whether the request's echo can be told from its reply on a line not
    // known to echo: the reply to a write of one coil or register, to a
    // diagnostic, a file record write or a mask write is itself a copy of
    // the request.
    bool EchoTellsFromReply() const;
    // Whether the reply frame up to end ends in the request's echo: a copy
    // of the request where an echo may start (never inside a reply's
    // data). On a line known to echo the first such copy is the echo
    // whatever the function; on one not known to, only where the echo can
    // be told from the reply.
    bool EchoEndsAt(std::size_t end) const;
    // Whether the reply frame up to at is whole frames of any station, one
    // behind the other (or nothing); on a line known to echo, also bytes
    // that start no reply to this request (the rest of a frame cut short),
    // and, once the burst ended (burstEnded), the start of a reply of the
    // station that holds no copy beginning at at.
    bool EchoMayStartAt(std::size_t at, bool burstEnded = false) const;
    // Whether a whole frame of the station that begins at from in the reply
    // frame holds the copy of the request (or the start of one cut off by
    // the reply frame's end) that begins at at: it starts as a reply to
    // this request, ends where ReplyEnd says, its own shape gives it that
    // length (a read's byte count, two bytes per register; an exception
    // reply's or a write's fixed length), and it begins ahead of the copy
    // and ends no earlier. Bytes whose CRC happens to hold at a length
    // their byte count does not give are no frame, and hold nothing. Nor
    // does a frame that begins where the copy does: the copy is the echo
    // there, and the frame only the echo and the first bytes behind it
    // whose CRC happens to hold.
    bool HoldsCopy(std::size_t from, std::size_t at, std::int32_t expected) const;
    // On a line known to echo, for a burst that ended with the echo not
    // told as its bytes came: the first copy of the request in it where an
    // echo may start, judged with all the burst's bytes, is the echo. Sets
    // where it and the turnaround behind it end; false when there is none.
    bool TellEchoInEndedBurst();
    // On a line known to echo, while the echo was not told: where the
    // first copy of the request in the reply frame ends, which the end of
    // the burst may still tell as the echo; 0 when none.
    std::size_t UntoldEchoEnd() const;
    // Moves the reply start past the bytes of the bus turnaround (at most
    // two) that came behind the echo.
    void PassTurnaround();
    // How many bytes at the end of the reply frame, a burst that ended, may
    // be the start of the request's echo that a pause cut off: the
    // request's first bytes (fewer than all of them), where an echo may
    // start. 0 when none.
    std::size_t EchoStartAtEnd() const;
    // On a line known to echo, what an exchange that failed before its echo
    // was told says of the echo, all its bytes together: a copy of the
    // request (two, where its reply is a copy of it) is an intact echo,
    // unless a whole reply of the station holds it, whose data it then
    // is; a reply of the station with no copy, or nothing at all, is
    // a missed one; anything else leaves the record as it is.
    void NoteEchoEvidence(std::int32_t expected);
    // Whether the byte there in the reply frame is one the bus leaves at
    // the turnaround (0x00 or 0xFF), and cannot start this station's reply.
    bool IsTurnaround(std::size_t at) const;
    // Whether an exception reply to this request starts there in the reply
    // frame.
    bool ExceptionStartsAt(std::size_t from) const;
    // Where a stretch that starts there in the reply frame and cannot be
    // this request's reply ends, no further than limit: the request's echo
    // (unless the reply taken is a copy of the request too), another
    // station's whole frame, or, ahead of the candidate, a whole reply of
    // this station of a length this request's reply cannot have. 0 when
    // none.
    std::size_t PassedOverEnd(std::size_t from, std::size_t limit, std::int32_t expected,
                              bool replyCopiesRequest, bool aheadOfCandidate) const;
    // Whether anything in the reply frame besides the candidate could be
    // this request's reply: it starts as one, and is not passed over.
    bool AnotherReplyStarts(const ReceivedStretch &candidate, std::int32_t expected) const;
    enum class Pick
    {
        Reply,        // the one stretch that can be the reply, kept alone
        DamagedReply, // none, but the burst starts as the device's reply
        Ambiguous,    // more than one stretch can be the reply
        NoReply,      // nothing that can be this request's reply
    };
    // Keeps of a burst the reply to this request: the whole burst, or the
    // one stretch of it that can be one (taken says where it was). A burst
    // that holds two candidates, such as the device's late reply to an
    // earlier request of the same shape and then its reply to this one,
    // leaves no way to tell which is the answer: it is not cut. Nor is one
    // whose one candidate comes with another stretch that could be this
    // request's reply, whole or damaged. A burst that is only the request's
    // echo holds no reply yet.
    [[nodiscard]] Pick TakeReplyFromBurst(std::int32_t expected, ReceivedStretch &taken);
    // Reads and throws away what arrives within firstWaitMs and what follows
    // it with no pause longer than a reply's own, then purges the line, so
    // that a late reply never answers the next request.
    void DrainLine(std::uint32_t firstWaitMs);

    static constexpr std::uint8_t kReadCoilsFunction = 1;
    static constexpr std::uint8_t kReadDiscreteInputsFunction = 2;
    static constexpr std::uint8_t kReadHoldingRegistersFunction = 3;
    static constexpr std::uint8_t kReadInputRegistersFunction = 4;

private:
    // Makes the last record of a failed exchange its reason (see
    // Transaction); a stop is left as it is.
    void SettleFailure(const RecordMarks &marks);

    // Whether the exchange in progress wrote its request, and met a stop.
    bool requestSent_ = false;
    bool stopMet_ = false;
    Bytes receivedBytes_;
    std::optional<ReceivedStretch> takenReply_;
    // Where, in the burst last read, the request's echo ends (0: none came)
    // and where the reply behind it may start, past the turnaround; and
    // whether the exchange has seen its echo (one request has one echo).
    std::size_t echoEnd_ = 0;
    std::size_t replyStart_ = 0;
    bool echoSeen_ = false;
    // When the echo was read, and whether the line was known to echo when
    // the exchange began.
    std::chrono::steady_clock::time_point echoTime_{};
    bool lineEchoes_ = false;
};
