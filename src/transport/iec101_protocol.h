#pragma once

// IEC 60870-5-101 in unbalanced transmission on a serial line, this program
// being the primary station: FT1.2 frames with a one-byte link address, the
// six link services, and the ASDU exchanges and file segments that an
// application layer drives. ASDU contents are opaque bytes here; what the
// procedures need of the type table comes from the application layer's
// AsduRules.
//
// A stop asked for while an operation runs stays set until that operation
// (the outermost one, when operations nest) has ended, so it cannot be lost
// between two of its steps; the operation then clears it.

#include "transport/iec101_asdu_rules.h"
#include "transport/iec101_confirmations.h"
#include "transport/iec101_frame.h"
#include "transport/protocol.h"

#include <chrono>
#include <utility>
#include <vector>

class zvkTProtocol101 : public zvkTProtocol
{
public:
    zvkTProtocol101();
    ~zvkTProtocol101() override;

    void GetClassName(std::string &name) const override;
    // Held back while the link reads off a device's queue (see the replies
    // left below).
    void SetError(std::uint32_t code, std::uint32_t sub) override;
    bool GetErrorText(std::uint32_t code, std::uint32_t sub, std::string &text) const override;
    // Transmission time of a request character plus the time a device of
    // this family may let pass between characters, in ms.
    double CharTime(std::int32_t baud) const override;
    // How long a device takes to start its reply, in ms.
    virtual double ResponseTimeout(std::int32_t baud) const;
    // 8 data bits, even parity, one stop bit at 9600 whatever the device's
    // parity setting says: the link always runs so. Every operation sets the
    // link's speed right after, in the same change of the line.
    [[nodiscard]] bool PreparePort() override;

    // One write: kind -1 sends the request PDU in a variable frame, any other
    // kind a fixed frame; both take the control byte as C. The reply is
    // received apart (ReceiveFrame).
    [[nodiscard]] bool Transaction(std::int32_t kind) override;
    // The receive state machine; the link result. On success the reply frame
    // holds the frame, the control byte its C, the reply address its A and
    // the reply data its ASDU.
    virtual std::int32_t ReceiveFrame(std::int32_t expected);
    virtual bool BuildFixedFrame(std::uint8_t control);
    // False with error 29 for a request PDU longer than 253 bytes.
    virtual bool BuildVariableFrame(std::uint8_t control);
    virtual void ExtractAsdu();

    // The six link services; link results. A checksum error in the reply
    // sends the request again, three sends in all; nothing else is repeated.
    virtual std::int32_t ResetRemoteLink();
    virtual std::int32_t SendUserData();
    virtual std::int32_t RequestClass2WithData(std::int32_t expected);
    virtual std::int32_t PollClass2Data(std::int32_t expected);
    // True when user data came; the class 1 request keeps the reply's ACD.
    [[nodiscard]] virtual bool RequestClass1Data();
    [[nodiscard]] virtual bool RequestClass2Data();
    bool GetAcd() const override;

    // The services inside an exchange frame: the connection opened unless
    // the port is locked, the stop tested, the port prepared and set to the
    // link's speed in one change (none while a held port has them already). The flag
    // results are true only when the service succeeded; the link result of
    // the last of them is LastLinkResult (1 when the frame failed first).
    [[nodiscard]] bool RunRequestClass1Data() override;
    [[nodiscard]] bool RunRequestClass2Data() override;
    [[nodiscard]] bool RunSendUserData() override;
    [[nodiscard]] bool RunRequestClass2WithData(std::int32_t expected) override;
    [[nodiscard]] bool RunPollClass2Data(std::int32_t expected) override;
    [[nodiscard]] bool RunResetRemoteLink() override;
    std::int32_t LastLinkResult() const { return lastLinkResult_; }

