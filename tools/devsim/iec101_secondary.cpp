/*
 * Simulates an unbalanced IEC 60870-5-101 secondary station that turns each whole FT1.2 frame into
 * its reply bytes. Process checks the address and records the frame under the mutex, then
 * dispatches on the function in the control byte. HandleAsdu queues interrogation and read answers
 * on the class 2 queue, and DataReply or Confirm takes them off again. Shape then applies the
 * injected faults to the built reply. A registered ASDU handler runs outside the lock, and for a
 * class 2 request with data the reply is built only after the handler has run, so the reply can
 * carry what the handler queued.
 */
#include "devsim/iec101_secondary.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace devsim {

namespace {

// Start bytes of the fixed and variable FT1.2 frames, the end byte, the single-character reply,
// and the filler byte that the Noise fault puts in front of a reply.
constexpr std::uint8_t kFixed = 0x10;
constexpr std::uint8_t kVariable = 0x68;
constexpr std::uint8_t kEnd = 0x16;
constexpr std::uint8_t kSingle = 0xE5;
constexpr std::uint8_t kNoiseByte = 0xA5;

// PRM marks a frame sent by a primary station; ACD is set in every reply while class 1 data wait.
constexpr std::uint8_t kPrm = 0x40;
constexpr std::uint8_t kAcd = 0x20;

// Functions the primary sends.
constexpr std::uint8_t kResetLink = 0;
constexpr std::uint8_t kUserData = 3;
constexpr std::uint8_t kLinkStatus = 9;
constexpr std::uint8_t kClass1 = 10;
constexpr std::uint8_t kClass2 = 11;
// Functions of the secondary's replies.
constexpr std::uint8_t kAck = 0;
constexpr std::uint8_t kRespondUserData = 8;
constexpr std::uint8_t kNoData = 9;
constexpr std::uint8_t kStatusOfLink = 11;

constexpr std::uint8_t kInterrogation = 100;        // C_IC_NA_1
constexpr std::uint8_t kCounterInterrogation = 101; // C_CI_NA_1
constexpr std::uint8_t kRead = 102;                 // C_RD_NA_1
// Causes of transmission, compared with ASDU byte 2 either as it is or with its top two bits
// masked off.
constexpr std::uint8_t kRequest = 5;
constexpr std::uint8_t kUnknownAddress = 47;
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kActivationConfirm = 7;
constexpr std::uint8_t kActivationTermination = 10;

// Modulo-256 sum. For example, control 0x49 and address 1 sum to 0x4A.
std::uint8_t Sum(const std::uint8_t *bytes, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

} // namespace

namespace ft12 {

// A fixed frame must be exactly 5 bytes long. A variable frame repeats L, is L + 6 bytes long and
// checksums the L bytes that start at the control byte; a 10-byte ASDU gives L = 12 and an 18-byte
// frame.
bool IsWholeFrame(const Bytes &frame)
{
    if (frame.size() == 5 && frame[0] == kFixed)
        return frame[4] == kEnd && Sum(&frame[1], 2) == frame[3];
    // Eight bytes is the shortest variable frame, L = 2, holding only control and address.
    if (frame.size() < 8 || frame[0] != kVariable || frame[3] != kVariable || frame[1] != frame[2])
        return false;
    const std::size_t length = frame[1];
    return frame.size() == length + 6 && frame.back() == kEnd && Sum(&frame[4], length) == frame[frame.size() - 2];
}

Bytes FixedFrame(std::uint8_t control, std::uint8_t address)
{
    // The uint8 cast makes the checksum wrap modulo 256, as Sum does.
    return {kFixed, control, address, static_cast<std::uint8_t>(control + address), kEnd};
}

Bytes VariableFrame(std::uint8_t control, std::uint8_t address, const Bytes &asdu)
{
    // L counts control and address along with the ASDU, so a 9-byte ASDU gives L = 11.
    const auto length = static_cast<std::uint8_t>(asdu.size() + 2);
    Bytes frame;
    frame.reserve(asdu.size() + 8);
    for (std::uint8_t byte : {kVariable, length, length, kVariable, control, address})
        frame.push_back(byte);
    for (std::uint8_t byte : asdu)
        frame.push_back(byte);
    // The checksum covers the bytes from the control byte on, and is summed before it and the end
    // byte are appended.
    frame.push_back(Sum(frame.data() + 4, frame.size() - 4));
    frame.push_back(kEnd);
    return frame;
}

} // namespace ft12

Iec101Secondary::Iec101Secondary(const Iec101Config &config) : config_(config) {}

void Iec101Secondary::PushClass1(const Bytes &asdu)
{
    std::lock_guard lock(mutex_);
    class1_.push_back(asdu);
}

void Iec101Secondary::PushClass2(const Bytes &asdu)
{
    std::lock_guard lock(mutex_);
    // The cause is the low 6 bits of ASDU byte 2. Each new confirmation releases the one held
    // before it into class 2 and takes its place, so the first one waits until a second one
    // arrives. The late check runs first, so it wins when both modes are on.
    if (lateConfirmations_ && asdu.size() > 2 && (asdu[2] & 0x3F) == kActivationConfirm) {
        if (heldConfirmation_)
            class2_.push_back(*heldConfirmation_);
        heldConfirmation_ = asdu;
        return;
    }
    if (slowConfirmations_ > 0 && asdu.size() > 2 && (asdu[2] & 0x3F) == kActivationConfirm) {
        --slowConfirmations_;
        // Each entry carries its due time; ReleaseSlowConfirmations moves it to class 2 once that
        // time has passed.
        slowQueue_.emplace_back(std::chrono::steady_clock::now() + slowDelay_, asdu);
        return;
    }
    class2_.push_back(asdu);
}

void Iec101Secondary::SetSlowConfirmations(std::chrono::milliseconds delay, int times)
{
    std::lock_guard lock(mutex_);
    slowDelay_ = delay;
    slowConfirmations_ = times;
}

// The caller holds the lock. Entries move in queue order, and the loop stops at the first one not
// yet due, so an entry behind it waits even when it is already due itself.
void Iec101Secondary::ReleaseSlowConfirmations()
{
    const auto now = std::chrono::steady_clock::now();
    while (!slowQueue_.empty() && slowQueue_.front().first <= now) {
        class2_.push_back(std::move(slowQueue_.front().second));
        slowQueue_.pop_front();
    }
}

void Iec101Secondary::SetGroupShape(const Iec101GroupShape &shape)
{
    std::lock_guard lock(mutex_);
    shape_ = shape;
}

void Iec101Secondary::SetLateConfirmations(bool late)
{
    std::lock_guard lock(mutex_);
    lateConfirmations_ = late;
    // Switching the mode either way drops a held confirmation without queuing it.
    heldConfirmation_.reset();
}

void Iec101Secondary::SetEndlessData(bool endless)
{
    std::lock_guard lock(mutex_);
    endless_ = endless;
}

void Iec101Secondary::SetCyclicData(const Bytes &asdu)
{
    std::lock_guard lock(mutex_);
    cyclic_ = asdu;
}

std::size_t Iec101Secondary::Class1Pending() const
{
    std::lock_guard lock(mutex_);
    return class1_.size();
}

std::size_t Iec101Secondary::Class2Pending() const
{
    std::lock_guard lock(mutex_);
    return class2_.size();
}

void Iec101Secondary::SetConfirmation(Iec101Confirmation confirmation)
{
    std::lock_guard lock(mutex_);
    confirmation_ = confirmation;
}

void Iec101Secondary::SetInterrogationData(std::uint8_t qualifier, const std::vector<Bytes> &asdus)
{
    std::lock_guard lock(mutex_);
    interrogation_[qualifier] = asdus;
}

void Iec101Secondary::SetInterrogatedValue(std::uint16_t address, const Bytes &value)
{
    std::lock_guard lock(mutex_);
    for (auto &[qualifier, asdus] : interrogation_)
        for (Bytes &asdu : asdus) {
            // The count is the low 7 bits of the VSQ byte and its 0x80 bit is SQ. Only SQ = 0
            // ASDUs whose objects share one size are walked.
            const std::size_t count = asdu.size() > 1 ? asdu[1] & 0x7F : 0;
            if (asdu.size() < 5 || count == 0 || (asdu[1] & 0x80) != 0 || (asdu.size() - 5) % count != 0)
                continue;
            // Each object starts with a two-byte little-endian address, and the value is written
            // just behind it. For example, a 20-byte ASDU with 3 objects gives size 5, and a
            // 3-byte value fits because 5 >= 2 + 3.
            const std::size_t size = (asdu.size() - 5) / count;
            for (std::size_t at = 5; at + size <= asdu.size() && size >= 2 + value.size(); at += size)
                if ((asdu[at] | asdu[at + 1] << 8) == address)
                    std::copy(value.begin(), value.end(), asdu.begin() + static_cast<std::ptrdiff_t>(at + 2));
        }
}

void Iec101Secondary::SetCounterInterrogationData(std::uint8_t qualifier, const std::vector<Bytes> &asdus)
{
    std::lock_guard lock(mutex_);
    counterInterrogation_[qualifier] = asdus;
}

void Iec101Secondary::SetReadAnswer(std::uint16_t address, const Bytes &asdu)
{
    std::lock_guard lock(mutex_);
    readAnswers_[address] = asdu;
}

void Iec101Secondary::SetAsduHandler(AsduHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void Iec101Secondary::InjectFault(const Iec101Fault &fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void Iec101Secondary::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<Bytes> Iec101Secondary::ReceivedFrames() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Bytes> Iec101Secondary::ReceivedAsdus() const
{
    std::lock_guard lock(mutex_);
    return receivedAsdus_;
}

void Iec101Secondary::ClearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    receivedAsdus_.clear();
}

std::size_t Iec101Secondary::LinkResets() const
{
    std::lock_guard lock(mutex_);
    return resets_;
}

bool Iec101Secondary::Hears(const Bytes &frame) const
{
    if (!ft12::IsWholeFrame(frame))
        return false;
    // The address sits in byte 2 of a fixed frame and in byte 5 of a variable one.
    const std::uint8_t address = frame[0] == kFixed ? frame[2] : frame[5];
    return address == config_.Address || address == kBroadcastAddress;
}

// The caller holds the lock. In endless mode, once a class 1 frame has been sent, ACD stays set
// for good.
std::uint8_t Iec101Secondary::Acd() const
{
    // A device that repeats its class 1 data has them waiting for ever.
    return class1_.empty() && !(endless_ && !lastClass1_.empty()) ? 0 : kAcd;
}

// In Variable mode the front class 2 ASDU rides on the acknowledgement, function 0, in a variable
// frame. isConfirmation is then false, so faults that touch only confirmations skip it.
Bytes Iec101Secondary::Confirm(std::uint8_t address, bool &isConfirmation)
{
    if (confirmation_ == Iec101Confirmation::Variable && !class2_.empty()) {
        isConfirmation = false;
        Bytes asdu = std::move(class2_.front());
        class2_.pop_front();
        return ft12::VariableFrame(static_cast<std::uint8_t>(Acd() | kAck), address, asdu);
    }
    isConfirmation = true;
    return ft12::FixedFrame(static_cast<std::uint8_t>(Acd() | kAck), address);
}

void Iec101Secondary::SetNoDataAsSingleCharacter(bool single)
{
    std::lock_guard lock(mutex_);
    noDataSingle_ = single;
}

void Iec101Secondary::SetOutage(int frames)
{
    std::lock_guard lock(mutex_);
    outageFrames_ = std::max(frames, 0);
}

// The order of cases matters. A frame kept by BadChecksumResent answers the next data request of
// either class first. Then come the due slow confirmations, the cyclic ASDU when class 2 is empty,
// "no data" (E5 or a fixed frame), and finally the front of the queue. In endless mode an empty
// queue resends last.
Bytes Iec101Secondary::DataReply(std::deque<Bytes> &queue, Bytes &last, std::uint8_t address)
{
    if (resent_) {
        Bytes again = std::move(*resent_);
        resent_.reset();
        return again;
    }
    if (&queue == &class2_)
        ReleaseSlowConfirmations();
    if (queue.empty() && &queue == &class2_ && !cyclic_.empty())
        return ft12::VariableFrame(static_cast<std::uint8_t>(Acd() | kRespondUserData), address, cyclic_);
    if (queue.empty() && (!endless_ || last.empty()) && noDataSingle_)
        return {kSingle};
    if (queue.empty() && (!endless_ || last.empty()))
        return ft12::FixedFrame(static_cast<std::uint8_t>(Acd() | kNoData), address);
    if (!queue.empty()) {
        last = std::move(queue.front());
        queue.pop_front();
    }
    // last keeps its own copy, so endless mode can send it again.
    const Bytes asdu = last;
    return ft12::VariableFrame(static_cast<std::uint8_t>(Acd() | kRespondUserData), address, asdu);
}

// Every ASDU is recorded, even one too short to act on. Byte 7 is the qualifier that follows the
// object address. An interrogation is acted on only when its cause byte equals 6 exactly.
void Iec101Secondary::HandleAsdu(const Bytes &asdu)
{
    receivedAsdus_.push_back(asdu);
    if (asdu.size() < 7)
        return;
    // An interrogation of either kind: confirmation, the data of its
    // qualifier and the termination, all as class 2 data.
    const bool interrogation = asdu[0] == kInterrogation || asdu[0] == kCounterInterrogation;
    // A counter reset (freeze bits 3) is a command of its own: one
    // confirmation, which the device's command service gives.
    const bool counterReset = asdu[0] == kCounterInterrogation && asdu.size() >= 8 && (asdu[7] & 0xC0) == 0xC0;
    // A counter reset is left to the handler. An interrogation is echoed back as its confirmation
    // with cause 7 and as its termination with cause 10.
    if (interrogation && !counterReset && asdu.size() >= 8 && asdu[2] == kActivation) {
        const auto &data = asdu[0] == kInterrogation ? interrogation_ : counterInterrogation_;
        Bytes reply = asdu;
        reply[2] = kActivationConfirm;
        const auto group = data.find(asdu[7]);
        // A qualifier with no data set still gets a confirmation and a termination, with nothing
        // between them.
        QueueInterrogation(reply, group != data.end() ? Reshape(group->second) : std::vector<Bytes>{});
        reply[2] = kActivationTermination;
        if (!endless_)
            class2_.push_back(reply);
    } else if (asdu[0] == kRead && asdu[2] == kRequest) {
        // The object address of the read is bytes 5 and 6, little-endian. An unknown address
        // echoes the request back with cause 47.
        const auto answer = readAnswers_.find(static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8));
        if (answer != readAnswers_.end()) {
            class2_.push_back(answer->second);
        } else {
            Bytes unknown = asdu;
            unknown[2] = kUnknownAddress;
            class2_.push_back(unknown);
        }
    }
}

void Iec101Secondary::QueueInterrogation(const Bytes &confirmation, const std::vector<Bytes> &data)
{
    auto next = data.begin();
    // Only the first data ASDU is moved in front of the confirmation.
    if (shape_.DataBeforeConfirmation && next != data.end())
        class2_.push_back(*next++);
    class2_.push_back(confirmation);
    for (; next != data.end(); ++next)
        class2_.push_back(*next);
}

// Without any shape option the ASDUs pass through unchanged. Otherwise each SQ = 0 ASDU is split
// into its 5-byte header and its objects, and any other ASDU is kept whole as a header with no
// objects.
std::vector<Bytes> Iec101Secondary::Reshape(const std::vector<Bytes> &asdus) const
{
    if (!shape_.Reversed && !shape_.Split && shape_.MeasuredType == 0)
        return asdus;
    // Every ASDU as its header and its objects (SQ = 0, as the device's own
    // group data are).
    struct Run
    {
        Bytes Header;
        std::vector<Bytes> Objects;
    };
    std::vector<Run> runs;
    for (const Bytes &asdu : asdus) {
        const std::size_t count = asdu.size() > 1 ? asdu[1] & 0x7F : 0;
        if (asdu.size() < 5 || count == 0 || (asdu[1] & 0x80) != 0 || (asdu.size() - 5) % count != 0) {
            runs.push_back({asdu, {}});
            continue;
        }
        Run run{Bytes(asdu.begin(), asdu.begin() + 5), {}};
        const std::size_t size = (asdu.size() - 5) / count;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes object(asdu.begin() + static_cast<std::ptrdiff_t>(5 + i * size),
                         asdu.begin() + static_cast<std::ptrdiff_t>(5 + (i + 1) * size));
            // A 5-byte type 11 object becomes its address, the float in little-endian bytes, and a
            // quality byte of 0. For example, scaled -100 becomes -100.0f, bits 0xC2C80000, bytes
            // 00 00 C8 C2.
            if (shape_.MeasuredType != 0 && run.Header[0] == 11 && object.size() == 5) {
                const auto scaled = static_cast<std::int16_t>(object[2] | object[3] << 8);
                const float value = static_cast<float>(scaled);
                std::uint32_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                object = {object[0], object[1]};
                for (int shift = 0; shift < 32; shift += 8)
                    object.push_back(static_cast<std::uint8_t>(bits >> shift));
                object.push_back(0);
                if (shape_.MeasuredType == 36)
                    object.insert(object.end(), {0x10, 0x27, 30, 12, 13, 12, 26});
            }
            run.Objects.push_back(std::move(object));
        }
        // The type byte is changed only after the loop, because the loop tests it for 11 on every
        // object.
        if (shape_.MeasuredType != 0 && run.Header[0] == 11)
            run.Header[0] = shape_.MeasuredType;
        runs.push_back(std::move(run));
    }
    std::vector<Bytes> out;
    // Longer objects take more ASDUs: a frame carries 253 bytes of ASDU.
    auto emit = [&out](const Bytes &header, auto first, auto last) {
        while (first != last) {
            Bytes asdu = header;
            auto it = first;
            for (; it != last && asdu.size() + it->size() <= 253; ++it)
                asdu.insert(asdu.end(), it->begin(), it->end());
            asdu[1] = static_cast<std::uint8_t>(it - first);
            out.push_back(std::move(asdu));
            first = it;
        }
    };
    // Reversing both the runs and the objects within each run puts every object in last-to-first
    // order.
    if (shape_.Reversed)
        std::reverse(runs.begin(), runs.end());
    for (Run &run : runs) {
        if (run.Objects.empty()) {
            out.push_back(run.Header);
            continue;
        }
        if (shape_.Reversed)
            std::reverse(run.Objects.begin(), run.Objects.end());
        // Split gives the first ASDU floor(n/2) objects, so 5 objects go out as 2 and 3.
        const std::size_t half = shape_.Split && run.Objects.size() > 1 ? run.Objects.size() / 2 : run.Objects.size();
        emit(run.Header, run.Objects.begin(), run.Objects.begin() + static_cast<std::ptrdiff_t>(half));
        if (half < run.Objects.size())
            emit(run.Header, run.Objects.begin() + static_cast<std::ptrdiff_t>(half), run.Objects.end());
    }
    return out;
}

