// The device's journal operations: each goes to the application layer,
// the journal kind widened to the layer's 64 bits.

#include "devices/core/device.h"

#include "devices/core/application_layer.h"

// Forwards each journal query and request of the device to its application layer with its
// arguments unchanged. A device with no layer gives the same answer to every call: false for the
// reads and requests, zero for a record size or count. A caller therefore cannot tell a missing
// layer from a layer that refused or holds nothing.
bool zvkTDevice::GetJournalRecord(std::uint32_t kind, std::uint32_t record, std::vector<std::uint8_t> &out) const
{
    // The && short-circuits, so the layer is called only when one is attached; otherwise out is
    // left as the caller passed it.
    return applicationLayer_ && applicationLayer_->GetJournalRecord(kind, record, out);
}

bool zvkTDevice::GetJournalFieldAsBinary(std::uint32_t kind, std::int32_t field, std::uint32_t record,
                                         std::vector<std::uint8_t> &out)
{
    return applicationLayer_ && applicationLayer_->GetJournalFieldAsBinary(kind, field, record, out);
}

bool zvkTDevice::GetJournalFieldAsString(std::uint32_t kind, std::int32_t field, std::uint32_t record,
                                         std::string &out)
{
    return applicationLayer_ && applicationLayer_->GetJournalFieldAsString(kind, field, record, out);
}

bool zvkTDevice::GetJournalFieldAsLong64(std::uint32_t kind, std::int32_t field, std::uint32_t record,
                                         std::uint64_t &out)
{
    return applicationLayer_ && applicationLayer_->GetJournalFieldAsLong64(kind, field, record, out);
}

bool zvkTDevice::GetJournalFieldAsDouble(std::uint32_t kind, std::int32_t field, std::uint32_t record, double &out)
{
    return applicationLayer_ && applicationLayer_->GetJournalFieldAsDouble(kind, field, record, out);
}

std::uint32_t zvkTDevice::GetJournalRecordSize(std::uint32_t kind) const
{
    // Zero is also the answer without a layer, so a caller that sizes a buffer from it reads
    // nothing before a layer exists.
    return applicationLayer_ ? applicationLayer_->GetJournalRecordSize(kind) : 0;
}

std::uint32_t zvkTDevice::GetJournalRecordCount(std::uint32_t kind) const
{
    return applicationLayer_ ? applicationLayer_->GetJournalRecordCount(kind) : 0;
}

bool zvkTDevice::AddJournalRequest(std::uint32_t kind, std::int32_t occurrence)
{
    return applicationLayer_ && applicationLayer_->AddJournalRequest(kind, occurrence);
}

bool zvkTDevice::AddJournalRecordsRequest(std::uint32_t kind, std::uint32_t first, std::uint32_t count,
                                          std::int32_t occurrence)
{
    return applicationLayer_ && applicationLayer_->AddJournalRecordsRequest(kind, first, count, occurrence);
}
