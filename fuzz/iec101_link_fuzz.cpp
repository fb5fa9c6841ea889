// Random line input against the FT1.2 receive state machine of the IEC
// 60870-5-101 link. Besides memory and undefined-behaviour faults it checks
// what the link relies on: a frame is accepted only when it is whole, its
// checksum, end byte and link address hold; the machine asks for a bounded
// number of reads; every result is one of the link results; and the copy
// of the request just sent, which an echoing line hands back, is never the
// result, nor alone an answer of the station. The ASDU of an accepted frame
// goes on to the separation of a group interrogation.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "iec101_group_separation.h"
#include "transport/iec101_frame.h"

namespace
{

using iec101::Bytes;

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// Bytes as the line gives them: each read gets what the input chooses, up to
// the count asked for, and a read may time out.
class FuzzedSource : public iec101::Ft12ByteSource
{
public:
    explicit FuzzedSource(FuzzedDataProvider &input) : input_(input) {}

    std::size_t Read(std::uint8_t *buffer, std::size_t count, iec101::Ft12Wait) override
    {
        ++Reads;
        const std::size_t n = input_.ConsumeIntegralInRange<std::size_t>(0, count);
        for (std::size_t i = 0; i < n; ++i) {
            if (input_.remaining_bytes() == 0)
                return i;
            buffer[i] = input_.ConsumeIntegral<std::uint8_t>();
            Received.push_back(buffer[i]);
            ++BytesRead;
        }
        return n;
    }

    bool StopPending() override
    {
        return input_.remaining_bytes() > 0 && input_.ConsumeIntegral<std::uint8_t>() == 0x5A;
    }

