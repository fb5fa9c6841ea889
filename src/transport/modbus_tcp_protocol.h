#pragma once

// Modbus TCP: the same PDUs as Modbus RTU behind an MBAP header instead of
// the address byte and CRC, on the shared TCP/IP connection.

#include "transport/modbus_protocol.h"

class zvkTModbusTCPIPProtocol : public zvkTModbusProtocol
{
public:
    zvkTModbusTCPIPProtocol() = default;
    ~zvkTModbusTCPIPProtocol() override;

    void GetClassName(std::string &name) const override;
    // Takes the connection's lock, connects to the address text, exchanges
    // and disconnects; under the port lock only exchanges. Every request
    // waits for a reply, broadcast or not.
    bool Transaction(std::int32_t expected) override;
    bool OpenAndKeep(std::uint32_t attempts) override;
    bool PreparePort() override;
    // Header (transaction identifier, protocol 0, length, unit 0) and PDU;
    // error 29 for a frame longer than 256 bytes. The identifier counts the
    // requests from 0, so that a reply tells which request it answers.
    bool BuildFrame() override;
    bool ReceiveReply(std::int32_t expected) override;

    static constexpr std::size_t kHeaderSize = 7;
    // The length field counts the unit byte and a PDU of 1 to 253 bytes.
    static constexpr std::uint16_t kMinLengthField = 2;
    static constexpr std::uint16_t kMaxLengthField = 254;

protected:
    // The PDU follows the MBAP header; nothing follows the PDU.
    std::size_t PduStart() const override;
    std::size_t FrameTrailerSize() const override;

private:
    // Reads the reply; false leaves the stream where it stopped.
    bool ReadReply(std::int32_t expected);

    std::uint16_t nextTransaction_ = 0;
    std::uint16_t transaction_ = 0;
};
