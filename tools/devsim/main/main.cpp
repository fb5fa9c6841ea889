// devsim: simulated devices on a pseudo-terminal (Modbus RTU) and on a
// loopback TCP port (Modbus TCP), for trying the program without hardware.
//
//   devsim [--settings FILE --com N] [--device ADDR[:CODE[:FIRMWARE[:BAUD]]]]...
//          [--register ADDR=VALUE]... [--tcp HOST:PORT] [--pace]
//          [--iec ADDR[:CODE[:BAUD]]]... [--log]
//
// A port registered with --settings/--com is taken back when it ends on
// SIGINT, SIGTERM or SIGHUP (what the key held before is put back).

#include "devsim/com_registration.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "devsim/personalities.h"
#include "devsim/serial_line.h"
#include "devsim/tcp_server.h"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int)
{
    stopRequested = 1;
}

// The stop signals set the flag from the first moment, so that no signal
// ends the program between registering the port and taking it back.
void InstallSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // Output to a reader that went away must not end the program unheard.
    std::signal(SIGPIPE, SIG_IGN);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: devsim [--settings FILE --com N] [--device ADDR[:CODE[:FIRMWARE[:BAUD]]]]...\n"
                 "              [--register ADDR=VALUE]... [--tcp HOST:PORT] [--pace]\n"
                 "              [--iec ADDR[:CODE[:BAUD]]]...  (IEC 60870-5-101 devices) [--log]\n"
                 "Serves the devices on a new pseudo-terminal (printed) and, with --tcp, one\n"
                 "device on a loopback address. --settings/--com register the terminal as COM N.\n"
                 "A device code of a known model gives the device that model's data blocks.\n"
                 "--log prints every frame received (<-) and sent (->) with its UTC time.\n");
    return 2;
}

// Whole number from text in any base strtoul accepts; false for anything else.
bool ParseNumber(const std::string &text, unsigned long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return *end == '\0';
}

// Colon-separated whole numbers into parts, in order; the fields left out
// keep what parts held. False when a field given is not a number.
template <std::size_t N>
bool ParseFields(const std::string &text, unsigned long (&parts)[N])
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < N && from <= text.size(); ++i) {
        const std::size_t colon = text.find(':', from);
        const std::string part = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (!ParseNumber(part, parts[i]))
            return false;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    return true;
}

bool ParseDevice(const std::string &text, devsim::DeviceConfig &config)
{
    unsigned long parts[4] = {1, 0, 0, 9600};
    if (!ParseFields(text, parts))
        return false;
    if (parts[0] < 1 || parts[0] > 247 || !devsim::BaudCodeOf(static_cast<std::uint32_t>(parts[3])))
        return false;
    config.Address = static_cast<std::uint8_t>(parts[0]);
    config.DeviceCode = static_cast<std::uint16_t>(parts[1]);
    config.Firmware = static_cast<std::uint16_t>(parts[2]);
    config.Baud = static_cast<std::uint32_t>(parts[3]);
    return true;
}

