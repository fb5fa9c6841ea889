#include "transport/com_connection.h"

#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/parity_modes.h"
#include "transport/com_device_map.h"
#include "transport/netport_frame.h"
#include "transport/port_openings.h"

#include <cerrno>
#include <optional>
#include <thread>

zvkTCOMConnection::~zvkTCOMConnection()
{
    port_.Close();
}

void zvkTCOMConnection::GetClassName(std::string &name) const
{
    name = "zvkTCOMConnection";
}

bool zvkTCOMConnection::Open(std::uint32_t attempts, StopFlag *stop)
{
    if (!LockWait(attempts, stop))
        return false;
    if (IsKeptOpen())
        return true;
    return OpenOrUnlock([&] { return OpenPort(attempts, stop); });
}

bool zvkTCOMConnection::OpenGlobal(std::uint32_t attempts, StopFlag *stop)
{
    if (!OpenPort(attempts, stop))
        return false;
    SetKeptOpen(true);
    return true;
}

bool zvkTCOMConnection::OpenPort(std::uint32_t attempts, StopFlag *stop)
{
    // This object's own handle: a second open of it would only fail against
    // itself.
    if (port_.IsOpen())
        return true;
    std::string path;
    GetName(path);
    int error = ENOENT;
    for (std::uint32_t tries = 0;; ++tries) {
        if (stop && stop->load() == 1)
            return false;
        // A number without a device behind it will not get one by waiting.
        if (tries >= attempts || path.empty()) {
            errno = error;
            SetSystemError();
            SetError(ErrorOpenComPort, 0);
            return false;
        }
        if (port_.Open(path)) {
            const std::optional<platform::DeviceIdentity> device = port_.Identity();
            AdoptDeviceEcho(device, port_.Node());
            // The sharing server of this program numbers its sessions'
            // openings in the same sequence, by the device whatever name
            // opened it. Before this connection's first opening, another
            // program may have left replies on the line only where the
            // server shared the device: the host's own uses that came before
            // it (a scan's look at the port, a connection made before this
            // one) are not counted, so that a port no other program uses
            // costs nothing more.
            const PortOpening opening = NumberPortOpening(device, PortOpener::Host);
            NoteOpening(opening.Number, opening.SharedBefore);
            return true;
        }
        error = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool zvkTCOMConnection::IsValidBaudRate(std::int32_t baud) const
{
    return ::IsValidBaudRate(baud);
}

bool zvkTCOMConnection::Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop)
{
    if (!port_.IsOpen())
        return false;
    Purge();
    std::size_t n = 0;
    const bool ok = port_.Write(bytes, count, n, stop);
    if (written)
        *written = n;
    if (ok && n == count)
        return true;
    // A write cut short left a frame a device must not take for a request;
    // its callers ask no count, so only a failure tells them. A stop is the
    // caller's own doing, not the line's.
    if (ok && stop && stop->load())
        return false;
    if (ok)
        errno = ETIMEDOUT;
    SetSystemError();
    SetError(ErrorWrite, 0);
    ClearPortErrors();
    return false;
}

bool zvkTCOMConnection::Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop)
{
    if (!port_.IsOpen())
        return false;
    std::size_t n = 0;
    if (port_.Read(buffer, count, n, stop)) {
        if (read)
            *read = n;
        if (n == count)
            return true;
        ClearPortErrors();
        return false;
    }
    SetSystemError();
    SetError(ErrorRead, 0);
    ClearPortErrors();
    return false;
}

void zvkTCOMConnection::ExpectFrameBytes(std::size_t count)
{
    port_.ExpectFrameBytes(count);
}

bool zvkTCOMConnection::Purge()
{
    ClearPortErrors();
    if (port_.Purge())
        return true;
    SetSystemError();
    SetError(ErrorPurge, 0);
    return false;
}

bool zvkTCOMConnection::SetCommState(const platform::Dcb &dcb)
{
    return port_.SetState(dcb);
}

bool zvkTCOMConnection::GetCommState(platform::Dcb &dcb)
{
    return port_.GetState(dcb);
}

void zvkTCOMConnection::HoldLineSettings()
{
    port_.HoldSettings();
}

