#pragma once

// One simulated Modbus device: its address, speed, identity, register image,
// file records and faults, and the log of the requests it received. Lines
// and TCP servers hand it request PDUs; it may be used from the test thread
// while a line's thread serves it.

#include "devsim/fault.h"
#include "devsim/file_records.h"
#include "devsim/model_blocks.h"
#include "devsim/model_registers.h"
#include "devsim/parameter_registers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

// Registers that every device of the family keeps its line settings in.
inline constexpr std::uint16_t kAccessModeRegister = 0x8010;
inline constexpr std::uint16_t kAddressRegister = 0x8011;
inline constexpr std::uint16_t kBaudCodeRegister = 0x8012;
inline constexpr std::uint16_t kProtocolRegister = 0x8013;
inline constexpr std::uint16_t kParityRegister = 0x8014;

// Speed codes of the speed register; 0 for a speed without one.
std::uint16_t BaudCodeOf(std::uint32_t baud);
// Speed of a code; 0 for an unknown code.
std::uint32_t BaudOfCode(std::uint16_t code);

struct DeviceConfig
{
    std::uint8_t Address = 1;
    std::uint16_t DeviceCode = 0;
    std::uint16_t Firmware = 0;
    std::uint32_t Baud = 9600;
    int Parity = 0; // parity mode number, 0 to 3
    // A frame sent in another parity mode is noise to it, as on a real
    // line; by default it hears every mode (a pseudo-terminal carries none).
    bool OwnParityOnly = false;
};

class SimulatedDevice
{
public:
    // The largest read: the program's request engine asks for up to 126
    // registers, beyond the standard's 125; a byte count up to 255 is served.
    static constexpr unsigned kMaxReadRegisters = 127;
    static constexpr unsigned kMaxReadBits = 2040;

    explicit SimulatedDevice(const DeviceConfig &config = {});

    std::uint8_t Address() const;
    std::uint32_t Baud() const;
    int Parity() const;
    // True when it hears a frame sent in the parity mode.
    bool HearsParityMode(int mode) const;
    std::uint16_t DeviceCode() const;
    std::uint16_t Firmware() const;

    void SetRegister(std::uint16_t address, std::uint16_t value);
    void SetRegisters(std::uint16_t start, const std::vector<std::uint16_t> &values);
    std::uint16_t Register(std::uint16_t address) const;
    void SetCoil(std::uint16_t address, bool on);
    bool Coil(std::uint16_t address) const;
    void SetDiscreteInput(std::uint16_t address, bool on);
    // Identification object 0 to 6 (1 and 2 default to the device code and
    // firmware in decimal).
    void SetIdentification(int object, const std::string &text);
    std::string Identification(int object) const;
    // The diagnostic register that function 8, sub-function 2 returns.
    void SetDiagnosticRegister(std::uint16_t value);
    // A model's data blocks (see personalities.h): a read that begins inside
    // a block and runs past its end is refused with "illegal data address",
    // the holding block keeps values of its own apart from the register
    // image, and a model without a status register refuses function 8.
    void SetModelBlocks(const ModelBlocks &blocks);
    // Registers of the holding block, which function 3 reads from register
    // 0 on; the image that function 4 and the writes use stays as it is.
    void SetHoldingRegisters(std::uint16_t start, const std::vector<std::uint16_t> &values);
    // The 16-bit records of a file for function 20.
    void SetFileRecords(std::uint16_t file, const std::vector<std::uint16_t> &records);
    // A file of records of recordWords registers each (a journal): a
    // function-20 record number, and the window's record register, count
    // whole records. The bytes are the file's registers, high byte first.
    void SetFileBytes(std::uint16_t file, std::uint16_t recordWords, const Bytes &bytes);
    // The file's registers as bytes, high byte first; empty for no file.
    Bytes FileBytes(std::uint16_t file) const;

