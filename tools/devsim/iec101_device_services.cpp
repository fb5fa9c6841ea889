#include "devsim/iec101_device_services.h"

namespace devsim {

bool Iec101DeviceServices::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    return Files.Handle(asdu, secondary) || Commands.Handle(asdu, secondary);
}

std::vector<Iec101JournalFile> Iec101ModelJournalFiles(std::uint8_t code)
{
    // The meters keep events, power and profile journals; the TP90 keeps none.
    switch (code) {
    case 5:
    case 18: return {{4, 24, 50}, {14, 16, 40}, {16, 32, 12}};
    default: return {};
    }
}

Iec101SimFile MakeIec101JournalFile(const Iec101JournalFile &journal)
{
    Iec101SimFile file;
    file.Name = journal.Kind;
    file.SegmentLength = journal.RecordSize;
    for (std::uint16_t record = 0; record < journal.Records; ++record)
        for (std::uint8_t i = 0; i < journal.RecordSize; ++i)
            file.Data.push_back(static_cast<std::uint8_t>(record * 7 + i + journal.Kind));
    // 12 December 2026, 10:00:00.000, Saturday.
    file.Time = {0, 0, 0, 10, static_cast<std::uint8_t>((6 << 5) | 12), 12, 26};
    return file;
}

std::shared_ptr<Iec101DeviceServices> InstallIec101Services(Iec101Secondary &secondary, std::uint8_t code)
{
    auto services = std::make_shared<Iec101DeviceServices>(Iec101ModelCommandPoints(code, secondary.Address()));
    for (const Iec101JournalFile &journal : Iec101ModelJournalFiles(code))
        services->Files.AddFile(MakeIec101JournalFile(journal));
    services->Commands.PublishReadAnswers(secondary);
    secondary.SetAsduHandler(
        [services](const Bytes &asdu, Iec101Secondary &target) { services->Handle(asdu, target); });
    return services;
}

} // namespace devsim