bool zvkTCOMConnection::ApplyLineSettings()
{
    if (port_.ApplySettings())
        return true;
    SetSystemError();
    SetError(ErrorSetBaudRate, 0);
    return false;
}

bool zvkTCOMConnection::IsSerialPort() const
{
    return true;
}

bool zvkTCOMConnection::GetTimeouts(platform::CommTimeouts &timeouts)
{
    ClearPortErrors();
    if (port_.GetTimeouts(timeouts))
        return true;
    SetSystemError();
    SetError(ErrorGetTimeouts, 0);
    return false;
}

platform::CommTimeouts zvkTCOMConnection::PortTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier,
                                                       std::uint32_t writeConstant, std::uint32_t readConstant,
                                                       std::uint32_t interval)
{
    platform::CommTimeouts timeouts;
    timeouts.ReadIntervalTimeout = interval + 40;
    timeouts.ReadTotalTimeoutMultiplier = readMultiplier;
    timeouts.ReadTotalTimeoutConstant = readConstant + 2;
    timeouts.WriteTotalTimeoutMultiplier = writeMultiplier;
    timeouts.WriteTotalTimeoutConstant = writeConstant + 1;
    return timeouts;
}

bool zvkTCOMConnection::SetTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier,
                                    std::uint32_t writeConstant, std::uint32_t readConstant, std::uint32_t interval)
{
    const platform::CommTimeouts timeouts =
        PortTimeouts(writeMultiplier, readMultiplier, writeConstant, readConstant, interval);
    ClearPortErrors();
    if (port_.SetTimeouts(timeouts))
        return true;
    SetSystemError();
    SetError(ErrorSetTimeouts, 0);
    return false;
}

template <class Change>
bool zvkTCOMConnection::ChangeState(Change change)
{
    ClearPortErrors();
    platform::Dcb dcb;
    // Writing back a record whose other fields were never read would put
    // arbitrary byte size, flow control and characters on the line.
    if (!GetCommState(dcb)) {
        SetSystemError();
        SetError(ErrorGetBaudRate, 0);
        return false;
    }
    change(dcb);
    if (SetCommState(dcb))
        return true;
    SetSystemError();
    SetError(ErrorSetBaudRate, 0);
    return false;
}

bool zvkTCOMConnection::SetBaudRate(std::int32_t baud)
{
    if (!IsValidBaudRate(baud)) {
        SetError(ErrorBadBaudRate, 0);
        return false;
    }
    return ChangeState([baud](platform::Dcb &dcb) { dcb.BaudRate = static_cast<std::uint32_t>(baud); });
}

bool zvkTCOMConnection::SetParityMode(std::int32_t mode)
{
    return ChangeState([mode](platform::Dcb &dcb) {
        dcb.Parity = static_cast<std::uint8_t>(ParityModeToDcbParity(mode));
        dcb.StopBits = static_cast<std::uint8_t>(ParityModeToDcbStopBits(mode));
    });
}

std::int32_t zvkTCOMConnection::GetBaudRate()
{
    ClearPortErrors();
    platform::Dcb dcb;
    if (GetCommState(dcb))
        return static_cast<std::int32_t>(dcb.BaudRate);
    SetSystemError();
    SetError(ErrorGetBaudRate, 0);
    return 0;
}

std::uint64_t zvkTCOMConnection::GetPortNumber() const
{
    return portNumber_;
}

void zvkTCOMConnection::NoteOpening(std::uint32_t number, bool firstAfterOthers)
{
    if (lastOpening_ ? !netport::HandleFollows(*lastOpening_, number) : firstAfterOthers)
        NoteUsedByOthers();
    lastOpening_ = number;
}

void zvkTCOMConnection::SetPortNumber(std::uint64_t number)
{
    portNumber_ = number;
    ForgetOpenings();
    SetName(ComDevicePath(static_cast<int>(number)));
    SetDisplayName("COM" + std::to_string(number));
}

bool zvkTCOMConnection::ClearError()
{
    ClearPortErrors();
    return true;
}

void zvkTCOMConnection::ClearPortErrors()
{
    port_.ClearErrors();
}

bool zvkTCOMConnection::HasOpenHandle() const
{
    return port_.IsOpen();
}

void zvkTCOMConnection::CloseHandle()
{
    port_.Close();
}
