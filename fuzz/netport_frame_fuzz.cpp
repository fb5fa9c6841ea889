// Feeds arbitrary bytes to the checks of the port-sharing link: the frame,
// the announce, the request parser and the reply parsers. Whatever passes
// must describe exactly the bytes it came from.

#include "transport/netport_frame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace netport;
    const Bytes bytes(data, data + size);

    if (CheckFrame(data, size)) {
        const Bytes payload = FramePayload(bytes);
        if (payload.size() + kFrameOverhead != size || BuildFrame(payload) != bytes)
            std::abort();
    }
    if (const auto length = ParseAnnounce(data, size)) {
        if (*length > kMaxPayload)
            std::abort();
    }

    Request request;
    if (ParseRequest(bytes, request) == ParseResult::Ok) {
        if (request.Cmd == Command::Read && request.Count > kMaxReadCount)
            std::abort();
        if (request.Cmd == Command::Write &&
            (request.Data.size() != request.Count || request.Count + 14 != size))
            std::abort();
    }

    const std::uint32_t asked = size > 0 ? data[0] : 0;
    if (const auto read = ParseReadReply(bytes, asked)) {
        if (read->size() > asked || read->size() + 5 != size)
            std::abort();
    }
    ParseOpenReply(bytes);
    ParseOkReply(bytes);
    ParseWriteReply(bytes);
    ParseGetBaudReply(bytes);
    platform::CommTimeouts timeouts;
    ParseGetTimeoutsReply(bytes, timeouts);
    platform::Dcb dcb;
    ParseGetDcbReply(bytes, dcb);
    return 0;
}
