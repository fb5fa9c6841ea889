#include "platform/serial_port.h"

#include "platform/kernel_termios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait inside a read: a stop request is seen within it.
constexpr auto kStopSlice = std::chrono::milliseconds(20);

const std::pair<std::uint32_t, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

int PollFor(int fd, short events, Clock::duration wait, short &revents)
{
    pollfd p{fd, events, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wait, Clock::duration::zero()));
    timespec ts{static_cast<time_t>(ns.count() / 1000000000), static_cast<long>(ns.count() % 1000000000)};
    int r;
    do {
        r = ::ppoll(&p, 1, &ts, nullptr);
    } while (r < 0 && errno == EINTR);
    revents = r > 0 ? p.revents : 0;
    return r;
}

int DriverQueued(int fd)
{
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

void DriverDrop(int fd)
{
    ::tcflush(fd, TCOFLUSH);
}

constexpr OutputQueue kDriverQueue{&DriverQueued, &DriverDrop};
std::atomic<const OutputQueue *> outputQueue{&kDriverQueue};

// Device files whose name starts with prefix and goes on with a number,
// in numeric order.
std::vector<std::string> NumberedDevices(const std::string &prefix)
{
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        found.emplace_back(std::stol(digits), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto &f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

// A ttyS port exists for every possible legacy UART; only those whose
// driver found a chip report a port type other than 0 (unknown).
bool HasUartBehind(const std::string &path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    return type >> value && value != 0;
}

// Sets the settings with one call to the kernel (see kernel_termios.h).
bool ApplyTermios(int fd, const termios &tio)
{
    // IBAUD0 is the C library's own mark of "input speed 0" and never
    // reaches the kernel.
    tcflag_t input = tio.c_iflag;
#ifdef IBAUD0
    input &= ~tcflag_t(IBAUD0);
#endif
    const KernelTerminalSettings settings{input,    tio.c_oflag, tio.c_cflag, tio.c_lflag,
                                          tio.c_line, tio.c_cc,  sizeof tio.c_cc};
    return SetKernelTerminalSettings(fd, settings);
}

} // namespace

std::vector<std::string> ListSerialDevices()
{
    std::vector<std::string> devices;
    std::vector<std::filesystem::path> targets;
    std::error_code ec;
    std::vector<std::string> links;
    for (const auto &entry : std::filesystem::directory_iterator("/dev/serial/by-id", ec))
        links.push_back(entry.path().string());
    std::sort(links.begin(), links.end());
    for (const auto &link : links) {
        devices.push_back(link);
        targets.push_back(std::filesystem::canonical(link, ec));
    }
    for (const auto &path : NumberedDevices("ttyS"))
        if (HasUartBehind(path))
            devices.push_back(path);
    for (const char *prefix : {"ttyACM", "ttyUSB"})
        for (const auto &path : NumberedDevices(prefix))
            if (std::find(targets.begin(), targets.end(), std::filesystem::canonical(path, ec)) == targets.end())
                devices.push_back(path);
    return devices;
}

speed_t SpeedConstant(std::uint32_t baud)
{
    for (const auto &[value, constant] : kSpeeds)
        if (value == baud)
            return constant;
    return 0;
}

std::uint32_t SpeedOfConstant(speed_t constant)
{
    for (const auto &[value, c] : kSpeeds)
        if (c == constant)
            return value;
    return 0;
}

bool DcbToTermios(const Dcb &dcb, termios &tio)
{
    const speed_t speed = SpeedConstant(dcb.BaudRate);
    if (speed == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > kSpaceParity ||
        dcb.StopBits > kTwoStopBits) {
        errno = EINVAL;
        return false;
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= kSizes[dcb.ByteSize - 5] | CLOCAL | CREAD;
    switch (dcb.Parity) {
    case kOddParity: tio.c_cflag |= PARENB | PARODD; break;
    case kEvenParity: tio.c_cflag |= PARENB; break;
    case kMarkParity: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kSpaceParity: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // 1.5 stop bits exist only with 5 data bits, where the UART makes the
    // "two" setting 1.5 bits long.
    if (dcb.StopBits != kOneStopBit)
        tio.c_cflag |= CSTOPB;
    if ((dcb.Flags & kDcbOutxCtsFlow) || (dcb.Flags & kDcbRtsControlMask) == kDcbRtsHandshake)
        tio.c_cflag |= CRTSCTS;

    tio.c_iflag &= ~(INPCK | PARMRK | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
    // Parity and framing errors are marked in the input stream (FF 00 x,
    // a literal FF doubled), so the port can fail a read on them.
    if ((dcb.Flags & kDcbParity) && dcb.Parity != kNoParity)
        tio.c_iflag |= INPCK | PARMRK;
    if (dcb.Flags & kDcbOutX)
        tio.c_iflag |= IXON;
    if (dcb.Flags & kDcbInX)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = dcb.XonChar ? dcb.XonChar : 0x11;
    tio.c_cc[VSTOP] = dcb.XoffChar ? dcb.XoffChar : 0x13;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return true;
}

Dcb TermiosToDcb(const termios &tio)
{
    Dcb dcb;
    dcb.BaudRate = SpeedOfConstant(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    if (!(tio.c_cflag & PARENB))
        dcb.Parity = kNoParity;
    else if (tio.c_cflag & CMSPAR)
        dcb.Parity = (tio.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
    else
        dcb.Parity = (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
    dcb.StopBits = (tio.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    dcb.Flags = kDcbBinary;
    if (tio.c_iflag & INPCK)
        dcb.Flags |= kDcbParity;
    if (tio.c_cflag & CRTSCTS)
        dcb.Flags |= kDcbOutxCtsFlow | kDcbRtsHandshake;
    if (tio.c_iflag & IXON)
        dcb.Flags |= kDcbOutX;
    if (tio.c_iflag & IXOFF)
        dcb.Flags |= kDcbInX;
    dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    return dcb;
}

bool SameTermios(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_line == b.c_line && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void SetOutputQueue(const OutputQueue *queue)
{
    outputQueue.store(queue ? queue : &kDriverQueue);
}

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::Open(const std::string &path)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto fail = [fd](int error) {
        ::close(fd);
        errno = error;
        return false;
    };
    // Reading the settings is also the test that this is a terminal (ENOTTY).
    termios original{};
    if (::tcgetattr(fd, &original) != 0)
        return fail(errno);
    // flock refuses a second opener even inside this process and even for
    // root; TIOCEXCL adds the kernel's own refusal for other programs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(errno);

    termios tio = original;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfgetospeed(&tio) == B0) {
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
    }
    // A port that is given back as this program left it (the next exchange
    // on the same line) is already in this state.
    if (!SameTermios(tio, original) && !ApplyTermios(fd, tio)) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(error);
    }
    // Many converters take their supply or their direction from DTR/RTS;
    // a pseudo-terminal has no modem lines, so a refusal is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);

    fd_ = fd;
    original_ = original;
    applied_ = settings_ = tio;
    holding_ = false;
    TakeSettings(tio);
    timeouts_ = {};
    abortOnError_ = false;
    markErrors_ = false;
    errorPending_ = false;
    decoded_.clear();
    marks_.Reset();
    frameBytesExpected_ = 0;
    return true;
}

bool SerialPort::Close()
{
    if (fd_ < 0)
        return true;
    // What the device had before is given back, so that whoever opens it
    // next (a terminal window the kernel gives the same pseudo-terminal to)
    // finds it as it was. A device that went away refuses; nothing to do.
    if (!SameTermios(applied_, original_))
        ApplyTermios(fd_, original_);
    // The exclusive mode outlives this descriptor while another one (the
    // simulator's slave end) stays open, so it is given back explicitly.
    ::ioctl(fd_, TIOCNXCL);
    const int r = ::close(fd_);
    fd_ = -1;
    holding_ = false;
    decoded_.clear();
    marks_.Reset();
    frameBytesExpected_ = 0;
    return r == 0;
}

bool SerialPort::GetState(Dcb &dcb)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // The port is open exclusively, so the settings are what this object
    // last applied (or holds to apply); the protocols ask for them several
    // times per byte.
    dcb = TermiosToDcb(settings_);
    if (abortOnError_)
        dcb.Flags |= kDcbAbortOnError;
    return true;
}

bool SerialPort::SetState(const Dcb &dcb)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    termios tio = settings_;
    if (!DcbToTermios(dcb, tio))
        return false;
    const bool abortOnError = (dcb.Flags & kDcbAbortOnError) != 0;
    if (holding_) {
        settings_ = tio;
        abortOnError_ = abortOnError;
        return true;
    }
    const termios before = settings_;
    settings_ = tio;
    if (!Apply()) {
        settings_ = before;
        return false;
    }
    abortOnError_ = abortOnError;
    return true;
}

void SerialPort::HoldSettings()
{
    holding_ = fd_ >= 0;
}

bool SerialPort::ApplySettings()
{
    holding_ = false;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (Apply())
        return true;
    settings_ = applied_;
    return false;
}

bool SerialPort::Apply()
{
    if (SameTermios(settings_, applied_))
        return true;
    termios tio = settings_;
    if (!ApplyTermios(fd_, tio)) {
        // A setting that the device applied only in part is called invalid
        // (by some drivers and C libraries). A pseudo-terminal always drops
        // the character format (it carries no parity); that part is the
        // device's business.
        termios applied{};
        constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR;
        if (errno != EINVAL || ::tcgetattr(fd_, &applied) != 0 ||
            cfgetospeed(&applied) != cfgetospeed(&tio) || cfgetispeed(&applied) != cfgetispeed(&tio) ||
            (applied.c_cflag & ~kFormat) != (tio.c_cflag & ~kFormat) || applied.c_iflag != tio.c_iflag) {
            errno = EINVAL;
            return false;
        }
        // Kept as asked: the next exchange that asks for the same settings
        // finds nothing to change.
    }
    applied_ = tio;
    TakeSettings(tio);
    const bool mark = (tio.c_iflag & PARMRK) != 0;
    if (mark != markErrors_)
        marks_.Reset();
    markErrors_ = mark;
    return true;
}

bool SerialPort::GetTimeouts(CommTimeouts &timeouts) const
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    timeouts = timeouts_;
    return true;
}

bool SerialPort::SetTimeouts(const CommTimeouts &timeouts)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    timeouts_ = timeouts;
    return true;
}

bool SerialPort::Purge()
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    decoded_.clear();
    marks_.Reset();
    frameBytesExpected_ = 0;
    return ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool SerialPort::ClearErrors()
{
    const bool pending = errorPending_;
    errorPending_ = false;
    return pending;
}

bool SerialPort::Write(const std::uint8_t *bytes, std::size_t count, std::size_t &written,
                       const std::atomic<std::uint8_t> *stop)
{
    written = 0;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (holding_ && !ApplySettings())
        return false;
    const auto limitMs = std::uint64_t(timeouts_.WriteTotalTimeoutMultiplier) * count +
                         timeouts_.WriteTotalTimeoutConstant;
    const bool limited = timeouts_.WriteTotalTimeoutMultiplier || timeouts_.WriteTotalTimeoutConstant;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    auto remaining = [&] { return limited ? deadline - Clock::now() : Clock::duration(kStopSlice); };
    // A line that does not drain (flow control held, a peer that reads
    // nothing) is given up at a stop as at the time-out: a short write.
    auto givenUp = [&] {
        return (stop && stop->load(std::memory_order_relaxed)) || remaining() <= Clock::duration::zero();
    };

    const OutputQueue &queue = *outputQueue.load();
    while (written < count) {
        const ssize_t n = ::write(fd_, bytes + written, count - written);
        if (n > 0) {
            written += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        if (givenUp())
            return EndWriteEarly(queue, written);
        short revents = 0;
        if (PollFor(fd_, POLLOUT, std::min<Clock::duration>(remaining(), kStopSlice), revents) < 0)
            return false;
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            errno = EIO;
            return false;
        }
    }

    // Wait until the bytes left the port, so that a purge after the reply
    // cannot cut a request still in the transmitter. The queue is watched
    // under the write time-out; tcdrain then covers only the UART's FIFO.
    Dcb dcb;
    const std::uint32_t baud = GetState(dcb) && dcb.BaudRate ? dcb.BaudRate : 9600;
    for (;;) {
        const int queued = queue.Queued(fd_);
        if (queued == 0)
            break;
        // A driver that cannot tell what it holds gets no benefit of the
        // doubt: the write ends as a cut one, failed when it still cannot.
        if (queued < 0 || givenUp())
            return EndWriteEarly(queue, written);
        const auto drain = std::chrono::microseconds(std::uint64_t(queued) * 11'000'000u / baud + 500);
        std::this_thread::sleep_for(std::min<Clock::duration>({remaining(), drain, kStopSlice}));
    }
    ::tcdrain(fd_);
    return true;
}

bool SerialPort::EndWriteEarly(const OutputQueue &queue, std::size_t &written)
{
    // The rest is dropped rather than left to go out later: a device that
    // got the whole frame after all would act on a command whose sender was
    // told it did not go, and the count would say less than went. Asked
    // before the drop, the queue may still hold a character that leaves in
    // between: the count errs by that towards too few.
    const int queued = queue.Queued(fd_);
    const int error = errno;
    queue.Drop(fd_);
    if (queued < 0) {
        written = 0;
        errno = error;
        return false;
    }
    written -= std::min(written, std::size_t(queued));
    return true;
}

bool SerialPort::Read(std::uint8_t *buffer, std::size_t count, std::size_t &read,
                      const std::atomic<std::uint8_t> *stop)
{
    read = 0;
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (holding_ && !ApplySettings())
        return false;
    const auto start = Clock::now();
    bool totalLimited = timeouts_.ReadTotalTimeoutMultiplier || timeouts_.ReadTotalTimeoutConstant;
    auto totalDeadline =
        start + std::chrono::milliseconds(std::uint64_t(timeouts_.ReadTotalTimeoutMultiplier) * count +
                                          timeouts_.ReadTotalTimeoutConstant);
    // Whether the device was looked at once the read's time had run out.
    bool lookedAtTheEnd = false;
    // "Return at once": what the device holds now is taken, and the read
    // ends without waiting for more (callers poll a line this way).
    if (!totalLimited && timeouts_.ReadIntervalTimeout == kReadReturnAtOnce) {
        if (!TakeArrived(Clock::duration::zero()))
            return false;
        totalLimited = true;
        totalDeadline = start;
        lookedAtTheEnd = true;
    }
    const auto interval = std::chrono::milliseconds(timeouts_.ReadIntervalTimeout);
    Clock::time_point lastByte{};

    for (;;) {
        if (errorPending_ && abortOnError_) {
            errno = EIO;
            return false;
        }
        if (read < count && !decoded_.empty()) {
            const std::size_t before = read;
            while (read < count && !decoded_.empty()) {
                buffer[read++] = decoded_.front();
                decoded_.pop_front();
            }
            frameBytesExpected_ -= std::min(frameBytesExpected_, read - before);
            lastByte = Clock::now();
        }
        if (read == count || count == 0)
            return true;
        if (stop && stop->load(std::memory_order_relaxed))
            return true;

        const auto now = Clock::now();
        auto until = now + kStopSlice;
        bool limited = false;
        if (totalLimited) {
            until = std::min(until, totalDeadline);
            limited = true;
        }
        if (interval.count() && read > 0) {
            until = std::min(until, lastByte + interval);
            limited = true;
        }
        if (limited && until <= now) {
            // A time that ran out while this thread was not running (a busy
            // machine) still leaves what came meanwhile to be taken: one
            // look, then the read ends.
            if (lookedAtTheEnd)
                return true;
            lookedAtTheEnd = true;
            if (!TakeArrived(Clock::duration::zero()))
                return false;
            continue;
        }

        const auto collect = FrameCollectWait(now);
        if (collect.count() > 0) {
            // Sleep through the characters of the frame that are still on
            // their way, then take all that came; a hang-up still wakes it.
            until = std::min<Clock::time_point>(until, now + collect);
            short revents = 0;
            if (PollFor(fd_, 0, until - now, revents) < 0)
                return false;
            if (!Drain((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0))
                return false;
            continue;
        }

        if (!TakeArrived(until - now))
            return false;
    }
}

bool SerialPort::TakeArrived(Clock::duration wait)
{
    short revents = 0;
    if (PollFor(fd_, POLLIN, wait, revents) < 0)
        return false;
    if (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
        return Drain((revents & POLLIN) == 0);
    return true;
}

bool SerialPort::Drain(bool hangup)
{
    std::uint8_t raw[512];
    // A line that keeps sending could keep this loop going for ever: what
    // one call takes is bounded, the rest waits for the next read.
    for (int reads = 0; reads < 64;) {
        const ssize_t n = ::read(fd_, raw, sizeof raw);
        if (n > 0) {
            lastArrival_ = Clock::now();
            Decode(raw, std::size_t(n));
            // A short read emptied the device's buffer: asking again would
            // only cost a call per received byte.
            if (std::size_t(n) < sizeof raw)
                return true;
            ++reads;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n == 0) {
            // A terminal in raw mode reads 0 when it holds nothing; after a
            // hang-up (an adapter pulled out) that is all it ever reads.
            if (!hangup)
                return true;
            errno = EIO;
        }
        return false;
    }
    return true;
}

void SerialPort::ExpectFrameBytes(std::size_t count)
{
    frameBytesExpected_ = count;
}

std::chrono::nanoseconds SerialPort::FrameCollectWait(Clock::time_point now) const
{
    const auto character = characterTime_;
    if (frameBytesExpected_ < 2 || character.count() <= 0 || !decoded_.empty())
        return {};
    // Only while the frame streams in: once the line paused, the next byte is
    // taken as it arrives, so that an interval is measured from it and not
    // from the end of a wait.
    if (now - lastArrival_ > 2 * character)
        return {};
    // The last byte is waited for as it arrives: the frame's end is seen on
    // time, and the watch for what follows it starts from there. The wait
    // ends a character before the last byte is due, counted from the last
    // arrival (which may have been taken up to a character late).
    const auto lastDue = lastArrival_ + character * (frameBytesExpected_ - 1);
    const auto wait = std::min<std::chrono::nanoseconds>(lastDue - character - now, kFrameCollectWait);
    return wait >= 2 * character ? wait : std::chrono::nanoseconds{};
}

void SerialPort::TakeSettings(const termios &tio)
{
    settings_ = tio;
    const Dcb dcb = TermiosToDcb(tio);
    const int bits = 1 + dcb.ByteSize + (dcb.Parity != kNoParity ? 1 : 0) + (dcb.StopBits == kOneStopBit ? 1 : 2);
    characterTime_ = dcb.BaudRate ? std::chrono::nanoseconds(std::uint64_t(bits) * 1'000'000'000u / dcb.BaudRate)
                                  : std::chrono::nanoseconds{};
}

void SerialPort::Decode(const std::uint8_t *raw, std::size_t size)
{
    if (!markErrors_) {
        decoded_.insert(decoded_.end(), raw, raw + size);
        return;
    }
    if (marks_.Feed(raw, size, decoded_, abortOnError_) > 0)
        errorPending_ = true;
}

std::size_t MarkedInputDecoder::Feed(const std::uint8_t *raw, std::size_t size, std::deque<std::uint8_t> &out,
                                     bool dropErroneous)
{
    std::size_t errors = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = raw[i];
        switch (pending_) {
        case 0:
            if (b == 0xFF)
                pending_ = 1;
            else
                out.push_back(b);
            break;
        case 1:
            if (b == 0x00) {
                pending_ = 2;
            } else {
                // FF FF is one FF; anything else after a lone FF was data.
                out.push_back(0xFF);
                if (b != 0xFF)
                    out.push_back(b);
                pending_ = 0;
            }
            break;
        default:
            ++errors;
            if (!dropErroneous && b != 0x00)
                out.push_back(b);
            pending_ = 0;
            break;
        }
    }
    return errors;
}

} // namespace platform
