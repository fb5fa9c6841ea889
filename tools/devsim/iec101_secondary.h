#pragma once

// One simulated IEC 60870-5-101 device on a serial line: an unbalanced
// secondary station with a one-byte link address. It confirms the reset of
// the link and user data, answers class 1 and class 2 requests from two
// queues of ASDUs (opaque bytes that tests and personalities fill), sets ACD
// while class 1 data wait, and answers "no data" (function 9) when a queue
// is empty. It answers its own address and the broadcast address 255 (with
// A = 255). Like the devices the program is built for, it ignores the
// frame-count bit; it records every frame it hears so that tests can check
// the bit. Its frame code is its own, apart from the program's.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace devsim {

using Bytes = std::vector<std::uint8_t>;

// FT1.2 helpers of the simulator.
namespace ft12 {
// The frame is one whole FT1.2 frame with a good checksum and end byte.
bool IsWholeFrame(const Bytes &frame);
Bytes FixedFrame(std::uint8_t control, std::uint8_t address);
Bytes VariableFrame(std::uint8_t control, std::uint8_t address, const Bytes &asdu);
} // namespace ft12

struct Iec101Config
{
    std::uint8_t Address = 1;
    std::uint32_t Baud = 9600;
};

enum class Iec101FaultKind
{
    BadChecksum,     // the reply's checksum byte altered
    Noise,           // Value bytes of noise before the reply
    DifferingLength, // the second L byte of a variable reply altered
    Silence,         // no reply
    SingleCharacter, // E5 in place of a confirmation (other replies as usual)
    // A data reply's checksum altered, and the same reply sent again for the
    // next request of data, as a device does that keeps its frame until it
    // is taken
    BadChecksumResent,
    // The reply goes out Value ms late, as from a device slow to answer or
    // a machine under load: a program that gave up on it meanwhile finds it
    // in front of its next request's reply
    Late,
    // The Behind bytes follow the reply: the idle bus as the device turns
    // back to listening, a stray character
    Trailing,
};

// The replies a fault picks out, beside its confirmations alone.
enum class Iec101Reply
{
    Any,
    ActivationConfirmation, // user data of cause 7 (an activation confirmation)
    InterrogatedData,       // user data of causes 20 to 41 (a group's data)
    Termination,            // user data of cause 10 (an activation termination)
    Class1Answer,           // any answer to a request of class 1 data
};

struct Iec101Fault
{
    Iec101FaultKind Kind = Iec101FaultKind::Silence;
    int Value = 0;
    // How many replies it applies to; -1 until the faults are cleared.
    int Times = -1;
    // How many replies go out unharmed before it applies.
    int After = 0;
    // It applies to confirmations alone, and After counts only those: a
    // confirmation of user data lost on the line leaves the answer the
    // device queued for that request waiting in front of the next one's.
    bool ConfirmationsOnly = false;
    // It applies to these replies alone, and After counts only those.
    Iec101Reply Only = Iec101Reply::Any;
    // What a Trailing fault sends behind the reply.
    Bytes Behind = {};
};

// How a device may lay out the data of a group, other than one run of
// objects in address order per ASDU.
struct Iec101GroupShape
{
    // The objects last to first, and the ASDUs too.
    bool Reversed = false;
    // Every ASDU of two or more objects sent as two.
    bool Split = false;
    // Scaled measured values (type 11) sent as short floats of this type:
    // 13 (value, quality) or 36 (value, quality, CP56Time2a); 0 keeps them.
    std::uint8_t MeasuredType = 0;
    // The first data ASDU goes out before the activation confirmation.
    bool DataBeforeConfirmation = false;
};

// How a confirmation goes out.
enum class Iec101Confirmation
{
    Fixed,    // 10 00 A CS 16
    Variable, // user data in a variable frame carrying the front class 2 ASDU
              // (fixed when that queue is empty)
};

class Iec101Secondary
{
public:
    static constexpr std::uint8_t kBroadcastAddress = 255;

    explicit Iec101Secondary(const Iec101Config &config = {});

    std::uint8_t Address() const { return config_.Address; }
    std::uint32_t Baud() const { return config_.Baud; }

    void PushClass1(const Bytes &asdu);
    void PushClass2(const Bytes &asdu);
    std::size_t Class1Pending() const;
    std::size_t Class2Pending() const;
    void SetConfirmation(Iec101Confirmation confirmation);

    // What a general or group interrogation (qualifier 20 to 36) answers
    // between its confirmation and termination; none by default.
    void SetInterrogationData(std::uint8_t qualifier, const std::vector<Bytes> &asdus);
    // Overwrites the value of the object at the address wherever a group's
    // data (SQ = 0) hold it, so that the device reports what a command left.
    void SetInterrogatedValue(std::uint16_t address, const Bytes &value);
    // The same for a counter interrogation by its qualifier (a freeze
    // usually has none, a read its counters).
    void SetCounterInterrogationData(std::uint8_t qualifier, const std::vector<Bytes> &asdus);
    // The answer to a read command (cause 5) of the object address; a read
    // of an address without one is answered with cause 47 (unknown object
    // address).
    void SetReadAnswer(std::uint16_t address, const Bytes &asdu);
    // Called with every ASDU received in user data or a class 2 request
    // with data, after the simulator's own handling; it may queue replies.
    using AsduHandler = std::function<void(const Bytes &asdu, Iec101Secondary &secondary)>;
    void SetAsduHandler(AsduHandler handler);

