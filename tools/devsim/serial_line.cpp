#include "devsim/serial_line.h"

#include "devsim/crc.h"
#include "devsim/reply_shaping.h"

#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace devsim {

namespace {

using Clock = std::chrono::steady_clock;

// A frame that fails its CRC is complete once the line stayed quiet this
// long: three and a half characters, but never less than a scheduler tick.
Clock::duration FrameGap(std::uint32_t baud)
{
    const auto gap = CharacterTime(baud) * 7 / 2;
    return std::max<Clock::duration>(gap, std::chrono::milliseconds(5));
}

// The whole frames a read brought when it brought more than one: each write
// of the program is one frame, but a thread that runs late reads the writes
// of several exchanges at once. Empty unless the bytes are wholly frames
// with valid CRCs, taking the shortest one first.
std::vector<Bytes> SplitWholeFrames(const Bytes &bytes)
{
    std::vector<Bytes> frames;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = start + 4;
        for (; end <= bytes.size(); ++end)
            if (HasValidCrc(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end))))
                break;
        if (end > bytes.size())
            return {};
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return frames.size() > 1 ? frames : std::vector<Bytes>{};
}

// The same for FT1.2 frames: fixed frames of five bytes, variable ones of
// their length plus six. A device that is busy answering hears the frames
// sent meanwhile once it is free, each as the request it is.
std::vector<Bytes> SplitWholeFt12Frames(const Bytes &bytes)
{
    std::vector<Bytes> frames;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t size =
            bytes[start] == 0x68 && start + 1 < bytes.size() ? std::size_t{bytes[start + 1]} + 6 : 5;
        if (start + size > bytes.size())
            return {};
        Bytes frame(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                    bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
        if (!ft12::IsWholeFrame(frame))
            return {};
        frames.push_back(std::move(frame));
        start += size;
    }
    return frames.size() > 1 ? frames : std::vector<Bytes>{};
}

// The whole frames of a burst: FT1.2 ones where IEC devices listen, Modbus
// RTU ones otherwise.
std::vector<Bytes> SplitBurst(const Bytes &bytes, bool ft12)
{
    if (ft12)
        if (auto frames = SplitWholeFt12Frames(bytes); !frames.empty())
            return frames;
    return SplitWholeFrames(bytes);
}

// The parity mode number (0 even, 1 odd, 2 none with two stop bits, 3 none
// with one) of the settings the program set. A pseudo-terminal drops the
// parity bit from them but keeps the odd flag, the stop bits and the input
// parity check that the program turns on with parity.
int ParityModeOf(const termios &tio)
{
    if ((tio.c_cflag & PARENB) != 0 || (tio.c_iflag & INPCK) != 0)
        return (tio.c_cflag & PARODD) != 0 ? 1 : 0;
    return (tio.c_cflag & CSTOPB) != 0 ? 2 : 3;
}

} // namespace

SimulatedLine::SimulatedLine() = default;

SimulatedLine::~SimulatedLine()
{
    Stop();
}

bool SimulatedLine::Start()
{
    Stop();
    if (!terminal_.Open())
        return false;
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SimulatedLine::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

const std::string &SimulatedLine::Path() const
{
    return terminal_.SlavePath();
}

SimulatedDevice &SimulatedLine::AddDevice(const DeviceConfig &config)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(std::make_unique<SimulatedDevice>(config));
    return *devices_.back();
}

SimulatedDevice *SimulatedLine::FindDevice(std::uint8_t address) const
{
    std::lock_guard lock(mutex_);
    for (const auto &device : devices_)
        if (device->Address() == address)
            return device.get();
    return nullptr;
}

SimulatedDevice &SimulatedLine::Device(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return *devices_.at(index);
}

std::size_t SimulatedLine::DeviceCount() const
{
    std::lock_guard lock(mutex_);
    return devices_.size();
}

Iec101Secondary &SimulatedLine::AddIec101Device(const Iec101Config &config)
{
    std::lock_guard lock(mutex_);
    iec101Devices_.push_back(std::make_unique<Iec101Secondary>(config));
    hasIec101Devices_ = true;
    return *iec101Devices_.back();
}

Iec101Secondary &SimulatedLine::Iec101Device(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return *iec101Devices_.at(index);
}

void SimulatedLine::SetPacing(bool on)
{
    pacing_ = on;
}

void SimulatedLine::SetEcho(bool on, Bytes turnaround)
{
    std::lock_guard lock(mutex_);
    echoTurnaround_ = std::move(turnaround);
    echo_ = on;
}