    // The protected parameter registers: access mode, passwords, clears.
    std::optional<std::uint16_t> AccessMode() const;
    std::uint32_t SettingsPassword() const;
    std::uint32_t CounterPassword() const;
    void SetPasswords(std::uint32_t settings, std::uint32_t counter);
    void SetClearNeedsPassword(bool on);
    unsigned ClearCount() const;

    // A register that keeps reading value whatever is written to it: writes
    // are acknowledged, the read-back differs.
    void PinRegister(std::uint16_t address, std::uint16_t value);
    // A fault of the KX4123 and KX4136 modules: the registers that read a
    // write back show it with its lowest bit flipped.
    void SetWrongReadBack(bool on);

    // A write that reaches registers first to first + count - 1 calls
    // rebuild once the values are stored and before the reply goes out,
    // outside the device's lock, so that rebuild may use every setter. One
    // watch a device; a new one replaces it.
    void WatchRegisterWrites(std::uint16_t first, std::uint16_t count,
                             std::function<void(SimulatedDevice &)> rebuild);

    void InjectFault(const Fault &fault);
    void ClearFaults();
    // Clears the faults and injects fault for the next reply alone.
    void InjectFaultOnce(Fault fault);

    // Every request PDU addressed to this device (broadcasts included), in order.
    std::vector<Bytes> ReceivedPdus() const;
    void ClearReceived();
    std::size_t RequestCount() const;

    // What the device does with a request: the reply PDU, or none for a
    // broadcast or a request it does not answer. Records the request.
    std::optional<Bytes> Process(const Bytes &pdu, bool broadcast);
    // The fault that shapes the reply about to be sent, if any; counts it.
    std::optional<Fault> TakeFault();
    // A new address or speed written by the last request takes effect now,
    // after the reply went out.
    void CommitPending();

private:
    Bytes Handle(const Bytes &pdu);
    // block: the model block the bits belong to, in bits; 0 for none.
    Bytes ReadBits(const Bytes &pdu, const std::vector<bool> &bits, unsigned block);
    Bytes ReadRegisters(const Bytes &pdu);
    Bytes WriteSingleCoil(const Bytes &pdu);
    Bytes WriteSingleRegister(const Bytes &pdu);
    Bytes WriteMultipleCoils(const Bytes &pdu);
    Bytes WriteMultipleRegisters(const Bytes &pdu);
    Bytes Diagnostics(const Bytes &pdu);
    Bytes ReadFileRecord(const Bytes &pdu);
    Bytes WriteFileRecord(const Bytes &pdu);
    Bytes MaskWriteRegister(const Bytes &pdu);
    Bytes ReadDeviceIdentification(const Bytes &pdu);
    std::string IdentificationLocked(int object) const;
    void StoreRegister(std::uint16_t address, std::uint16_t value);
    // The parameter registers' verdict, then the store; an exception PDU or none.
    std::optional<Bytes> StoreRegisters(std::uint8_t function, std::uint16_t start,
                                        const std::vector<std::uint16_t> &values);

    mutable std::mutex mutex_;
    DeviceConfig config_;
    std::vector<std::uint16_t> registers_;
    std::optional<ModelBlocks> blocks_;
    std::vector<std::uint16_t> holdingBlock_;
    std::vector<bool> coils_;
    std::vector<bool> discreteInputs_;
    std::array<std::optional<std::string>, 7> identification_;
    std::uint16_t diagnosticRegister_ = 0;
    std::map<std::uint16_t, FileRecords> files_;
    std::vector<Fault> faults_;
    bool silenced_ = false;
    std::vector<Bytes> received_;
    std::optional<std::uint8_t> pendingAddress_;
    std::optional<std::uint32_t> pendingBaud_;
    ParameterRegisters parameters_;
    ModelRegisters model_;
    struct RegisterWatch
    {
        std::uint16_t First = 0;
        std::uint16_t Count = 0;
        std::function<void(SimulatedDevice &)> Rebuild;
    };
    RegisterWatch watch_;
    bool watchHit_ = false;
};

// An exception reply PDU.
Bytes ExceptionPdu(std::uint8_t function, std::uint8_t code);

} // namespace devsim
