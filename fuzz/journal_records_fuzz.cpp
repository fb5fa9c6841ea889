// Random journal headers and record reads against the header parser, the
// 240-byte splitter and the record checksum check. Besides memory and
// undefined-behaviour faults it checks what the readers rely on: a header
// is taken only with its checksum and then gives consistent numbers; the
// splitter ends, never cuts a record, never carries more than 240 bytes in
// one read and covers exactly the records asked for; the checksum check
// never reads past the data.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devices/journals/file_request.h"

namespace
{

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

void CheckHeader(FuzzedDataProvider &input)
{
    JournalHeaderBytes header{};
    for (std::uint8_t &byte : header)
        byte = input.ConsumeIntegral<std::uint8_t>();
    if (input.ConsumeBool())
        header = MakeJournalHeader(header[0] | header[1] << 8, header[2] & 1, header[3] | header[4] << 8,
                                   header[5] | header[6] << 8, header[7]);
    zvkTFileRequest request;
    const bool taken = ParseJournalHeader(header, request);
    Check(taken == JournalHeaderChecksumOk(header), "a header is taken exactly when its checksum holds");
    if (!taken) {
        Check(request.Capacity == 0 && request.RecordSize == 0, "a refused header leaves the request");
        return;
    }
    Check(request.Capacity <= 0x7FFF, "capacity without the wrap bit");
    Check(request.RecordsAvailable == (request.Wrapped ? request.Capacity : request.RecordsWritten),
          "records available follow the wrap bit");
}

void CheckSplit(FuzzedDataProvider &input)
{
    const TModbusFileFlowRequest read{4, input.ConsumeIntegral<std::uint32_t>(),
                                      input.ConsumeIntegralInRange<std::uint32_t>(0, 0xFFFF),
                                      input.ConsumeIntegralInRange<std::uint32_t>(0, 300), 0};
    std::vector<TModbusFileFlowRequest> reads;
    const bool ok = AddFileFlowRequest(reads, read);
    if (!ok) {
        Check(reads.empty(), "a refused read adds nothing");
        Check(!IsReadableRecordSize(read.RecordSize), "only unreadable sizes are refused");
        return;
    }
    std::uint64_t covered = 0;
    std::uint32_t next = read.FirstRecord;
    for (const TModbusFileFlowRequest &piece : reads) {
        Check(piece.RecordCount > 0, "no empty piece");
        Check(std::uint64_t{piece.RecordCount} * piece.RecordSize <= kMaxFileReadBytes, "at most 240 bytes");
        Check(piece.RecordSize == read.RecordSize, "records are never cut");
        Check(piece.FirstRecord == next, "pieces follow each other");
        next += piece.RecordCount;
        covered += piece.RecordCount;
    }
    Check(covered == read.RecordCount, "the pieces cover the records asked for");
}

void CheckRecords(FuzzedDataProvider &input)
{
    const std::uint32_t recordSize = input.ConsumeIntegralInRange<std::uint32_t>(0, 300);
    const std::uint64_t offset = input.ConsumeIntegralInRange<std::uint64_t>(0, 400);
    const std::vector<std::uint8_t> data = input.ConsumeRemainingBytes<std::uint8_t>();
    const bool ok = CheckRecordChecksums(data, recordSize, offset);
    if (recordSize != 0 && offset >= recordSize)
        Check(!ok, "a checksum past the record fails");
    zvkTFileRequest request;
    request.RecordSize = recordSize;
    request.Data = data;
    const std::size_t count = request.RecordCount();
    Check(count * recordSize <= data.size(), "whole records only");
    Check(request.Record(count).empty(), "no record past the data");
    if (count > 0)
        Check(request.Record(count - 1).size() == recordSize, "the last record is whole");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    CheckHeader(input);
    CheckSplit(input);
    CheckRecords(input);
    return 0;
}