void SimulatedLine::SendAheadOfNextEcho(Bytes bytes)
{
    ShapeNextEcho({.Ahead = std::move(bytes)});
}

void SimulatedLine::ShapeNextEcho(EchoShape shape)
{
    std::lock_guard lock(mutex_);
    nextEcho_ = std::move(shape);
}

void SimulatedLine::Echo(const std::uint8_t *bytes, std::size_t count)
{
    if (!echo_)
        return;
    EchoShape shape;
    {
        std::lock_guard lock(mutex_);
        shape = nextEcho_.Every ? nextEcho_ : std::exchange(nextEcho_, EchoShape{});
    }
    Write(shape.Ahead.data(), shape.Ahead.size(), 0);
    if (shape.PauseAfterAhead.count() > 0)
        std::this_thread::sleep_for(shape.PauseAfterAhead);
    Bytes echo(bytes, bytes + count);
    switch (shape.Damage) {
    case EchoDamage::None: break;
    case EchoDamage::Address: echo[0] ^= 0x40; break;
    case EchoDamage::Function:
        if (echo.size() > 1)
            echo[1] ^= 0x40;
        break;
    case EchoDamage::FirstByteLost: echo.erase(echo.begin()); break;
    case EchoDamage::BitFlipped: {
        const auto size = static_cast<std::ptrdiff_t>(echo.size());
        const std::ptrdiff_t at = shape.FlippedByte < 0 ? size + shape.FlippedByte : shape.FlippedByte;
        if (at >= 0 && at < size)
            echo[static_cast<std::size_t>(at)] ^= 0x01;
        break;
    }
    case EchoDamage::Lost: echo.clear(); break;
    case EchoDamage::LastBytesLost: echo.resize(echo.size() - std::min(shape.CutBytes, echo.size())); break;
    case EchoDamage::FirstBytesOnly: echo.resize(std::min(shape.CutBytes, echo.size())); break;
    case EchoDamage::SplitAfterFirstByte: {
        Write(echo.data(), 1, 0);
        PauseInside(shape.SplitPause);
        echo.erase(echo.begin());
        break;
    }
    }
    HandOverEcho(echo, shape);
}

void SimulatedLine::HandOverEcho(const Bytes &echo, const EchoShape &shape)
{
    for (std::size_t from = 0; from < echo.size();) {
        std::size_t to = echo.size();
        if (shape.PieceBytes > 0)
            to = std::min(to, (from / shape.PieceBytes + 1) * shape.PieceBytes);
        if (shape.PauseAfter > from)
            to = std::min(to, shape.PauseAfter);
        Write(echo.data() + from, to - from, 0);
        from = to;
        if (from >= echo.size())
            break;
        auto pause = std::chrono::milliseconds(0);
        if (from == shape.PauseAfter)
            pause = shape.SplitPause;
        if (shape.PieceBytes > 0 && from % shape.PieceBytes == 0)
            pause = std::max(pause, shape.PieceGap);
        PauseInside(pause);
    }
}

void SimulatedLine::PauseInside(Clock::duration pause)
{
    const auto paused = Clock::now();
    std::this_thread::sleep_for(pause);
    NotePause(pause, Clock::now() - paused);
}

namespace {

// Notes the pause among those of its design, the longest made kept.
void NoteByDesign(std::vector<SimulatedLine::Pause> &noted, Clock::duration designed, Clock::duration made)
{
    const SimulatedLine::Pause pause{std::chrono::duration_cast<std::chrono::microseconds>(designed),
                                     std::chrono::duration_cast<std::chrono::microseconds>(made)};
    for (SimulatedLine::Pause &same : noted) {
        if (same.Designed == pause.Designed) {
            same.Made = std::max(same.Made, pause.Made);
            return;
        }
    }
    noted.push_back(pause);
}

} // namespace

void SimulatedLine::NotePause(Clock::duration designed, Clock::duration made)
{
    std::lock_guard lock(pausesMutex_);
    NoteByDesign(pauses_, designed, made);
}

void SimulatedLine::NoteAnswerDelay(Clock::duration designed, Clock::time_point since)
{
    const Clock::duration made = Clock::now() - since;
    std::lock_guard lock(pausesMutex_);
    NoteByDesign(answerDelays_, designed, made);
}

std::vector<SimulatedLine::Pause> SimulatedLine::TakePauses()
{
    std::lock_guard lock(pausesMutex_);
    return std::exchange(pauses_, {});
}

