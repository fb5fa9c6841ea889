// Single Modbus requests at given registers and coils, outside the
// description table: the building blocks of the layer's commands and
// configuration exchanges.

#include "devices/modbus/modbus_application_layer.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kReadCoils = 1;
constexpr std::uint8_t kReadInputRegisters = 4;
constexpr std::uint8_t kWriteSingleCoil = 5;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kDiagnostics = 8;
constexpr std::uint8_t kWriteMultipleRegisters = 16;
constexpr std::uint16_t kMaxCoils = 64;

} // namespace

// Every single request in this file has the same shape: the function byte, then two 16-bit words
// whose meaning depends on the function.
void zvkTModbusApplicationLayer::StartWordRequest(std::uint8_t function, std::uint16_t first, std::uint16_t second)
{
    StartRequestPdu();
    protocol_->AppendPduBytes(&function, 1, false);
    protocol_->AddPduWord(first, false);
    protocol_->AddPduWord(second, false);
}

bool zvkTModbusApplicationLayer::WriteSingleCoil(std::uint16_t coil, std::uint8_t state)
{
    if (!protocol_)
        return false;
    // Only state 1 turns the coil on with 0xFF00; any other value sends 0x0000.
    StartWordRequest(kWriteSingleCoil, coil, state == 1 ? 0xFF00 : 0x0000);
    // The argument is the expected reply length after the function byte: four bytes, the echoed
    // address and value.
    return protocol_->Transaction(4);
}

bool zvkTModbusApplicationLayer::ReadCoils(std::uint16_t first, std::span<std::uint8_t> out, std::uint16_t count)
{
    // The byte count, then one byte per eight coils begun.
    const std::size_t dataBytes = (count + 7u) / 8u;
    // The count must stay below kMaxCoils, so at most 63 coils fit in 8 data bytes. For example,
    // 10 coils need 2 bytes and a 3-byte reply.
    if (!protocol_ || count >= kMaxCoils || out.size() < dataBytes)
        return false;
    StartWordRequest(kReadCoils, first, count);
    if (!protocol_->Transaction(static_cast<std::int32_t>(1 + dataBytes)))
        return false;
    // Offset 1 skips the reply's byte count.
    return protocol_->GetReplyDataToBufferFrom(out.first(dataBytes), 1);
}

bool zvkTModbusApplicationLayer::WriteSingleRegister(std::uint16_t reg, std::uint16_t value)
{
    if (!protocol_)
        return false;
    StartWordRequest(kWriteSingleRegister, reg, value);
    return protocol_->Transaction(4);
}

bool zvkTModbusApplicationLayer::ReadInputRegister(std::uint16_t reg, std::int16_t &value)
{
    if (!protocol_)
        return false;
    StartWordRequest(kReadInputRegisters, reg, 1);
    // Three reply bytes are expected: the byte count and one register.
    if (!protocol_->Transaction(3))
        return false;
    zvkTProtocol::Bytes data;
    if (!protocol_->GetReplyData(data) || data.size() < 3)
        return false;
    // data[0] is the byte count; the register arrives high byte first and is read as signed, so
    // 0xFFFE gives -2.
    value = static_cast<std::int16_t>(data[1] << 8 | data[2]);
    return true;
}

bool zvkTModbusApplicationLayer::WriteMultipleRegisters(std::uint16_t first, std::uint16_t count,
                                                        const std::uint8_t *values, bool numbers, std::uint16_t chunk)
{
    // A zero chunk would give n = 0 on every pass, so done would never advance and the loop would
    // not end.
    if (!protocol_ || chunk == 0)
        return false;
    std::uint32_t done = 0;
    do {
        // For example, count 5 with chunk 2 sends 2, 2 and 1 registers at first, first + 2 and
        // first + 4. Because the loop is do-while, a count of 0 still sends one request of zero
        // registers.
        const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, chunk));
        StartWordRequest(kWriteMultipleRegisters, static_cast<std::uint16_t>(first + done), n);
        const auto byteCount = static_cast<std::uint8_t>(2 * n);
        protocol_->AppendPduBytes(&byteCount, 1, false);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t *word = values + 2 * (done + i);
            // Numbers are little-endian in memory and go high byte first.
            const std::uint8_t pair[2] = {numbers ? word[1] : word[0], numbers ? word[0] : word[1]};
            protocol_->AppendPduBytes(pair, 2, false);
        }
        // Each chunk must be acknowledged. A failure stops the loop, but the chunks sent before it
        // stay written on the device.
        if (!protocol_->Transaction(4))
            return false;
        done += n;
    } while (done < count);
    return true;
}

bool zvkTModbusApplicationLayer::ReadInputRegisters(std::uint16_t first, std::uint16_t count,
                                                    std::span<std::uint8_t> out, bool numbers, std::uint16_t chunk)
{
    // The output buffer must hold two bytes per register for the whole count.
    if (!protocol_ || chunk == 0 || out.size() < 2u * count)
        return false;
    std::uint32_t done = 0;
    do {
        const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, chunk));
        StartWordRequest(kReadInputRegisters, static_cast<std::uint16_t>(first + done), n);
        // The reply is the byte count plus two bytes per register.
        if (!protocol_->Transaction(2 * n + 1))
            return false;
        if (n > 0) {
            // Each chunk's data lands at its own place in out, two bytes per register already
            // done. Offset 1 skips the byte count.
            const auto part = out.subspan(2 * done, 2u * n);
            const bool copied = numbers ? protocol_->GetReplyDataSwappedToBuffer(part, 1)
                                        : protocol_->GetReplyDataToBufferFrom(part, 1);
            if (!copied)
                return false;
        }
        done += n;
    } while (done < count);
    return true;
}

// Every failure returns 0, which cannot be told apart from a reply that holds 0.
std::uint16_t zvkTModbusApplicationLayer::Diagnostics(std::uint16_t subFunction, std::uint16_t data)
{
    if (!protocol_)
        return 0;
    StartWordRequest(kDiagnostics, subFunction, data);
    if (!protocol_->Transaction(4))
        return 0;
    zvkTProtocol::Bytes reply;
    if (!protocol_->GetReplyData(reply) || reply.size() < 2)
        return 0;
    // The first two reply bytes are joined high byte first.
    return static_cast<std::uint16_t>(reply[0] << 8 | reply[1]);
}
