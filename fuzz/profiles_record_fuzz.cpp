// Random profile configurations against records of random length. Besides
// memory and undefined-behaviour faults it checks what the journal grid
// relies on: the walk ends after at most the time field, 21 channels and the
// incompleteness byte; every field lies inside the size the configuration
// gives a record; a record of that size has every field readable; and no
// field is read past the end of a shorter one.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/journals/profiles_config.h"

namespace
{

void Fail(const char *what)
{
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    TProfilesConfig config;
    config.TypeMask = input.ConsumeIntegral<uint32_t>();
    config.IntervalType = input.ConsumeIntegralInRange<uint32_t>(0, 2);
    const int32_t deviceCode = input.ConsumeBool() ? 5 : 24;
    const std::vector<uint8_t> record = input.ConsumeRemainingBytes<uint8_t>();
    const size_t recordSize = config.RecordSize();

    config.FirstField(record);
    int fields = 0;
    do {
        if (++fields > 23)
            Fail("more fields than a record can have");
        if (config.FieldOffset < 0 || config.FieldSize <= 0 ||
            static_cast<size_t>(config.FieldOffset + config.FieldSize) > recordSize)
            Fail("a field outside the configured record size");
        std::vector<uint8_t> bytes;
        std::string text;
        double value = 0;
        const bool readable = config.FieldBytes(bytes);
        if (readable != (static_cast<size_t>(config.FieldOffset + config.FieldSize) <= record.size()))
            Fail("a field read past the record, or refused inside it");
        if (readable && bytes.size() != static_cast<size_t>(config.FieldSize))
            Fail("field bytes of the wrong size");
        if (config.FieldText(text, deviceCode) != readable)
            Fail("a text where the bytes are refused, or none where they are given");
        config.FieldValue(value, deviceCode);
    } while (config.NextField() != kProfilePastEnd);
    if (fields != config.ColumnCount())
        Fail("fields and columns differ");
    if (config.SeekField(fields, record) != kProfilePastEnd || config.SeekField(fields - 1, record) != 0)
        Fail("seek disagrees with the walk");
    return 0;
}