    std::size_t Reads = 0;
    std::size_t BytesRead = 0;
    Bytes Received;

private:
    FuzzedDataProvider &input_;
};

bool IsLinkResult(std::int32_t r)
{
    switch (r) {
    case iec101::LinkAccepted:
    case iec101::LinkNoFrame:
    case iec101::LinkPrmOrFunction:
    case iec101::LinkWrongFrame:
    case iec101::LinkRefused:
    case iec101::LinkFixedNack:
    case iec101::LinkFixedNoData:
    case iec101::LinkChecksum: return true;
    default: return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::uint64_t address = input.ConsumeBool() ? input.ConsumeIntegral<std::uint8_t>()
                                                      : input.ConsumeIntegral<std::uint64_t>();
    const std::int32_t expected = input.ConsumeIntegralInRange<std::int32_t>(-1, 300);
    const bool dataExpected = input.ConsumeBool();
    // The request just sent, whose copy the line may hand back ahead of the
    // reply: none, a fixed or a variable frame with PRM set.
    Bytes request;
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 1:
        request = iec101::BuildFixedFrame(input.ConsumeIntegral<std::uint8_t>() | iec101::kControlPrm,
                                          input.ConsumeIntegral<std::uint8_t>());
        break;
    case 2: {
        const auto control = static_cast<std::uint8_t>(input.ConsumeIntegral<std::uint8_t>() | iec101::kControlPrm);
        const auto to = input.ConsumeIntegral<std::uint8_t>();
        const Bytes asdu = input.ConsumeBytes<std::uint8_t>(
            input.ConsumeIntegralInRange<std::size_t>(0, iec101::kMaxAsduLength));
        Check(iec101::BuildVariableFrame(control, to, asdu, request), "a request of up to 253 bytes is built");
        break;
    }
    default: break;
    }
    const bool lineEchoes = input.ConsumeBool();

    FuzzedSource source(input);
    iec101::Ft12Reception r = iec101::ReceiveFt12Frame(source, address, expected, request, lineEchoes);

    Check(IsLinkResult(r.Result), "result is a link result");
    // A read brings bytes or ends a wait: six waits for a start byte and
    // one per start byte that took no shape (each of them passed over). The
    // bytes: those passed over, those put back to be read again when the
    // hunt ends (one frame's), and the frame's own.
    // The request's first intact echo starts the hunt afresh, once. Where
    // the line is known to echo, a damaged echo starts the waits afresh,
    // once, and a frame held ahead of the echo has one wait behind it read
    // at the bound. Every byte counts against the bound, whatever comes
    // ahead of the echo (whole frames of another station, say) and the
    // frames held there.
    constexpr std::size_t kMostFrame = 6 + 255 + 2;
    constexpr std::size_t kMostReadsOfAHunt = 6 + 2 * iec101::kMostBytesPassedOver + 1 + 2 * kMostFrame;
    constexpr std::size_t kMostReadsAheadOfTheEcho =
        static_cast<std::size_t>(iec101::kStartByteAttempts) + 1 + kMostFrame;
    Check(source.Reads <= (request.empty() ? kMostReadsOfAHunt
                                           : 2 * kMostReadsOfAHunt + kMostFrame +
                                                 (lineEchoes ? kMostReadsAheadOfTheEcho : 0)),
          "reads are bounded");
    // The bytes: the bound, and the rest of a longest frame (4 + 255 + 2)
    // begun at its last byte; as much again behind the request's first
    // intact echo, and on a line known to echo one byte behind a frame held
    // at the bound.
    constexpr std::size_t kMostBytesOfAHunt = iec101::kMostBytesPassedOver + (4 + 255 + 2) - 1;
    Check(source.BytesRead <= (r.EchoPassed ? 2 * kMostBytesOfAHunt : kMostBytesOfAHunt + (lineEchoes ? 1 : 0)),
          "bytes read are bounded");
    // A request carries PRM, which no reply does: its copy is never the reply.
    Check(request.empty() || r.Frame != request, "the request's copy is never the result");
    Check(!r.EchoPassed || !request.empty(), "an echo passes only behind a request");
    Check(r.Frame.size() <= 6 + 255 + 2, "a frame holds at most 263 bytes");
    if (r.Result == iec101::LinkAccepted) {
        const Bytes &f = r.Frame;
        Check(f.back() == iec101::kFrameEnd, "an accepted frame ends with 16");
        Check(address == r.Address(), "an accepted frame carries the link address");
        if (r.IsFixed()) {
            Check(f.size() == 5, "a fixed frame has five bytes");
            Check(iec101::Ft12Checksum(&f[1], 2) == f[3], "a fixed frame's checksum holds");
        } else {
            Check(f[0] == iec101::kVariableStart && f[3] == iec101::kVariableStart, "both start bytes");
            Check(f[1] == f[2] && f.size() == std::size_t{f[1]} + 6u, "L gives the length");
            Check(iec101::Ft12Checksum(&f[4], f[1]) == f[f.size() - 2], "a variable frame's checksum holds");
            const Bytes asdu = r.Asdu();
            Check(asdu.size() == std::size_t{f[1]} - 2u, "the ASDU is L - 2 bytes");
            // What was received is what the builder makes of its parts.
            Bytes rebuilt;
            Check(iec101::BuildVariableFrame(r.Control(), r.Address(), asdu, rebuilt) && rebuilt == f,
                  "the frame rebuilds byte for byte");
            // An accepted frame's ASDU goes on to the separation of a group.
            iec101_fuzz::SeparateGroupReplies({asdu}, r.Control());
        }
    } else {
        Check(r.Asdu().empty(), "a refused frame has no ASDU");
    }
    // Whether the bytes answered the request, frame or not: the request's
    // own copy never does, and what came is judged whole and bounded.
    (void)iec101::HoldsStationAnswer(source.Received, request, address);
    Check(!iec101::HoldsStationAnswer(request, request, address), "the request's copy alone answers nothing");
    const std::int32_t checked = dataExpected ? iec101::CheckDataReply(r) : iec101::CheckConfirmReply(r);
    Check(IsLinkResult(checked), "a reply check gives a link result");
    Check(r.Result != iec101::LinkAccepted || checked != iec101::LinkNoFrame, "an accepted frame is not lost");
    return 0;
}