    void SetGroupShape(const Iec101GroupShape &shape);
    // Command confirmations (cause 7, positive or negative, that a service
    // queues with PushClass2) go out one command late: each waits until the
    // next command's confirmation is queued, which then waits in its turn.
    void SetLateConfirmations(bool late);
    // The next times activation confirmations (cause 7) that a service
    // queues with PushClass2 wait delay before a request of class 2 data can
    // take them, as from a device whose application is slow to carry out a
    // command while its link answers at once: the polls meanwhile get "no
    // data". What is queued later goes out first, as the device carries out
    // the later commands at once.
    void SetSlowConfirmations(std::chrono::milliseconds delay, int times);
    // With nothing queued, a request of class 1 or class 2 data is answered
    // with the last data frame of that class again, for ever, as a device
    // does that repeats its last frame; its interrogations never terminate.
    void SetEndlessData(bool endless);
    // With nothing queued, a request of class 2 data is answered with this
    // ASDU (say a measured value of cause 1, periodic), as a device does that
    // sends cyclic data: it never answers "no data" there. Empty: no
    // cyclic data.
    void SetCyclicData(const Bytes &asdu);
    // "No data" answered with the single character E5 in place of its
    // fixed frame, as some stations answer an empty request of data.
    void SetNoDataAsSingleCharacter(bool single);
    // Out for the next frames it hears (0 ends the outage): it handles them
    // as usual (an interrogation's or a command's answers are queued) but
    // sends nothing, and a request of data takes nothing off the queues, as
    // a station does whose transmitter, or the modem or radio on its way
    // back, has failed while it still receives. The frame after is
    // answered, with what it queued first.
    void SetOutage(int frames);

    void InjectFault(const Iec101Fault &fault);
    void ClearFaults();

    // Every frame addressed to it (or to 255), in order.
    std::vector<Bytes> ReceivedFrames() const;
    // The ASDUs of user data and requests with data, in order.
    std::vector<Bytes> ReceivedAsdus() const;
    void ClearReceived();
    std::size_t LinkResets() const;

    // Whether a whole frame is addressed to this device.
    bool Hears(const Bytes &frame) const;
    // The bytes that answer a whole frame, none when it does not answer.
    std::optional<Bytes> Process(const Bytes &frame);
    // How long the reply Process just gave waits before it goes out.
    std::chrono::milliseconds TakeReplyDelay();

private:
    Bytes Confirm(std::uint8_t address, bool &isConfirmation);
    Bytes DataReply(std::deque<Bytes> &queue, Bytes &last, std::uint8_t address);
    void HandleAsdu(const Bytes &asdu);
    std::uint8_t Acd() const;
    // The reply as the faults leave it; function is the request's.
    Bytes Shape(Bytes reply, bool isConfirmation, std::uint8_t function);
    std::vector<Bytes> Reshape(const std::vector<Bytes> &asdus) const;
    // The confirmation and the data of an interrogation, in the order the
    // group shape gives them.
    void QueueInterrogation(const Bytes &confirmation, const std::vector<Bytes> &data);

    mutable std::mutex mutex_;
    Iec101Config config_;
    std::deque<Bytes> class1_;
    std::deque<Bytes> class2_;
    Iec101GroupShape shape_;
    bool lateConfirmations_ = false;
    std::optional<Bytes> heldConfirmation_;
    std::chrono::milliseconds slowDelay_{0};
    int slowConfirmations_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Bytes>> slowQueue_;
    // Queues for class 2 what of the slow queue is due.
    void ReleaseSlowConfirmations();
    bool endless_ = false;
    Bytes cyclic_;
    bool noDataSingle_ = false;
    int outageFrames_ = 0;
    Bytes lastClass1_;
    Bytes lastClass2_;
    // A damaged data reply that goes out again (BadChecksumResent).
    std::optional<Bytes> resent_;
    Iec101Confirmation confirmation_ = Iec101Confirmation::Fixed;
    std::map<std::uint8_t, std::vector<Bytes>> interrogation_;
    std::map<std::uint8_t, std::vector<Bytes>> counterInterrogation_;
    std::map<std::uint16_t, Bytes> readAnswers_;
    AsduHandler handler_;
    std::vector<Iec101Fault> faults_;
    std::vector<Bytes> received_;
    std::vector<Bytes> receivedAsdus_;
    std::size_t resets_ = 0;
    std::chrono::milliseconds replyDelay_{0};
};

} // namespace devsim
