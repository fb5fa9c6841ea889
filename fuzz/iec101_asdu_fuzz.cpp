// Reply bytes as a device might send them, fed to the ASDU container; every
// ASDU it counts is selected and every getter called over every object.
// Besides memory and undefined-behaviour faults it checks what the readers
// promise: nothing read comes from outside the buffer, a failing reader
// appends nothing, and a setter never changes the buffer's size. The bytes
// then go to the separation of a group interrogation's replies.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devices/iec101/asdu.h"
#include "iec101_group_separation.h"

namespace
{

void FailAt(int line)
{
    std::fprintf(stderr, "invariant broken at line %d\n", line);
    std::abort();
}

// True when out is the n bytes of the buffer from start on.
bool FromBuffer(const std::vector<uint8_t> &buffer, std::size_t start, const std::vector<uint8_t> &out)
{
    return start <= buffer.size() && out.size() <= buffer.size() - start &&
           std::equal(out.begin(), out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
}

void ReadObjects(TASDU &asdu)
{
    const std::vector<uint8_t> &buffer = asdu.Bytes();
    const int offset = asdu.GetCursor();
    const int length = asdu.GetASDULength(offset);
    const bool complete = asdu.IsCompleteAt(offset);
    if (complete && (length < kAsduHeaderSize || static_cast<std::size_t>(offset + length) > buffer.size()))
        FailAt(__LINE__);
    asdu.GetTypeId();
    asdu.GetSQ();
    asdu.GetCOT();
    asdu.GetValueSize();
    asdu.GetObjectValueSize();
    TASDUObjectDescriptor descriptor;
    descriptor.GetValueSize(asdu);
    descriptor.GetTimeSize(asdu);
    descriptor.GetQualifierSize(asdu);
    descriptor.GetReservedSize(asdu);
    descriptor.GetObjectSize(asdu);

    const int count = asdu.GetObjectCount();
    for (int i = -1; i <= count + 1; ++i)
    {
        std::vector<uint8_t> bytes;
        const bool gotBytes = asdu.GetObjectBytes(i, bytes);
        if (!gotBytes && !bytes.empty())
            FailAt(__LINE__);
        // An object's bytes are the buffer's own, from its place on: object i
        // of SQ = 0, or the whole block of an SQ = 1 ASDU.
        const std::size_t stride = asdu.GetSQ() == 1 ? 0 : static_cast<std::size_t>(asdu.GetObjectSizeAt(offset));
        if (gotBytes && !FromBuffer(buffer, offset + kAsduHeaderSize + i * stride, bytes))
            FailAt(__LINE__);
        std::vector<uint8_t> value;
        if (!asdu.GetObjectValue(i, value) && !value.empty())
            FailAt(__LINE__);
        std::vector<uint8_t> time;
        const bool gotTime = asdu.GetObjectTime(i, time);
        if (!gotTime && !time.empty())
            FailAt(__LINE__);
        if (gotTime && time.size() != 3 && time.size() != 7)
            FailAt(__LINE__);
        std::array<uint8_t, 3> time3{};
        std::array<uint8_t, 7> time7{};
        asdu.GetObjectTime3(i, time3);
        asdu.GetObjectTime7(i, time7);
        asdu.GetObjectIOA(i);
        asdu.GetElementIOA(i);
    }

    std::vector<uint8_t> values{0xA5};
    if (!asdu.GetAllValues(values) && values.size() != 1)
        FailAt(__LINE__);
    if (values.size() > 1 && !complete)
        FailAt(__LINE__); // values of a truncated ASDU
}

void WriteObjects(TASDU &asdu, const std::vector<uint8_t> &pattern)
{
    const std::size_t size = asdu.Bytes().size();
    const int count = asdu.GetObjectCount();
    for (int i = -1; i <= count + 1; ++i)
    {
        asdu.SetIOA(i, 0xBEEF);
        asdu.SetObjectQualifier(i, 0x5A);
        for (std::size_t n = 0; n <= pattern.size(); ++n)
            asdu.SetObjectValue(i, std::span<const uint8_t>(pattern.data(), n));
    }
    asdu.SetObjectCount(asdu.GetObjectCount() >= 0 ? static_cast<uint8_t>(asdu.GetObjectCount()) : 0);
    asdu.SetCOT(3);
    asdu.SetCommonAddress(1);
    if (asdu.Bytes().size() != size)
        FailAt(__LINE__);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TASDU asdu;
    asdu.Assign(std::span<const uint8_t>(data, size));
    if (asdu.GetCount() != asdu.CountASDUs())
        FailAt(__LINE__);
    if ((size == 0) != (asdu.GetCount() == 0))
        FailAt(__LINE__);

    for (int n = 0; n <= asdu.GetCount(); ++n)
    {
        const bool selected = asdu.SelectASDU(n);
        if (selected != (n < asdu.GetCount()))
            FailAt(__LINE__);
        if (selected)
            ReadObjects(asdu);
    }

    std::vector<uint8_t> values{0xA5};
    const bool collected = asdu.CollectAllValues(values);
    if (!collected && values.size() != 1)
        FailAt(__LINE__);
    asdu.SelectASDU(0);
    std::vector<TSporadicTimeChunk> times;
    asdu.GetSporadicTimes(times);
    std::vector<TSporadicModbusTimeChunk> longTimes;
    asdu.GetSporadicModbusTimes(longTimes);

    // Setters on every ASDU, then a request built from the input's head.
    const std::vector<uint8_t> pattern(data, data + (size < 16 ? size : 16));
    for (int n = 0; n < asdu.GetCount(); ++n)
        if (asdu.SelectASDU(n))
            WriteObjects(asdu, pattern);
    if (size > 0)
    {
        TASDU request;
        if (!request.InitASDU(data[0], size > 1 && (data[1] & 0x80) != 0) || !request.IsCompleteAt(0))
            FailAt(__LINE__);
        WriteObjects(request, pattern);
        ReadObjects(request);
    }

    // The same bytes as the replies of a group interrogation, cut where the
    // input's first byte says.
    if (size > 1)
    {
        const std::size_t cut = 1 + data[1] % (size - 1);
        const std::vector<uint8_t> first(data + 1, data + cut);
        const std::vector<uint8_t> second(data + cut, data + size);
        iec101_fuzz::SeparateGroupReplies({first, second}, data[0]);
    }
    return 0;
}