namespace {

bool Picks(Iec101Reply only, const Bytes &reply, std::uint8_t function)
{
    // The cause of the ASDU a variable frame carries.
    const int cause = reply.size() > 8 && reply[0] == kVariable ? reply[8] & 0x3F : -1;
    switch (only) {
    case Iec101Reply::Any: return true;
    case Iec101Reply::ActivationConfirmation: return cause == kActivationConfirm;
    case Iec101Reply::InterrogatedData: return cause >= 20 && cause <= 41;
    case Iec101Reply::Termination: return cause == kActivationTermination;
    case Iec101Reply::Class1Answer: return function == kClass1;
    }
    return false;
}

} // namespace

// At most one fault applies to a reply: the first one that fits and whose After count has run out.
// After is counted down only by replies the fault fits. Times of -1 never reaches zero, so such a
// fault is never erased.
Bytes Iec101Secondary::Shape(Bytes reply, bool isConfirmation, std::uint8_t function)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if ((it->Kind == Iec101FaultKind::SingleCharacter || it->ConfirmationsOnly) && !isConfirmation)
            continue;
        if (!Picks(it->Only, reply, function))
            continue;
        if (it->After > 0) {
            --it->After;
            continue;
        }
        // The fault is copied before erase, which invalidates it.
        const Iec101Fault fault = *it;
        if (it->Times > 0 && --it->Times == 0)
            faults_.erase(it);
        switch (fault.Kind) {
        // The checksum is the second-to-last byte of either frame form.
        case Iec101FaultKind::BadChecksum: reply[reply.size() - 2] ^= 0x01; break;
        case Iec101FaultKind::BadChecksumResent:
            if (reply[0] == kVariable)
                resent_ = reply;
            reply[reply.size() - 2] ^= 0x01;
            break;
        case Iec101FaultKind::Noise:
            reply.insert(reply.begin(), static_cast<std::size_t>(fault.Value), kNoiseByte);
            break;
        case Iec101FaultKind::DifferingLength:
            if (reply[0] == kVariable)
                reply[2] = static_cast<std::uint8_t>(reply[2] + 1);
            break;
        case Iec101FaultKind::Silence: return {};
        case Iec101FaultKind::SingleCharacter: return {kSingle};
        // Late leaves the bytes as they are; the sender reads the delay through TakeReplyDelay.
        case Iec101FaultKind::Late: replyDelay_ = std::chrono::milliseconds(fault.Value); break;
        case Iec101FaultKind::Trailing: reply.insert(reply.end(), fault.Behind.begin(), fault.Behind.end()); break;
        }
        return reply;
    }
    return reply;
}

