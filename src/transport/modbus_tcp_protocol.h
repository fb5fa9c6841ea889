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
    [[nodiscard]] bool OpenAndKeep(std::uint32_t attempts) override;
    [[nodiscard]] bool PreparePort() override;
    // Header (transaction identifier, protocol 0, length, unit 0) and PDU;
    // error 29 for a frame longer than 256 bytes. The identifier counts the
    // requests from 1 (0 is left out when it wraps), so that a reply tells
    // which request it answers.
    bool BuildFrame() override;
    [[nodiscard]] bool ReceiveReply(std::int32_t expected) override;

    static constexpr std::size_t kHeaderSize = 7;
    // The length field counts the unit byte and a PDU of 1 to 253 bytes.
    static constexpr std::uint16_t kMinLengthField = 2;
    static constexpr std::uint16_t kMaxLengthField = 254;

protected:
    // Takes the connection's lock, connects to the address text, exchanges
    // and disconnects; under the port lock only exchanges. Every request
    // waits for a reply, broadcast or not.
    [[nodiscard]] bool RunExchange(std::int32_t expected) override;
    // The connection's open (40).
    std::uint32_t SetUpFailure() const override;
    // The PDU follows the MBAP header; nothing follows the PDU.
    std::size_t PduStart() const override;
    std::size_t FrameTrailerSize() const override;

private:
    // Reads the reply; false leaves the stream where it stopped.
    [[nodiscard]] bool ReadReply(std::int32_t expected);
    // Reads one frame (header and the rest its length gives) into the
    // reply frame.
    [[nodiscard]] bool ReadFrame();
    // An identifier that this protocol gave one of its earlier requests:
    // the last half of the identifiers behind the current one, as far as
    // requests went out.
    bool IsEarlierTransaction(std::uint16_t id) const;
    // Records the failure of an open or a lock wait that the connection
    // recorded itself; nothing for a stop.
    void RecordOpenFailure(std::uint32_t code);

    std::uint16_t nextTransaction_ = 1;
    std::uint16_t transaction_ = 0;
    // Requests framed so far, up to the count that IsEarlierTransaction looks back.
    std::uint16_t framed_ = 0;
};