    // Replies left at the device. A device that heard a request queues its
    // answers whether or not they reach the program, and the next request's
    // answer would come behind them looking the same. An ASDU exchange that
    // ends without its own last reply once its request went out (a failure,
    // a stop, a damaged confirmation that made the request go out again)
    // marks the station, by line, link address and the line's speed and
    // parity, as one that may hold replies; the mark outlives the device
    // object, which the data window and the search make anew. Before the
    // next operation with that station at that speed, and only then, what it
    // queued is read off: class 2 polls until "no data", bounded by
    // kMaxGroupAsdus + 2 polls and kGroupTimeLimit, what comes passed over
    // and recorded nowhere (no error, no counter). The mark goes when the
    // reading off ends on "no data" or at the bound (a device that sends
    // data of its own, read off once per abandoned exchange), and stays when
    // a stop or silence ends it; a stop ends it as promptly as any exchange.
    // A station that stays silent to the reading off is not sent the
    // operation's request, which fails with error 23: one slow to answer
    // may still be working through what it heard, and its late answers
    // (a link confirmation tells no request from another) would be taken
    // for the request's own. An exchange whose reply did not come at all
    // (the station silent, or the way to the port lost before the reply
    // could come: a sharing server's session lost or the server started
    // again) leaves a station that may answer late: its reading off ends
    // on "no data" only once the line stays quiet behind it, and what
    // comes meanwhile is passed over too, so that the next request is
    // answered in its turn. The broadcast address is never marked (a poll
    // there has every station answer at once), and neither is a device
    // that keeps sending data without a termination, which cannot be read
    // empty. A healthy exchange sends no frame more and waits no longer.
    //
    // Another program that shares the port (see the connection's
    // UsedByOthersSinceAsked) may have left replies at any station, one
    // this connection never heard too: the first operation with a station
    // after such a use reads it off as well, at most one class 2 poll per
    // station and line setting when nothing was left. The identification
    // at an address never heard is the one exception (see
    // SilenceAtNewAddress::LeaveUnmarked): it passes such replies over, and
    // the search asks it at every silent address, which must cost no poll
    // more.
    //
    // Reads off what the station may hold now, in an operation of its own,
    // for a request whose moment matters: it then leaves as soon as it is
    // sent. False when the port failed, a stop came or the station stayed
    // silent to the reading off.
    [[nodiscard]] bool ReadOffBeforeTimedRequest();

    // ASDU exchanges on the request ASDU built by SetRequestType. Requests
    // whose information bytes do not fit the value of the request object fail
    // with nothing sent. An activation, a read and an interrogation take as
    // their answer only a reply that repeats the request's common address and
    // object address (and, for an activation, its type and qualifier): a
    // reply to an earlier request that a device sends late is passed over,
    // kStaleRepliesPassed of them at most, and never taken for this one's.
    // So is the confirmation of an earlier activation whose own did not
    // come, from a station that gives back the information it confirms,
    // when it gives back that activation's and not this one's (see
    // iec101_confirmations.h).
    // Such a reply that is empty or announces more objects than it carries
    // fails with error 27. The file services take as theirs only a reply of
    // the type asked for that repeats the common address and (all but the
    // directory) the name of file; any other is passed over the same way.
    // A negative confirmation or an unknown-object answer fails with error
    // 45. A reply that names the request but has another cause (a late
    // termination of the same interrogation) is passed over too; when no
    // other comes, the exchange fails with error 34.
    [[nodiscard]] bool ExchangeAsdu(std::int32_t cause, std::int32_t replyCause, std::int32_t replyType) override;
    [[nodiscard]] bool ReadRequest() override;
    // The data between confirmation and termination are kept ASDU by ASDU
    // (CollectedAsdus) as well as appended to the reply information. A device
    // that goes on sending data without a termination is given up after
    // kMaxGroupAsdus ASDUs or kGroupTimeLimit, with error 20.
    [[nodiscard]] bool ActivateAndWaitTermination() override;
    // What an interrogation that heard nothing at all, at a link address
    // where no station ever answered on this line, does with the mark of
    // replies left: Mark, as every exchange does, or LeaveUnmarked where
    // silent addresses are the common case and what a device there may have
    // queued is an answer that every other exchange passes over. With
    // LeaveUnmarked, a station never heard is not read off before it either
    // when another program used the port: the identification passes what
    // the other left over, and the use stays to be told to the next
    // operation.
    enum class SilenceAtNewAddress
    {
        Mark,
        LeaveUnmarked,
    };
    [[nodiscard]] bool ActivateAndWaitTermination(SilenceAtNewAddress silence);
    const std::vector<Bytes> &CollectedAsdus() const { return collectedAsdus_; }
    // The confirmation must name the request's object as ExchangeAsdu's.
    [[nodiscard]] bool Activate() override;
    [[nodiscard]] bool ActivateThenDeactivate() override;
    // One segment of a file: 0 segment received (its bytes appended to the
    // reply information), 100 last segment came and was acknowledged, 1
    // failure. Runs the acknowledgements in its own exchange frame.
    using zvkTProtocol::ReadFileSegments;
    virtual std::int32_t ReadFileSegments(std::uint16_t file, std::uint8_t section, std::uint8_t qualifier,
                                          std::int32_t *fcbState);
    // Acknowledges the section and then the file: 0 success, 1 failure.
    // Inside an operation that already holds the connection it uses that.
    virtual std::int32_t AcknowledgeFile(std::uint16_t file, std::uint8_t section, std::int32_t *fcbState);