std::vector<SimulatedLine::Pause> SimulatedLine::TakeAnswerDelays()
{
    std::lock_guard lock(pausesMutex_);
    return std::exchange(answerDelays_, {});
}

bool SimulatedLine::IdleSince(Clock::time_point moment) const
{
    return idleSince_.load() >= moment.time_since_epoch().count();
}

std::vector<ReceivedFrame> SimulatedLine::ReceivedFrames() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void SimulatedLine::ClearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
}

std::size_t SimulatedLine::RepliesSent() const
{
    return replies_;
}

std::size_t SimulatedLine::ReplyBytesSent() const
{
    return replyBytes_;
}

std::uint32_t SimulatedLine::LineSpeed() const
{
    return terminal_.SlaveSpeed();
}

bool SimulatedLine::LineSettings(termios &tio) const
{
    return terminal_.SlaveSettings(tio);
}

void SimulatedLine::Serve()
{
    // Paced characters must leave on time: no timer slack for this thread.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Bytes buffer;
    Clock::time_point lastByte{};
    // The line's last look that found nothing more of the program's, or
    // the end of its work on a frame: what it reads next came after it.
    Clock::time_point quietSince = Clock::now();
    const int fd = terminal_.Master();
    while (!stop_) {
        const std::size_t replies = replies_;
        auto wait = SendDueReplies(std::chrono::milliseconds(20));
        if (replies_ != replies)
            quietSince = Clock::now();
        if (!buffer.empty()) {
            const auto left = lastByte + FrameGap(LineSpeed()) - Clock::now();
            if (left <= Clock::duration::zero()) {
                HandleFrame(buffer);
                buffer.clear();
                quietSince = Clock::now();
                continue;
            }
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                      std::chrono::milliseconds(1));
        }
        pollfd p{fd, POLLIN, 0};
        const auto looked = Clock::now();
        const int r = ::poll(&p, 1, static_cast<int>(wait.count()));
        if (r == 0) {
            quietSince = Clock::now();
            // Nothing was there when the look began, nor came during it.
            if (buffer.empty() && lateReplies_.empty())
                idleSince_ = looked.time_since_epoch().count();
        }
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        // However late the machine let the line look, the bytes came after
        // its look before.
        NoteAnswerDelay(Clock::duration::zero(), quietSince);
        requestSince_ = quietSince;
        std::uint8_t chunk[512];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            buffer.insert(buffer.end(), chunk, chunk + n);
            lastByte = Clock::now();
            Echo(chunk, static_cast<std::size_t>(n));
        }
        quietSince = Clock::now();
        // A whole frame arrives in one write of the program: answer at once
        // instead of waiting for the line to fall quiet.
        if ((buffer.size() >= 4 && HasValidCrc(buffer)) || (hasIec101Devices_ && ft12::IsWholeFrame(buffer))) {
            HandleFrame(buffer);
            buffer.clear();
            quietSince = Clock::now();
        } else if (const auto frames = SplitBurst(buffer, hasIec101Devices_); !frames.empty()) {
            // The program gave up on all but the last of them before it
            // wrote the next: only the last is still waited for.
            for (std::size_t i = 0; i < frames.size(); ++i)
                HandleFrame(frames[i], i + 1 == frames.size());
            buffer.clear();
            quietSince = Clock::now();
        }
    }
}