std::chrono::milliseconds Iec101Secondary::TakeReplyDelay()
{
    std::lock_guard lock(mutex_);
    // Resetting to zero limits a delay to one reply.
    return std::exchange(replyDelay_, std::chrono::milliseconds{0});
}

std::optional<Bytes> Iec101Secondary::Process(const Bytes &frame)
{
    if (!Hears(frame))
        return std::nullopt;
    AsduHandler handler;
    Bytes asdu;
    std::optional<Bytes> reply;
    {
        std::lock_guard lock(mutex_);
        // Every heard frame is recorded, including secondary frames and functions that get no
        // answer.
        received_.push_back(frame);
        const bool fixed = frame[0] == kFixed;
        const std::uint8_t control = fixed ? frame[1] : frame[4];
        const std::uint8_t address = fixed ? frame[2] : frame[5];
        if (!(control & kPrm))
            return std::nullopt; // not from a primary station
        if (!fixed)
            asdu.assign(frame.begin() + 6, frame.end() - 2);
        bool isConfirmation = false;
        Bytes wire;
        // The outage counts down on every primary frame that reaches this point, even one later
        // rejected by the default case.
        const bool out = outageFrames_ > 0;
        if (out)
            --outageFrames_;
        switch (control & 0x0F) {
        case kResetLink:
            // Resets are counted during an outage too. A reset does not clear the queues or the
            // last frames.
            ++resets_;
            if (!out)
                wire = Confirm(address, isConfirmation);
            break;
        case kUserData:
            // Fixed user data carries no ASDU and gets no reply.
            if (fixed)
                return std::nullopt;
            HandleAsdu(asdu);
            handler = handler_;
            if (!out)
                wire = Confirm(address, isConfirmation);
            break;
        case kLinkStatus:
            if (!out)
                wire = ft12::FixedFrame(static_cast<std::uint8_t>(Acd() | kStatusOfLink), address);
            break;
        case kClass1:
            if (!out)
                wire = DataReply(class1_, lastClass1_, address);
            break;
        case kClass2:
            // A class 2 request that carries an ASDU is handled like user data. When a handler is
            // set, its reply waits until after the handler.
            if (!fixed) {
                HandleAsdu(asdu);
                handler = handler_;
            }
            break;
        default: return std::nullopt;
        }
        if (out) {
            // An empty reply turns into nullopt below. Because DataReply is never called here, the
            // queues keep everything they hold.
            reply = Bytes{}; // none goes out
        } else if ((control & 0x0F) != kClass2 || !handler) {
            if ((control & 0x0F) == kClass2)
                wire = DataReply(class2_, lastClass2_, address);
            reply = Shape(std::move(wire), isConfirmation, static_cast<std::uint8_t>(control & 0x0F));
        }
    }
    if (handler) {
        // Outside the lock: the handler queues replies through the public
        // operations.
        handler(asdu, *this);
        if (!reply) {
            std::lock_guard lock(mutex_);
            // Only a variable class 2 request reaches here without a reply, so frame[5] holds its
            // address.
            reply = Shape(DataReply(class2_, lastClass2_, frame[5]), false, kClass2);
        }
    }
    // Silence and outage leave an empty reply, and then nothing is sent.
    if (reply && reply->empty())
        return std::nullopt;
    return reply;
}

} // namespace devsim
