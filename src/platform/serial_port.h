#pragma once

// A serial port on termios, with the line record, the time-out record and the
// purge of the serial API that the connections were designed against. Every
// operation returns a success flag and leaves errno set when it fails, so the
// caller can record the system error beside its own.

#include "platform/device_identity.h"

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The 28-byte line-settings record, kept field for field so that code which
// reads a state, changes a field and writes it back works as designed.
struct Dcb {
    std::uint32_t DCBlength = sizeof(Dcb);
    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0; // the kDcb* bits below
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = 0;   // kNoParity ... kSpaceParity
    std::uint8_t StopBits = 0; // kOneStopBit, kOne5StopBits, kTwoStopBits
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;
};
static_assert(sizeof(Dcb) == 28, "the line-settings record is 28 bytes");

inline constexpr std::uint32_t kDcbBinary = 1u << 0;
inline constexpr std::uint32_t kDcbParity = 1u << 1; // check parity on input
inline constexpr std::uint32_t kDcbOutxCtsFlow = 1u << 2;
inline constexpr std::uint32_t kDcbOutxDsrFlow = 1u << 3;
inline constexpr std::uint32_t kDcbOutX = 1u << 8;
inline constexpr std::uint32_t kDcbInX = 1u << 9;
inline constexpr std::uint32_t kDcbRtsHandshake = 2u << 12; // two-bit RTS control field
inline constexpr std::uint32_t kDcbRtsControlMask = 3u << 12;
inline constexpr std::uint32_t kDcbAbortOnError = 1u << 14;

inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kMarkParity = 3;
inline constexpr std::uint8_t kSpaceParity = 4;

inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kOne5StopBits = 1;
inline constexpr std::uint8_t kTwoStopBits = 2;

// The 20-byte time-out record, in milliseconds. A read ends when the asked
// count arrived, when ReadTotalTimeoutMultiplier x count +
// ReadTotalTimeoutConstant passed since the call (0 and 0: no total limit), or
// when ReadIntervalTimeout passed after a byte without another (0: no interval
// limit). An interval of kReadReturnAtOnce with both read totals 0 makes a
// read return at once with what has arrived, none at all included. A write
// may take WriteTotalTimeoutMultiplier x count + WriteTotalTimeoutConstant (0
// and 0: no limit).
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};
static_assert(sizeof(CommTimeouts) == 20, "the time-out record is 20 bytes");

inline constexpr std::uint32_t kReadReturnAtOnce = 0xFFFFFFFFu;

// termios speed constant of a speed in bits per second; 0 when there is none.
speed_t SpeedConstant(std::uint32_t baud);
// Speed in bits per second of a termios speed constant; 0 when unknown.
std::uint32_t SpeedOfConstant(speed_t constant);

// Translates a line record into termios on top of the raw mode that every
// port uses; false (errno EINVAL) when the speed, byte size, parity or stop
// bits have no termios form.
[[nodiscard]] bool DcbToTermios(const Dcb &dcb, termios &tio);
// Reads the line settings out of termios; the abort-on-error flag has no
// termios form, the port keeps it.
Dcb TermiosToDcb(const termios &tio);

// The serial devices present, in the order that numbers them for the user:
// the stable /dev/serial/by-id links first, then the /dev/ttyS ports that
// have hardware behind them, then /dev/ttyACM and /dev/ttyUSB devices that
// no by-id link already named.
std::vector<std::string> ListSerialDevices();

// Whether two terminal settings are the same, field by field (the record
// has padding that the C library does not clear).
bool SameTermios(const termios &a, const termios &b);

// Undoes the marking that parity checking puts into the input: FF FF is one
// data byte FF, FF 00 x is x received with a parity or framing error (FF 00 00
// a break). An incomplete sequence waits for the next call.
class MarkedInputDecoder
{
public:
    // Appends the data bytes to out, leaving out the ones received with an
    // error when dropErroneous is set; returns the number of errors marked.
    std::size_t Feed(const std::uint8_t *raw, std::size_t size, std::deque<std::uint8_t> &out, bool dropErroneous);
    void Reset() { pending_ = 0; }

private:
    int pending_ = 0; // 1 after FF, 2 after FF 00
};

// The driver's queue of bytes written to a device and not yet on the line.
// Tests of a line that drains slowly, which no pseudo-terminal does, put
// their own in place.
struct OutputQueue
{
    // Bytes still to be sent; negative (errno set) when the driver cannot tell.
    int (*Queued)(int descriptor);
    // Drops them unsent.
    void (*Drop)(int descriptor);
};

// Puts a queue in place for every port; nullptr gives the driver's back.
// The queue must outlive its use.
void SetOutputQueue(const OutputQueue *queue);