void SimulatedLine::HandleFrame(const Bytes &frame, bool answer)
{
    // The settings the frame came with, as near its arrival as the line
    // can tell: before anything else it does with the frame (its log among
    // them) the program may have gone on to settings of its next exchange.
    const std::uint32_t baud = LineSpeed();
    termios tio{};
    const int parityMode = LineSettings(tio) ? ParityModeOf(tio) : -1;
    if (logger_)
        logger_({std::chrono::system_clock::now(), "line", false, frame});
    const bool valid = frame.size() >= 4 && HasValidCrc(frame);
    std::vector<SimulatedDevice *> devices;
    Bytes turnaround;
    {
        std::lock_guard lock(mutex_);
        if (echo_ && answer)
            turnaround = echoTurnaround_;
        received_.push_back({frame, baud, valid});
        for (const auto &device : devices_)
            devices.push_back(device.get());
    }
    Write(turnaround.data(), turnaround.size(), 0);
    if (HandleIec101Frame(frame, baud))
        return;
    const std::uint8_t address = frame[0];
    // A broadcast is acted on even when read late; a stale request is not.
    if (!valid || (!answer && address != 0))
        return;
    // A paced request has only now ended on the line.
    const Clock::duration paced = answer ? PacedTime(frame, baud) : Clock::duration::zero();
    std::this_thread::sleep_for(paced);
    const Bytes pdu(frame.begin() + 1, frame.end() - 2);
    for (SimulatedDevice *device : devices) {
        // At another speed, or in a parity mode it does not take, the
        // frame is noise to it.
        if (device->Baud() != baud || !device->HearsParityMode(parityMode))
            continue;
        if (address == 0) {
            device->Process(pdu, true);
            device->CommitPending();
            continue;
        }
        if (address != device->Address())
            continue;
        const auto reply = device->Process(pdu, false);
        if (reply) {
            const auto wire = ShapeRtuReply(address, *reply, device->TakeFault());
            if (wire && wire->LineGoesOn) {
                lateReplies_.push_back(
                    {Clock::now() + wire->Delay, wire->Frame, baud, requestSince_, paced + wire->Delay});
            } else if (wire) {
                std::this_thread::sleep_for(wire->Delay);
                NoteAnswerDelay(paced + wire->Delay, requestSince_);
                if (wire->CutAt > 0 && wire->CutAt < wire->Frame.size()) {
                    const auto cut = wire->Frame.begin() + static_cast<std::ptrdiff_t>(wire->CutAt);
                    Send(Bytes(wire->Frame.begin(), cut), baud);
                    PauseInside(wire->CutPause);
                    Send(Bytes(cut, wire->Frame.end()), baud);
                } else {
                    Send(wire->Frame, baud);
                }
                ++replies_;
            }
        }
        device->CommitPending();
        return;
    }
}

bool SimulatedLine::HandleIec101Frame(const Bytes &frame, std::uint32_t baud)
{
    if (!ft12::IsWholeFrame(frame))
        return false;
    std::vector<Iec101Secondary *> devices;
    {
        std::lock_guard lock(mutex_);
        for (const auto &device : iec101Devices_)
            devices.push_back(device.get());
    }
    for (Iec101Secondary *device : devices) {
        if (device->Baud() != baud || !device->Hears(frame))
            continue;
        const Clock::duration paced = PacedTime(frame, baud);
        std::this_thread::sleep_for(paced);
        if (const auto reply = device->Process(frame)) {
            const auto delay = device->TakeReplyDelay();
            std::this_thread::sleep_for(delay);
            NoteAnswerDelay(paced + delay, requestSince_);
            Send(*reply, baud);
            ++replies_;
        }
        return true;
    }
    return false;
}

Clock::duration SimulatedLine::PacedTime(const Bytes &frame, std::uint32_t baud) const
{
    return pacing_ ? Clock::duration(CharacterTime(baud) * frame.size()) : Clock::duration::zero();
}

std::chrono::milliseconds SimulatedLine::SendDueReplies(std::chrono::milliseconds limit)
{
    // A reply that falls due while another goes out follows it: the
    // simulated line has no collisions.
    for (auto it = lateReplies_.begin(); it != lateReplies_.end();) {
        if (it->Due > Clock::now()) {
            limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(it->Due - Clock::now()));
            ++it;
            continue;
        }
        const LateReply late = std::move(*it);
        it = lateReplies_.erase(it);
        NoteAnswerDelay(late.Designed, late.Since);
        Send(late.Frame, late.Baud);
        ++replies_;
    }
    return limit;
}

void SimulatedLine::Send(const Bytes &bytes, std::uint32_t baud)
{
    if (logger_)
        logger_({std::chrono::system_clock::now(), "line", true, bytes});
    replyBytes_ += bytes.size();
    Write(bytes.data(), bytes.size(), pacing_ ? baud : 0);
}

void SimulatedLine::Write(const std::uint8_t *bytes, std::size_t count, std::uint32_t baud)
{
    const int fd = terminal_.Master();
    const auto start = Clock::now();
    std::size_t sent = 0;
    Clock::time_point lastSent{};
    while (sent < count && !stop_) {
        // A character reaches the other end when its last bit has been sent.
        if (baud != 0)
            std::this_thread::sleep_until(start + CharacterTime(baud) * (sent + 1));
        const std::size_t chunk = baud != 0 ? 1 : count - sent;
        const ssize_t n = ::write(fd, bytes + sent, chunk);
        if (n > 0) {
            // A loaded machine may wake the line later than the next
            // character is due: the pause it made inside the frame.
            if (baud != 0 && sent > 0)
                NotePause(CharacterTime(baud), Clock::now() - lastSent);
            lastSent = Clock::now();
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
}

} // namespace devsim