// ADDR[:CODE[:BAUD]] of an IEC 60870-5-101 device; link addresses 1 to 254.
bool ParseIecDevice(const std::string &text, devsim::Iec101Config &config, std::uint8_t &code)
{
    unsigned long parts[3] = {1, 0, 9600};
    if (!ParseFields(text, parts))
        return false;
    if (parts[0] < 1 || parts[0] > 254 || parts[1] > 255 || !devsim::BaudCodeOf(static_cast<std::uint32_t>(parts[2])))
        return false;
    config.Address = static_cast<std::uint8_t>(parts[0]);
    code = static_cast<std::uint8_t>(parts[1]);
    config.Baud = static_cast<std::uint32_t>(parts[2]);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    InstallSignalHandlers();
    std::string settings;
    long com = 0;
    std::string tcp;
    bool pace = false;
    bool log = false;
    std::vector<devsim::DeviceConfig> devices;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> registers;
    std::vector<std::pair<devsim::Iec101Config, std::uint8_t>> iecDevices;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--settings" && hasValue) {
            settings = argv[++i];
        } else if (arg == "--com" && hasValue) {
            com = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--device" && hasValue) {
            devsim::DeviceConfig config;
            if (!ParseDevice(argv[++i], config))
                return Usage();
            devices.push_back(config);
        } else if (arg == "--register" && hasValue) {
            const std::string value = argv[++i];
            const std::size_t eq = value.find('=');
            unsigned long address = 0, number = 0;
            if (eq == std::string::npos || !ParseNumber(value.substr(0, eq), address) ||
                !ParseNumber(value.substr(eq + 1), number) || address > 0xFFFF || number > 0xFFFF)
                return Usage();
            registers.emplace_back(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(number));
        } else if (arg == "--tcp" && hasValue) {
            tcp = argv[++i];
        } else if (arg == "--iec" && hasValue) {
            devsim::Iec101Config config;
            std::uint8_t code = 0;
            if (!ParseIecDevice(argv[++i], config, code))
                return Usage();
            iecDevices.emplace_back(config, code);
        } else if (arg == "--pace") {
            pace = true;
        } else if (arg == "--log") {
            log = true;
        } else {
            return Usage();
        }
    }
    // The TCP port serves the first Modbus device, so it needs one.
    if (devices.empty() && (iecDevices.empty() || !tcp.empty()))
        devices.push_back({});
    if (!settings.empty() != (com > 0))
        return Usage();
    std::string tcpHost;
    unsigned long tcpPort = 0;
    if (!tcp.empty()) {
        const std::size_t colon = tcp.rfind(':');
        if (colon == std::string::npos || !ParseNumber(tcp.substr(colon + 1), tcpPort) || tcpPort > 65535)
            return Usage();
        tcpHost = tcp.substr(0, colon);
    }

    // Lines of the log come from the line's and the server's threads.
    std::mutex logMutex;
    devsim::FrameLogger logger;
    if (log)
        logger = [&logMutex](const devsim::LoggedFrame &frame) {
            const std::string text = devsim::FormatLoggedFrame(frame);
            std::lock_guard lock(logMutex);
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
        };
    devsim::SimulatedLine line;
    line.SetPacing(pace);
    line.SetFrameLogger(logger);
    for (const auto &config : devices) {
        auto &device = line.AddDevice(config);
        devsim::ApplyPersonality(device);
        for (const auto &[address, value] : registers)
            device.SetRegister(address, value);
    }
    for (const auto &[config, code] : iecDevices) {
        devsim::Iec101Secondary &secondary = line.AddIec101Device(config);
        devsim::ApplyIec101Personality(secondary, {.Code = code});
        devsim::InstallIec101Services(secondary, code);
        devsim::QueueIec101SpontaneousData(secondary);
    }
    if (!line.Start()) {
        std::perror("devsim: pseudo-terminal");
        return 1;
    }
    std::printf("line: %s\n", line.Path().c_str());
    for (const auto &config : devices) {
        const auto model = devsim::FindPersonality(config.DeviceCode, config.Firmware);
        std::printf("  device %u, code %u, firmware %u, %u bit/s%s%s\n", config.Address, config.DeviceCode,
                    config.Firmware, config.Baud, model ? ", " : "", model ? model->Name : "");
    }
    for (const auto &[config, code] : iecDevices)
        std::printf("  IEC 60870-5-101 device %u, code %u, %u bit/s\n", config.Address, code, config.Baud);
    std::unique_ptr<devsim::SimulatedTcpServer> server;
    if (!tcp.empty()) {
        server = std::make_unique<devsim::SimulatedTcpServer>(devices.front(), tcpHost,
                                                              static_cast<std::uint16_t>(tcpPort));
        devsim::ApplyPersonality(server->Device());
        server->SetFrameLogger(logger);
        for (const auto &[address, value] : registers)
            server->Device().SetRegister(address, value);
        if (!server->Start()) {
            std::fprintf(stderr, "devsim: cannot listen on %s (only 127.x.y.z addresses)\n", tcp.c_str());
            return 1;
        }
        std::printf("tcp: %s:%u\n", server->Address().c_str(), server->Port());
    }

    // Registered last, once nothing can fail any more, and withdrawn on the
    // way out.
    std::unique_ptr<devsim::ComRegistration> registration;
    if (!settings.empty() && !stopRequested) {
        registration = std::make_unique<devsim::ComRegistration>(settings, static_cast<int>(com), line.Path());
        std::printf("registered as COM%ld in %s", com, settings.c_str());
        if (registration->Previous())
            std::printf(" (it was %s; put back at exit)", registration->Previous()->c_str());
        std::printf("\n");
    }
    std::fflush(stdout);

    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (registration) {
        registration->Withdraw();
        std::printf("COM%ld taken back from %s\n", com, settings.c_str());
        std::fflush(stdout);
    }
    return 0;
}