    void GetReplyInfo(Bytes &out) override;
    void SetRequestInfo(const Bytes &bytes) override;
    void ClearRequestInfo() override;
    void ClearReplyInfo() override;

    // The ASDU rules of the application layer; not owned. Without them no
    // request type can be set.
    void SetAsduRules(const iec101::AsduRules *rules) { rules_ = rules; }
    // Restarts the request as one ASDU of the type with one zeroed object.
    bool SetRequestType(std::int32_t type) override;
    // The request ASDU, for the caller to set fields the procedures leave
    // alone; the two setters below cover the object address and qualifier.
    Bytes &RequestAsdu() { return requestAsdu_; }
    bool SetRequestObjectAddress(std::uint16_t address);
    // The qualifier after the value; false when the type has none.
    bool SetRequestQualifier(std::uint8_t qualifier);
    // The ASDUs of the last reply that an exchange read.
    const Bytes &ReplyAsdu() const { return replyAsdu_; }
    std::uint8_t ControlByte() const { return control_; }

    // How many late replies to earlier requests an exchange passes over.
    static constexpr int kStaleRepliesPassed = 8;
    // The largest group of the models holds 28 objects; a device sending one
    // object per ASDU needs 28 ASDUs, which take about 10 s at 1200 baud.
    static constexpr int kMaxGroupAsdus = 128;
    static constexpr std::chrono::seconds kGroupTimeLimit{30};

private:
    class ExchangeFrame;
    friend class ExchangeFrame;

    class HeldRecords;
    friend class HeldRecords;

