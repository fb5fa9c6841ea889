#pragma once

// A local serial port: opening with retries under the connection's lock,
// the line settings, purging, and plain blocking reads and writes.

#include "platform/serial_port.h"
#include "transport/connection.h"

#include <optional>

class zvkTCOMConnection : public zvkTConnection
{
public:
    zvkTCOMConnection() = default;
    ~zvkTCOMConnection() override;

    void GetClassName(std::string &name) const override;

    // Takes the lock, then opens the port unless it is kept open; an open
    // that fails gives the lock back.
    [[nodiscard]] bool Open(std::uint32_t attempts, StopFlag *stop) override;
    // Opens the port without the lock and keeps it open.
    [[nodiscard]] bool OpenGlobal(std::uint32_t attempts, StopFlag *stop) override;
    // Tries to open the device behind the port number, 10 ms apart; error 14
    // with the system error beside it when the attempts run out.
    [[nodiscard]] virtual bool OpenPort(std::uint32_t attempts, StopFlag *stop);
    virtual bool IsValidBaudRate(std::int32_t baud) const;

    // True only when every byte left the port. A write that its time-out or
    // the stop flag ended early sends no more of the bytes and fails: error
    // 10 with the system's time-out beside it, or nothing recorded after a
    // stop. written tells how many went either way.
    [[nodiscard]] bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop) override;
    [[nodiscard]] bool Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop) override;
    void ExpectFrameBytes(std::size_t count) override;
    bool Purge() override;
    [[nodiscard]] bool SetCommState(const platform::Dcb &dcb) override;
    [[nodiscard]] bool GetCommState(platform::Dcb &dcb) override;
    void HoldLineSettings() override;
    [[nodiscard]] bool ApplyLineSettings() override;
    bool IsSerialPort() const override;
    [[nodiscard]] bool GetTimeouts(platform::CommTimeouts &timeouts) override;
    // The read interval gets 40 ms, the read constant 2 ms and the write
    // constant 1 ms on top of what the caller asks.
    [[nodiscard]] bool SetTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier, std::uint32_t writeConstant,
                     std::uint32_t readConstant, std::uint32_t interval) override;
    [[nodiscard]] bool SetBaudRate(std::int32_t baud) override;
    [[nodiscard]] bool SetParityMode(std::int32_t mode) override;
    std::int32_t GetBaudRate() override;
    // The number given to SetPortNumber (a device path holds no "COM").
    std::uint64_t GetPortNumber() const override;
    // Name := the device path behind COM n; display name := "COM" + n.
    void SetPortNumber(std::uint64_t number) override;
    bool ClearError() override;

    // Clears a pending line error of the port; always succeeds.
    void ClearPortErrors();

protected:
    // Each opening of the port is numbered among every opening of it in the
    // program that serves it (netport::kNumberedHandle): one whose number
    // does not follow this connection's last one tells that another had the
    // port in between. So does the first one, when firstAfterOthers.
    void NoteOpening(std::uint32_t number, bool firstAfterOthers);
    // The next opening is taken as the first: the port changed.
    void ForgetOpenings() { lastOpening_.reset(); }
    // The timeouts that SetTimeouts asks for, the additions included.
    static platform::CommTimeouts PortTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier,
                                               std::uint32_t writeConstant, std::uint32_t readConstant,
                                               std::uint32_t interval);
    bool HasOpenHandle() const override;
    void CloseHandle() override;

private:
    // Reads the state, lets change adjust it and writes it back; errors 17
    // and 15. Nothing is written when the state could not be read.
    template <class Change>
    bool ChangeState(Change change);

    platform::SerialPort port_;
    std::uint64_t portNumber_ = 0;
    // The number of this connection's last opening of the port.
    std::optional<std::uint32_t> lastOpening_;
};