// One open serial device. Not copyable; the destructor closes it.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens the device for reading and writing, exclusively against every
    // other opener (this process included), in raw mode with DTR and RTS on.
    // The terminal settings it had are kept for Close.
    [[nodiscard]] bool Open(const std::string &path);
    bool IsOpen() const { return fd_ >= 0; }
    // Gives the device back with the terminal settings it had before Open
    // (a terminal window that later gets the same device must not find it in
    // raw mode); true also when nothing was open.
    bool Close();
    int Descriptor() const { return fd_; }
    // The identity of the open device (see device_identity.h); none while
    // nothing is open.
    std::optional<DeviceIdentity> Identity() const { return IdentityOfDescriptor(fd_); }
    // A hold on the open device's node (see device_identity.h); none held
    // while nothing is open.
    DeviceNode Node() const { return DeviceNode::OfDescriptor(fd_); }

    // The line settings in force, or held for the device (see HoldSettings).
    [[nodiscard]] bool GetState(Dcb &dcb);
    [[nodiscard]] bool SetState(const Dcb &dcb);
    // From here until ApplySettings, SetState only records the settings: a
    // caller that builds them in several steps puts them on the device once,
    // with what is finally asked for. A read or a write applies them first.
    void HoldSettings();
    // Ends holding and gives the device the settings asked for, unless it
    // already has them; false (errno set) when the device refuses them, and
    // the settings in force stay those last applied.
    [[nodiscard]] bool ApplySettings();
    [[nodiscard]] bool GetTimeouts(CommTimeouts &timeouts) const;
    bool SetTimeouts(const CommTimeouts &timeouts);

    // Drops what waits to be sent and what was received and not read yet.
    bool Purge();
    // Clears a parity or framing error that stops reads under the
    // abort-on-error flag; returns whether one was pending.
    bool ClearErrors();

    // Writes the bytes and waits until they left the port. The write
    // time-out, or a stop flag that becomes non-zero (seen within a few tens
    // of milliseconds), ends it early as a short write: what the driver still
    // holds of it is dropped unsent, and written counts only the bytes that
    // left (at most a character or two that went as the rest was dropped may
    // be missing from it). It is never one too many only where the driver's
    // report of what it still holds covers every unsent byte: a
    // pseudo-terminal, or a USB adapter in a buffer of its own, can hold
    // bytes that report does not count, and those are counted as gone
    // though they may yet be dropped. Fails on a device error and when the
    // driver cannot tell what it still holds.
    [[nodiscard]] bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t &written,
               const std::atomic<std::uint8_t> *stop = nullptr);
    // Reads up to count bytes under the time-out record. A short read is a
    // success with fewer bytes. A stop flag that becomes non-zero ends the
    // read within a few tens of milliseconds. Fails on a device error, or on
    // a parity or framing error while the abort-on-error flag is set.
    [[nodiscard]] bool Read(std::uint8_t *buffer, std::size_t count, std::size_t &read,
              const std::atomic<std::uint8_t> *stop = nullptr);
    // Tells the port that the next count bytes belong to one frame that the
    // peer sends back to back (0 takes the notice back; a purge drops it).
    // While they keep coming, a read that finds none waiting lets a few
    // collect before it looks again instead of waking for every character:
    // such a wait never passes the read's deadlines, ends a character before
    // the frame's last byte is due (so the end of the frame is seen as it
    // comes), and a byte is seen at most kFrameCollectWait after it arrived.
    // After a pause in the frame the next byte is waited for as it arrives.
    void ExpectFrameBytes(std::size_t count);

    static constexpr std::chrono::microseconds kFrameCollectWait{4000};

private:
    // Moves what the device holds into the decoded queue; false on a device
    // error (errno set), true with nothing added when there is no byte.
    // hangup: the device reported a hang-up or error and no input.
    [[nodiscard]] bool Drain(bool hangup);
    // Waits up to wait for input and moves what came into the decoded
    // queue; false on a device error or a hang-up (errno set).
    [[nodiscard]] bool TakeArrived(std::chrono::steady_clock::duration wait);
    void Decode(const std::uint8_t *raw, std::size_t size);
    // How long a read may let announced frame bytes collect; zero when it
    // should wake at the next byte.
    std::chrono::nanoseconds FrameCollectWait(std::chrono::steady_clock::time_point now) const;
    // Puts settings_ on the device unless it has them already.
    [[nodiscard]] bool Apply();
    void TakeSettings(const termios &tio);
    // Ends a write early: drops what the queue still holds of it and takes
    // that off written.
    [[nodiscard]] bool EndWriteEarly(const OutputQueue &queue, std::size_t &written);

    int fd_ = -1;
    termios original_{}; // as the device had them before Open
    termios applied_{};  // as last applied to the device
    termios settings_{}; // as asked for: applied_, or newer while held
    bool holding_ = false;
    CommTimeouts timeouts_{};
    bool abortOnError_ = false;
    bool markErrors_ = false; // parity checking on: the device escapes bytes
    bool errorPending_ = false;
    std::deque<std::uint8_t> decoded_;
    MarkedInputDecoder marks_;
    std::chrono::nanoseconds characterTime_{0}; // one character on the line at the applied settings
    std::size_t frameBytesExpected_ = 0;
    std::chrono::steady_clock::time_point lastArrival_{}; // when input last came in
};

} // namespace platform
