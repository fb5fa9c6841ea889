/*
 * Serves Modbus request PDUs against an in-memory device image that tests set up and inspect, all
 * under one mutex. Process logs each request, dispatches it through Handle to one handler per
 * function code, and drops the reply for a broadcast. Register writes pass through StoreRegisters,
 * where the parameter and model registers may refuse them before StoreRegister updates the image;
 * both then react, and the register watch may be flagged. Address and speed writes wait until
 * CommitPending, and TakeFault hands out the injected faults one reply at a time.
 */
#include "devsim/device.h"

#include <utility>

namespace devsim {

namespace {

// Pairs of a speed and the code the speed register holds for it; both lookups scan the table and
// return 0 when nothing matches.
constexpr std::pair<std::uint32_t, std::uint16_t> kBaudCodes[] = {
    {115200, 19}, {57600, 18}, {38400, 17}, {19200, 1}, {9600, 2}, {4800, 3}, {2400, 4}, {1200, 5},
};

// Big-endian word from bytes at and at + 1; callers check the PDU size first, since at + 1 must
// lie inside pdu.
std::uint16_t Word(const Bytes &pdu, std::size_t at)
{
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

void PutWord(Bytes &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A read that begins inside a model block and runs past its end.
bool RunsPastBlock(unsigned start, unsigned count, unsigned block)
{
    // A block of 0 never matches, so devices without model blocks skip this check; with block 10,
    // start 8 and count 4 are refused, while start 10 lies past the block and passes.
    return start < block && start + count > block;
}

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

} // namespace

std::uint16_t BaudCodeOf(std::uint32_t baud)
{
    for (const auto &[b, code] : kBaudCodes)
        if (b == baud)
            return code;
    return 0;
}

std::uint32_t BaudOfCode(std::uint16_t code)
{
    for (const auto &[b, c] : kBaudCodes)
        if (c == code)
            return b;
    return 0;
}

Bytes ExceptionPdu(std::uint8_t function, std::uint8_t code)
{
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

// Every 16-bit address indexes the 65536-entry tables directly; the line-setting registers start
// out mirroring the configuration.
SimulatedDevice::SimulatedDevice(const DeviceConfig &config)
    : config_(config), registers_(65536, 0), coils_(65536, false), discreteInputs_(65536, false),
      model_(config.DeviceCode)
{
    registers_[kAddressRegister] = config.Address;
    registers_[kBaudCodeRegister] = BaudCodeOf(config.Baud);
    registers_[kParityRegister] = static_cast<std::uint16_t>(config.Parity);
}

std::uint8_t SimulatedDevice::Address() const
{
    std::lock_guard lock(mutex_);
    return config_.Address;
}

std::uint32_t SimulatedDevice::Baud() const
{
    std::lock_guard lock(mutex_);
    return config_.Baud;
}

int SimulatedDevice::Parity() const
{
    std::lock_guard lock(mutex_);
    return config_.Parity;
}

bool SimulatedDevice::HearsParityMode(int mode) const
{
    std::lock_guard lock(mutex_);
    return !config_.OwnParityOnly || mode == config_.Parity;
}

std::uint16_t SimulatedDevice::DeviceCode() const
{
    std::lock_guard lock(mutex_);
    return config_.DeviceCode;
}

std::uint16_t SimulatedDevice::Firmware() const
{
    std::lock_guard lock(mutex_);
    return config_.Firmware;
}

void SimulatedDevice::SetRegister(std::uint16_t address, std::uint16_t value)
{
    std::lock_guard lock(mutex_);
    registers_[address] = value;
}

void SimulatedDevice::SetRegisters(std::uint16_t start, const std::vector<std::uint16_t> &values)
{
    std::lock_guard lock(mutex_);
    // The index wraps at 0xFFFF: start 0xFFFE with three values writes 0xFFFE, 0xFFFF and 0x0000.
    for (std::size_t i = 0; i < values.size(); ++i)
        registers_[(start + i) & 0xFFFF] = values[i];
}

std::uint16_t SimulatedDevice::Register(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    return registers_[address];
}

void SimulatedDevice::SetCoil(std::uint16_t address, bool on)
{
    std::lock_guard lock(mutex_);
    coils_[address] = on;
}

bool SimulatedDevice::Coil(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    return coils_[address];
}

void SimulatedDevice::SetDiscreteInput(std::uint16_t address, bool on)
{
    std::lock_guard lock(mutex_);
    discreteInputs_[address] = on;
}

void SimulatedDevice::SetIdentification(int object, const std::string &text)
{
    std::lock_guard lock(mutex_);
    if (object >= 0 && object < 7)
        identification_[static_cast<std::size_t>(object)] = text;
}

std::string SimulatedDevice::Identification(int object) const
{
    std::lock_guard lock(mutex_);
    return IdentificationLocked(object);
}

// Expects mutex_ to be held already; the identification handler calls it from inside Process,
// where Identification would lock the non-recursive mutex a second time.
std::string SimulatedDevice::IdentificationLocked(int object) const
{
    if (object < 0 || object >= 7)
        return {};
    // Text that has been set wins over the defaults; objects 3, 5 and 6 have no default and read
    // empty.
    if (identification_[static_cast<std::size_t>(object)])
        return *identification_[static_cast<std::size_t>(object)];
    switch (object) {
    case 0: return "devsim";
    case 1: return std::to_string(config_.DeviceCode);
    case 2: return std::to_string(config_.Firmware);
    case 4: return "Simulated device";
    default: return {};
    }
}

void SimulatedDevice::SetDiagnosticRegister(std::uint16_t value)
{
    std::lock_guard lock(mutex_);
    diagnosticRegister_ = value;
}

void SimulatedDevice::SetModelBlocks(const ModelBlocks &blocks)
{
    std::lock_guard lock(mutex_);
    blocks_ = blocks;
    holdingBlock_.assign(blocks.HoldingRegisters, 0);
}

void SimulatedDevice::SetHoldingRegisters(std::uint16_t start, const std::vector<std::uint16_t> &values)
{
    std::lock_guard lock(mutex_);
    // Values past the end of the holding block are dropped; before SetModelBlocks the block is
    // empty and nothing is kept.
    for (std::size_t i = 0; i < values.size() && start + i < holdingBlock_.size(); ++i)
        holdingBlock_[start + i] = values[i];
}

void SimulatedDevice::SetFileRecords(std::uint16_t file, const std::vector<std::uint16_t> &records)
{
    std::lock_guard lock(mutex_);
    files_[file] = FileRecords{1, records};
}

void SimulatedDevice::SetFileBytes(std::uint16_t file, std::uint16_t recordWords, const Bytes &bytes)
{
    // A record size of 0 becomes 1; each byte pair makes a word, high byte first, and an odd last
    // byte is left out.
    FileRecords records{recordWords == 0 ? std::uint16_t{1} : recordWords, {}};
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        records.Words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    std::lock_guard lock(mutex_);
    files_[file] = std::move(records);
}

Bytes SimulatedDevice::FileBytes(std::uint16_t file) const
{
    std::lock_guard lock(mutex_);
    Bytes bytes;
    const auto found = files_.find(file);
    if (found != files_.end())
        for (std::uint16_t word : found->second.Words)
            PutWord(bytes, word);
    return bytes;
}

std::optional<std::uint16_t> SimulatedDevice::AccessMode() const
{
    std::lock_guard lock(mutex_);
    return parameters_.AccessMode();
}

std::uint32_t SimulatedDevice::SettingsPassword() const
{
    std::lock_guard lock(mutex_);
    return parameters_.SettingsPassword();
}

std::uint32_t SimulatedDevice::CounterPassword() const
{
    std::lock_guard lock(mutex_);
    return parameters_.CounterPassword();
}

void SimulatedDevice::SetPasswords(std::uint32_t settings, std::uint32_t counter)
{
    std::lock_guard lock(mutex_);
    parameters_.SetPasswords(settings, counter);
}

void SimulatedDevice::SetClearNeedsPassword(bool on)
{
    std::lock_guard lock(mutex_);
    parameters_.SetClearNeedsPassword(on);
}

unsigned SimulatedDevice::ClearCount() const
{
    std::lock_guard lock(mutex_);
    return parameters_.ClearCount();
}

void SimulatedDevice::PinRegister(std::uint16_t address, std::uint16_t value)
{
    std::lock_guard lock(mutex_);
    model_.Pin(address, value);
    registers_[address] = value;
}

void SimulatedDevice::SetWrongReadBack(bool on)
{
    std::lock_guard lock(mutex_);
    model_.SetWrongReadBack(on);
}

void SimulatedDevice::InjectFault(const Fault &fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void SimulatedDevice::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
    silenced_ = false;
}

void SimulatedDevice::InjectFaultOnce(Fault fault)
{
    // Times is forced to 1 while After stays as given, so the fault can still wait for some normal
    // replies.
    fault.Times = 1;
    std::lock_guard lock(mutex_);
    faults_.assign(1, std::move(fault));
    silenced_ = false;
}

std::vector<Bytes> SimulatedDevice::ReceivedPdus() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void SimulatedDevice::ClearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
}

std::size_t SimulatedDevice::RequestCount() const
{
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::optional<Bytes> SimulatedDevice::Process(const Bytes &pdu, bool broadcast)
{
    std::unique_lock lock(mutex_);
    // Every request is logged, empty and broadcast ones included, before it is checked.
    received_.push_back(pdu);
    if (pdu.empty())
        return std::nullopt;
    Bytes reply = Handle(pdu);
    // The callback runs outside the lock because it may call setters that lock the non-recursive
    // mutex_; it is copied first, and watchHit_ is cleared in the same step.
    if (std::exchange(watchHit_, false)) {
        const auto rebuild = watch_.Rebuild;
        lock.unlock();
        rebuild(*this);
    }
    // Broadcasts are still handled, so their writes take effect; only the reply is dropped.
    if (broadcast)
        return std::nullopt;
    return reply;
}

std::optional<Fault> SimulatedDevice::TakeFault()
{
    std::lock_guard lock(mutex_);
    // Once an AnswerOnceThenSilent fault has fired, every reply is silenced until ClearFaults or
    // InjectFaultOnce.
    if (silenced_)
        return Fault{FaultKind::Silence, 0, {}, -1};
    if (faults_.empty())
        return std::nullopt;
    // Only the front fault counts down: with After 2, the next two replies pass untouched and the
    // third takes the fault.
    if (faults_.front().After > 0) {
        --faults_.front().After;
        return std::nullopt;
    }
    Fault fault = faults_.front();
    // This fault lets the current reply go out normally and silences the ones after it.
    if (fault.Kind == FaultKind::AnswerOnceThenSilent) {
        faults_.erase(faults_.begin());
        silenced_ = true;
        return std::nullopt;
    }
    // A Times of 0 or less never counts down, so the fault stays until cleared; with Times 2 the
    // second call erases it, and the copy above keeps the count from before the decrement.
    if (faults_.front().Times > 0 && --faults_.front().Times == 0)
        faults_.erase(faults_.begin());
    return fault;
}

void SimulatedDevice::CommitPending()
{
    std::lock_guard lock(mutex_);
    if (pendingAddress_)
        config_.Address = *pendingAddress_;
    if (pendingBaud_)
        config_.Baud = *pendingBaud_;
    pendingAddress_.reset();
    pendingBaud_.reset();
}

Bytes SimulatedDevice::Handle(const Bytes &pdu)
{
    // Process has already turned away an empty PDU, so the handlers may read pdu[0].
    const std::uint8_t function = pdu[0];
    switch (function) {
    case 1: return ReadBits(pdu, coils_, blocks_ ? blocks_->Coils : 0);
    case 2: return ReadBits(pdu, discreteInputs_, blocks_ ? blocks_->DiscreteInputs : 0);
    case 3:
    case 4: return ReadRegisters(pdu);
    case 5: return WriteSingleCoil(pdu);
    case 6: return WriteSingleRegister(pdu);
    case 8: return Diagnostics(pdu);
    case 15: return WriteMultipleCoils(pdu);
    case 16: return WriteMultipleRegisters(pdu);
    case 20: return ReadFileRecord(pdu);
    case 21: return WriteFileRecord(pdu);
    case 22: return MaskWriteRegister(pdu);
    case 43: return ReadDeviceIdentification(pdu);
    default: return ExceptionPdu(function, kIllegalFunction);
    }
}

Bytes SimulatedDevice::ReadBits(const Bytes &pdu, const std::vector<bool> &bits, unsigned block)
{
    if (pdu.size() != 5)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const unsigned start = Word(pdu, 1);
    const unsigned count = Word(pdu, 3);
    // 2040 bits fill 255 bytes, the most that a one-byte count can state.
    if (count == 0 || count > kMaxReadBits)
        return ExceptionPdu(pdu[0], kIllegalValue);
    if (start + count > 65536 || RunsPastBlock(start, count, block))
        return ExceptionPdu(pdu[0], kIllegalAddress);
    // Bits are packed low bit first: with count 10 the reply has 2 data bytes, and bit 9 lands in
    // bit 1 of the second.
    Bytes reply{pdu[0], static_cast<std::uint8_t>((count + 7) / 8)};
    reply.resize(2 + (count + 7) / 8, 0);
    for (unsigned i = 0; i < count; ++i)
        if (bits[start + i])
            reply[2 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return reply;
}

Bytes SimulatedDevice::ReadRegisters(const Bytes &pdu)
{
    if (pdu.size() != 5)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const unsigned start = Word(pdu, 1);
    const unsigned count = Word(pdu, 3);
    if (count == 0 || count > kMaxReadRegisters)
        return ExceptionPdu(pdu[0], kIllegalValue);
    if (start + count > 65536)
        return ExceptionPdu(pdu[0], kIllegalAddress);
    const bool holding = pdu[0] == 3;
    // Input-register reads from the window's first data register on come from the file and record
    // that two window registers select; no window means an illegal address.
    if (!holding && start >= kFileWindowDataRegister) {
        const auto window = ReadFileWindow(files_, registers_[kFileWindowFileRegister],
                                           registers_[kFileWindowRecordRegister], start, count);
        if (!window)
            return ExceptionPdu(pdu[0], kIllegalAddress);
        Bytes reply{pdu[0], static_cast<std::uint8_t>(count * 2)};
        for (std::uint16_t word : *window)
            PutWord(reply, word);
        return reply;
    }
    const unsigned block = !blocks_ ? 0 : holding ? blocks_->HoldingRegisters : blocks_->InputRegisters;
    if (RunsPastBlock(start, count, block))
        return ExceptionPdu(pdu[0], kIllegalAddress);
    // The holding block of a model holds the latched values, apart from the
    // current ones that the input block shows at the same addresses.
    const std::vector<std::uint16_t> &source = holding && start < block ? holdingBlock_ : registers_;
    Bytes reply{pdu[0], static_cast<std::uint8_t>(count * 2)};
    for (unsigned i = 0; i < count; ++i)
        PutWord(reply, source[start + i]);
    return reply;
}

Bytes SimulatedDevice::WriteSingleCoil(const Bytes &pdu)
{
    if (pdu.size() != 5)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const std::uint16_t value = Word(pdu, 3);
    // Only 0xFF00 (on) and 0x0000 (off) are accepted; the reply echoes the request.
    if (value != 0xFF00 && value != 0x0000)
        return ExceptionPdu(pdu[0], kIllegalValue);
    coils_[Word(pdu, 1)] = value == 0xFF00;
    return pdu;
}

void SimulatedDevice::StoreRegister(std::uint16_t address, std::uint16_t value)
{
    // The line settings change only after the reply, which still goes out
    // under the old address and speed.
    if (address == kAddressRegister) {
        pendingAddress_ = static_cast<std::uint8_t>(value & 0xFF);
    } else if (address == kBaudCodeRegister) {
        // An unknown code leaves the pending speed unset, though the register below still takes
        // the value.
        if (const std::uint32_t baud = BaudOfCode(value))
            pendingBaud_ = baud;
    } else if (address == kParityRegister) {
        config_.Parity = value;
    } else if (address == kClearJournalRegister) {
        // The written value goes to ClearJournalFile along with the files.
        ClearJournalFile(files_, value);
    }
    registers_[address] = value;
}

std::optional<Bytes> SimulatedDevice::StoreRegisters(std::uint8_t function, std::uint16_t start,
                                                     const std::vector<std::uint16_t> &values)
{
    // The parameter registers judge first; their exception ends the write before the model is
    // asked.
    const ParameterRegisters::Verdict verdict = parameters_.CheckWrite(start, values);
    if (verdict.Exception != 0)
        return ExceptionPdu(function, verdict.Exception);
    const bool authorised = parameters_.SettingsAuthorised();
    // The model may then refuse the write, given the current access mode and whether the settings
    // are authorised.
    if (const auto refused = model_.CheckWrite(start, values, parameters_.AccessMode(), authorised))
        return ExceptionPdu(function, *refused);
    // A verdict may accept a write without storing it: the request is then acknowledged, but the
    // image stays as it is.
    if (verdict.Store) {
        for (std::size_t i = 0; i < values.size(); ++i)
            StoreRegister(static_cast<std::uint16_t>(start + i), values[i]);
        // The after-write hooks run once the whole block is stored, so they see every new value.
        parameters_.AfterWrite(start, values.size(), registers_);
        model_.AfterWrite(start, values.size(), registers_, coils_);
        // Half-open overlap: a watch on 100 to 103 misses a two-value write from 98 and catches a
        // three-value one.
        if (watch_.Rebuild && start < watch_.First + watch_.Count && start + values.size() > watch_.First)
            watchHit_ = true;
    }
    return std::nullopt;
}

void SimulatedDevice::WatchRegisterWrites(std::uint16_t first, std::uint16_t count,
                                          std::function<void(SimulatedDevice &)> rebuild)
{
    std::lock_guard lock(mutex_);
    // A new watch replaces the old one; an empty rebuild disables it through the check in
    // StoreRegisters.
    watch_ = {first, count, std::move(rebuild)};
}

Bytes SimulatedDevice::WriteSingleRegister(const Bytes &pdu)
{
    if (pdu.size() != 5)
        return ExceptionPdu(pdu[0], kIllegalValue);
    // Written as a block of one, so it passes the same checks as function 16; the reply echoes the
    // request.
    if (auto refused = StoreRegisters(pdu[0], Word(pdu, 1), {Word(pdu, 3)}))
        return *refused;
    return pdu;
}

Bytes SimulatedDevice::WriteMultipleCoils(const Bytes &pdu)
{
    if (pdu.size() < 6)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const unsigned start = Word(pdu, 1);
    const unsigned count = Word(pdu, 3);
    const unsigned byteCount = pdu[5];
    if (count == 0 || count > 1968 || byteCount != (count + 7) / 8 || pdu.size() != 6 + byteCount)
        return ExceptionPdu(pdu[0], kIllegalValue);
    if (start + count > 65536)
        return ExceptionPdu(pdu[0], kIllegalAddress);
    for (unsigned i = 0; i < count; ++i)
        coils_[start + i] = (pdu[6 + i / 8] >> (i % 8)) & 1;
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

Bytes SimulatedDevice::WriteMultipleRegisters(const Bytes &pdu)
{
    if (pdu.size() < 6)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const unsigned start = Word(pdu, 1);
    const unsigned count = Word(pdu, 3);
    const unsigned byteCount = pdu[5];
    if (count == 0 || count > kMaxReadRegisters || byteCount != count * 2 || pdu.size() != 6 + byteCount)
        return ExceptionPdu(pdu[0], kIllegalValue);
    if (start + count > 65536)
        return ExceptionPdu(pdu[0], kIllegalAddress);
    std::vector<std::uint16_t> values(count);
    for (unsigned i = 0; i < count; ++i)
        values[i] = Word(pdu, 6 + 2 * i);
    // All the values go through StoreRegisters together, so a refusal stores none of them.
    if (auto refused = StoreRegisters(pdu[0], static_cast<std::uint16_t>(start), values))
        return *refused;
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

Bytes SimulatedDevice::WriteFileRecord(const Bytes &pdu)
{
    return WriteFileRecordReply(files_, pdu);
}

Bytes SimulatedDevice::MaskWriteRegister(const Bytes &pdu)
{
    if (pdu.size() != 7)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const std::uint16_t address = Word(pdu, 1);
    const std::uint16_t andMask = Word(pdu, 3);
    const std::uint16_t orMask = Word(pdu, 5);
    // The current value is ANDed with the AND mask and ORed with the OR bits outside it: current
    // 0x0012, AND 0x00F2 and OR 0x0025 give 0x0017.
    const std::uint16_t value = static_cast<std::uint16_t>((registers_[address] & andMask) | (orMask & ~andMask));
    if (auto refused = StoreRegisters(pdu[0], address, {value}))
        return *refused;
    return pdu;
}

Bytes SimulatedDevice::Diagnostics(const Bytes &pdu)
{
    if (pdu.size() < 5)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const std::uint16_t sub = Word(pdu, 1);
    if (sub == 0x0002) {
        // With a model that has no status register this sub-function is refused; without model
        // blocks it is always answered.
        if (blocks_ && !blocks_->StatusRegister)
            return ExceptionPdu(pdu[0], kIllegalFunction);
        Bytes reply{pdu[0], pdu[1], pdu[2]};
        PutWord(reply, diagnosticRegister_);
        return reply;
    }
    // Other sub-functions up to 0x0012 echo the whole request, extra data included; 0x0003, 0x0004
    // and anything higher are refused.
    if (sub <= 0x0012 && sub != 0x0003 && sub != 0x0004)
        return pdu; // echo, counters and restart: the request comes back
    return ExceptionPdu(pdu[0], kIllegalFunction);
}

Bytes SimulatedDevice::ReadFileRecord(const Bytes &pdu)
{
    return ReadFileRecordReply(files_, pdu);
}

Bytes SimulatedDevice::ReadDeviceIdentification(const Bytes &pdu)
{
    // The request has exactly four bytes with 0x0E second; the read code and the first object
    // follow it.
    if (pdu.size() != 4 || pdu[1] != 0x0E)
        return ExceptionPdu(pdu[0], kIllegalValue);
    const std::uint8_t code = pdu[2];
    std::uint8_t first = pdu[3];
    if (code < 1 || code > 4)
        return ExceptionPdu(pdu[0], kIllegalValue);
    // Code 1 reads objects up to 2, codes 2 and 3 read up to 6, and code 4 reads the first object
    // alone, which must be 0 to 6.
    const std::uint8_t last = code == 1 ? 2 : 6;
    if (code == 4) {
        if (first > 6)
            return ExceptionPdu(pdu[0], kIllegalAddress);
    } else if (first > last) {
        first = 0; // an unknown start object reads from the first one
    }
    Bytes reply{pdu[0], 0x0E, code, 0x82, 0x00, 0x00, 0x00};
    const std::uint8_t end = code == 4 ? first : last;
    std::uint8_t count = 0;
    // With two 120-byte objects the reply grows to 129 and then 251 bytes; a third object passes
    // 253, so reply[4] becomes 0xFF and reply[5] names that object for the next request.
    for (std::uint8_t object = first; object <= end; ++object) {
        const std::string value = IdentificationLocked(object).substr(0, 245);
        // A reply PDU holds at most 253 bytes: what does not fit follows on
        // the next request.
        if (reply.size() + 2 + value.size() > 253) {
            reply[4] = 0xFF;
            reply[5] = object;
            break;
        }
        reply.push_back(object);
        reply.push_back(static_cast<std::uint8_t>(value.size()));
        reply.insert(reply.end(), value.begin(), value.end());
        ++count;
    }
    reply[6] = count;
    return reply;
}

} // namespace devsim