    bool StopPending() const { return stop_.load() == 1; }
    std::int32_t ConnectionSpeed() const;
    // Whether the link sets the line (a serial port, here or shared); the
    // speed and parity a station's record belongs to.
    bool SetsLine() const;
    zvkTConnection::LineSetting LineOfExchanges() const;
    // Write and receive, the write repeated after a checksum error; a
    // confirmation is a reply that a request of data never gets.
    template <class Check>
    std::int32_t Repeat(std::int32_t kind, Check check, bool confirmation);
    template <class Body>
    bool InFrame(Body body);
    // COT, common address and (when withValue) the information bytes as
    // value; the request ASDU becomes the request PDU. False, nothing sent,
    // when the information bytes do not fit.
    bool PrepareRequest(std::uint8_t cause, bool withValue);
    // Prepares the request and sends it as user data; false when it was not
    // prepared or not accepted.
    [[nodiscard]] bool SendRequest(std::uint8_t cause, bool withValue);
    // Polls class 2 for the answer, which becomes the reply; false when the
    // poll was not accepted.
    [[nodiscard]] bool PollReply();
    // The first reply ASDU's type and cause; -1 when it is too short.
    std::int32_t ReplyType() const;
    std::int32_t ReplyCause() const;
    void TakeReply();
    void AppendReplyValues();
    // Whether the reply's first ASDU holds at least one object and no more
    // than the frame carries; error 27 when not.
    bool ReplyIsWhole();
    // Whether the reply names the request's common address and object
    // address, and (withQualifier) repeats its qualifier.
    bool ReplyNamesRequest(bool withQualifier) const;
    // Whose the reply to the activation is (see iec101_confirmations.h),
    // against the station's record, which learns from it.
    iec101::ConfirmationOwner JudgeConfirmation();
    // The end of an activation's exchange whose request went out sends
    // times: unless its own confirmation came, the station's record keeps
    // the request, whose confirmation may yet come in a later exchange.
    void NoteActivationEnd(int sends, bool ownConfirmationCame,
                           SilenceAtNewAddress silence = SilenceAtNewAddress::Mark);
    // Whether a file service's reply names the request's common address
    // and, unless it is the directory, its name of file.
    bool ReplyNamesFile() const;
    // Whether the cause refuses the request: the P/N bit, or an unknown
    // type, cause, common address or object.
    static bool Refused(std::int32_t cause);
    // Error 45 for a refusal, 34 for any other cause; always false.
    bool RefuseReplyCause();
    // Polls class 2 until the device has no data, the line stays silent, a
    // stop is asked for or kMaxGroupAsdus + 2 replies or kGroupTimeLimit
    // have passed (the bound); what comes is dropped, and after a frame that
    // a poll cannot take the poll's own reply is waited for before the next
    // poll. Nothing is recorded, and the link result stays as it was.
    enum class ReadOffEnd
    {
        Emptied,
        Bound,
        Silence,
        // A poll whose every send came back damaged.
        Damaged,
        Stop,
    };
    // With lateAnswersMayTrail, "no data" ends it only once the line stays
    // silent behind it (see ReadOffLeftReplies).
    ReadOffEnd ReadOffQueuedReplies(bool lateAnswersMayTrail);
    // Reads off what the station may hold when it is marked so, and clears
    // the mark when that ends on "no data" or at the bound. False, with
    // error 23, when the station sent no answer to its poll: the
    // operation's request is then not sent, and the mark stays. Any answer
    // of the station (a frame, E5, a "no data" spoilt by what trails it)
    // serves it: the request goes out once the line is quiet behind it.
    bool ReadOffLeftReplies();
    // Records a receive's error and statistics ids, the error last.
    void RecordReceived(const std::vector<std::uint32_t> &ids);
    // The end of a poll of data (see NoteExchangeEnd); returns data.
    bool NotePollEnd(bool data);
    // The end of an exchange whose request went out sends times: unless its
    // last reply came and the request went out once, the station is marked.
    void NoteExchangeEnd(int sends, bool lastReplyCame,
                         SilenceAtNewAddress silence = SilenceAtNewAddress::Mark);
    // Receives one frame without sending, checked as the reply to a request
    // for the expected reply length.
    template <class Check>
    std::int32_t ReceiveChecked(Check check);
    // Takes replies from firstPoll, then from class 2 polls, until the
    // request's own reply comes (see ExchangeAsdu); false when it does not.
    // replyType -2 leaves the type unchecked.
    template <class Poll>
    [[nodiscard]] bool AwaitOwnReply(Poll firstPoll, std::int32_t replyType, std::int32_t replyCause, bool matchObject);
    // Name of file (low byte first) and of section as the request's value.
    bool SetRequestFileName(std::uint16_t file, std::uint8_t section);
    bool FindLayout(std::int32_t type, iec101::ObjectLayout &layout) const;

    std::uint8_t control_ = 0;
    Bytes requestInfo_;
    Bytes replyInfo_;
    std::uint8_t acd_ = 0;
    Bytes requestAsdu_;
    Bytes replyAsdu_;
    std::vector<Bytes> collectedAsdus_;
    std::int32_t expectedType_ = -1;
    const iec101::AsduRules *rules_ = nullptr;
    std::int32_t lastLinkResult_ = iec101::LinkNoFrame;
    // How many times the last link service wrote its request, and how many
    // frames the link wrote in all.
    int lastSends_ = 0;
    int framesWritten_ = 0;
    // How many times a link service may write its request while its reply
    // comes back damaged.
    int sendsAllowed_ = 3;
    // A request went out whose echo an echoing line has not handed back
    // yet: the next receive looks for it.
    bool echoDue_ = false;
    // Whether the last AwaitOwnReply took the request's own reply (its
    // awaited cause or a refusal).
    bool ownReplyCame_ = false;
    // Exchange frames that are running: only the outermost opens and closes
    // the connection and clears the stop.
    int frameDepth_ = 0;
    // Where SetError puts what it is given while records are held back.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> *heldRecords_ = nullptr;
    // The reading off just before may have left its last poll's "no data"
    // on its way, behind a reply that a stop had left unread.
    bool noDataMayTrail_ = false;
    // The last receive read an answer of the station, a frame it took or
    // not (see HoldsStationAnswer).
    bool lastReceiveAnswered_ = false;
    // The last receive ended on the line's silence, all but one of its
    // waits for a start byte in a row passed with nothing: the line was
    // quiet for a reply's time behind whatever came.
    bool lastReceiveEndedQuiet_ = false;
    // The operation running passes replies that another program left over
    // by itself at a station never heard (SilenceAtNewAddress).
    bool unheardPassesLeftOver_ = false;
};
