// Reading values over IEC 60870-5-101: a read on request interrogates each
// group whose data were queued; a polled read takes what the device offers
// in class 1 or class 2 and maps every object through the data map. The
// values land in the description table the same way as Modbus replies, laid
// over byte ranges of the structs.

#include "devices/iec101/iec101_application_layer.h"

#include "common/error_ids.h"
#include "common/scope_guards.h"
#include "common/time_routines.h"
#include "description/description_table.h"
#include "description/device_type_core.h"
#include "transport/iec101_protocol.h"

#include <chrono>
#include <span>
#include <thread>

namespace {

constexpr std::int32_t kFirstFillerType = 3000;
constexpr std::int32_t kLastFillerType = 3009;
// The device time that a clock synchronisation ASDU delivers.
constexpr std::int32_t kTypeDeviceTime = 126;
// Group 17 freezes with 0x41 and reads with 0x01, group 18 with 0x42 and 0x02.
constexpr std::int32_t kFirstCounterGroup = 17;
constexpr std::uint8_t kCounterFreeze = 0x40;
constexpr auto kPollPause = std::chrono::milliseconds(5);
// The text of a value that the last read did not deliver.
constexpr const char *kNotReadText = "N/A";

// The address and value bytes of object j (element j with SQ = 1) of the
// current ASDU; false when the ASDU does not hold them.
bool ObjectOf(const TASDU &asdus, int j, int &address, std::vector<std::uint8_t> &value)
{
    value.clear();
    if (asdus.GetSQ() != 1) {
        address = asdus.GetObjectIOA(j);
        return address >= 0 && asdus.GetObjectValue(j, value);
    }
    const int first = asdus.GetObjectIOA(0);
    const auto size = static_cast<std::size_t>(asdus.GetValueSize());
    std::vector<std::uint8_t> all;
    if (first < 0 || j < 0 || !asdus.GetObjectValue(0, all) || all.size() < (static_cast<std::size_t>(j) + 1) * size)
        return false;
    address = first + j;
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j) * size);
    value.assign(from, from + static_cast<std::ptrdiff_t>(size));
    return true;
}

// The data record holds what the reads delivered so far; a read lays its
// objects over it. Only a table without the record (none read yet, or the
// record of another marker) gets a fresh one of zeros.
void SelectDataRecord(zvkTDescriptionTable &table)
{
    const std::int32_t bytes = table.GetMarkerSizeInBytes(STRUCT_MARKER_DATA);
    table.SelectMarker(STRUCT_MARKER_DATA, bytes < 0 || table.GetDataSize() != static_cast<std::size_t>(bytes));
}

// The bytes the data record holds for bytes begin.. of the group's struct,
// bit for bit wherever the struct starts: the objects that a reply does not
// deliver are laid back over the record as they were.
void RecordBytes(const zvkTDescriptionTable &table, std::int32_t group, std::uint64_t begin,
                 std::vector<std::uint8_t> &range)
{
    const std::uint64_t first = table.GetStructBitOffset(group, STRUCT_MARKER_DATA);
    const std::vector<std::uint8_t> &data = table.DataBytes();
    const std::int32_t recordBytes = table.GetMarkerSizeInBytes(STRUCT_MARKER_DATA);
    if (first == kNoStructBitOffset || recordBytes < 0 || data.size() != static_cast<std::size_t>(recordBytes))
        return;
    for (std::size_t i = 0; i < range.size(); ++i)
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint64_t bit = first + (begin + i) * 8 + k;
            if (bit / 8 < data.size() && ((data[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0)
                range[i] = static_cast<std::uint8_t>(range[i] | (1u << k));
        }
}

} // namespace

bool zvkTProtocol101ApplicationLayer::IsSizable(const TASDU &asdus)
{
    TASDUObjectDescriptor sizes;
    return sizes.Lookup(asdus.GetTypeId()) && sizes.ValueSize > 0 && asdus.IsCompleteAt(asdus.GetCursor());
}

std::optional<std::int32_t> zvkTProtocol101ApplicationLayer::GetInterrogationAsduType(std::int32_t group) const
{
    if (group >= 1 && group <= 16)
        return kIec101AsduInterrogation;
    if (group >= 17 && group <= 20)
        return kIec101AsduCounterInterrogation;
    return std::nullopt;
}

// ---- Building ----

bool zvkTProtocol101ApplicationLayer::AddSubRequest(std::int64_t kind, std::size_t &keyIndex)
{
    if (kind != REQUEST_KIND_IEC_OBJECT && kind != REQUEST_KIND_DATA_TYPE)
        return zvkTModbusApplicationLayer::AddSubRequest(kind, keyIndex);
    const std::uint64_t key = keyIndex < requestKeys_.size() ? requestKeys_[keyIndex] : 0;
    ++keyIndex;
    const auto typeId = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
    if (typeId >= kFirstFillerType && typeId <= kLastFillerType)
        return true;
    zvkTDescriptionTable *table = GetDescriptionTable();
    const std::int32_t structNumber = SelectDataStructOfType(table, typeId);
    // A queued data type makes its whole group be read: the interrogation
    // delivers the group anyway.
    if (kind == REQUEST_KIND_DATA_TYPE)
        AppendSubRequest({structNumber, 0, table->GetStructSizeInBits(structNumber, STRUCT_MARKER_DATA, 0)});
    else
        AppendSubRequest(
            {structNumber, table->GetTypeBitOffset(typeId, 0, 0), table->GetTypeSizeInBits(typeId, 0)});
    return true;
}

bool zvkTProtocol101ApplicationLayer::OptimizeSubRequests()
{
    if (subRequests_.empty())
        return false;
    bool merged = true;
    while (merged && subRequests_.size() > 1)
        merged = MergeSubRequestsPass();
    return true;
}

bool zvkTProtocol101ApplicationLayer::MergeSubRequests(TModbusStructFlowRequest &request)
{
    bool mergedAny = false;
    for (std::size_t i = 0; i < subRequests_.size();) {
        const TModbusStructFlowRequest other = subRequests_[i];
        if (other.Function != request.Function) {
            ++i;
            continue;
        }
        AbsorbSubRequest(request, i);
        mergedAny = true;
    }
    return mergedAny;
}

bool zvkTProtocol101ApplicationLayer::BuildRealRequest(const TModbusStructFlowRequest &request,
                                                       TModbusRealRequest &out)
{
    const std::uint64_t start = request.Start / 8 * 8;
    const std::uint64_t length = (request.Start - start + request.Length + 7) / 8 * 8;
    realisedRequests_.push_back({request.Function, start, length});
    out.Function = request.Function;
    out.Start = static_cast<std::uint16_t>(start / 8);
    out.Quantity = static_cast<std::uint16_t>(length / 8);
    return true;
}

// ---- Interrogation ----

namespace {

// A device may end the freeze with a termination of its own, which would
// otherwise be taken for the answer to the read that follows. A device that
// sends none answers "no data" at once.
void DrainFreezeTermination(zvkTProtocol101 &link)
{
    for (int poll = 0; poll < 2; ++poll) {
        if (!link.RunRequestClass2Data())
            return;
        std::vector<std::uint8_t> reply;
        link.GetReplyData(reply);
        if (reply.size() > iec101::kAsduCauseOffset && reply[iec101::kAsduTypeOffset] == kIec101AsduCounterInterrogation &&
            reply[iec101::kAsduCauseOffset] == iec101::kCauseActivationTermination)
            return;
    }
}

// An object of a group's struct: its type and its bytes in the struct, at
// the first place of the type (the one read by type).
struct GroupObject
{
    std::int32_t TypeId = -1;
    std::uint64_t First = 0;
    std::uint64_t Bytes = 0;
};

// The objects of the group, fillers aside, with bytes among bytes
// begin..begin + count of its struct.
std::vector<GroupObject> GroupObjectsIn(zvkTDescriptionTable &table, std::int32_t group, std::uint64_t begin,
                                        std::uint64_t count)
{
    std::vector<GroupObject> objects;
    if (table.SelectStruct(group, STRUCT_MARKER_DATA, 0)) {
        for (std::int64_t n = 0;; ++n) {
            const std::int32_t type = table.GetTypeIdAt(n);
            if (type == -1)
                break;
            const std::uint64_t offset = table.GetTypeBitOffset(type, 0, 0);
            const std::uint64_t bytes = (table.GetTypeSizeInBits(type, 0) + 7) / 8;
            if ((type >= kFirstFillerType && type <= kLastFillerType) || offset == kNoBitOffset || bytes == 0)
                continue;
            if (offset / 8 + bytes > begin && offset / 8 < begin + count)
                objects.push_back({type, offset / 8, bytes});
        }
    }
    table.ResetToMarker();
    return objects;
}

} // namespace

bool zvkTProtocol101ApplicationLayer::SendSubRequests()
{
    zvkTProtocol101 *link = Link();
    zvkTDescriptionTable *table = GetDescriptionTable();
    replyData_.clear();
    realisedRequests_.clear();
    if (link == nullptr || table == nullptr || subRequests_.empty())
        return false;
    // Each group's byte range and the objects in it. Until the whole read
    // succeeded nothing of it reaches the table, so every object it asked
    // for counts as not read when it fails.
    std::vector<std::vector<GroupObject>> objects;
    std::vector<std::int32_t> asked;
    for (const TModbusStructFlowRequest &request : subRequests_) {
        TModbusRealRequest real;
        BuildRealRequest(request, real);
        objects.push_back(GroupObjectsIn(*table, request.Function, realisedRequests_.back().Start / 8,
                                         realisedRequests_.back().Length / 8));
        for (const GroupObject &object : objects.back())
            asked.push_back(object.TypeId);
    }
    auto fail = [&] {
        realisedRequests_.clear();
        notDelivered_.insert(asked.begin(), asked.end());
        return false;
    };
    std::vector<std::int32_t> missing;
    for (std::size_t r = 0; r < subRequests_.size(); ++r) {
        const std::int32_t group = subRequests_[r].Function;
        const std::optional<std::int32_t> type = GetInterrogationAsduType(group);
        // Struct -256 (device time, two-position objects) has no
        // interrogation: its values come only with polled data.
        if (!type)
            return fail();
        std::uint8_t information = static_cast<std::uint8_t>(20 + group);
        if (*type == kIec101AsduCounterInterrogation) {
            const auto counterGroup = static_cast<std::uint8_t>(group - kFirstCounterGroup + 1);
            const auto freeze = static_cast<std::uint8_t>(counterGroup | kCounterFreeze);
            if (!PrepareObjectRequest(*type, kNoObjectAddress, {freeze}) ||
                !link->ExchangeAsdu(iec101::kCauseActivation, iec101::kCauseActivationConfirm, *type))
                return fail();
            DrainFreezeTermination(*link);
            information = counterGroup;
        }
        if (!PrepareObjectRequest(*type, kNoObjectAddress, {information}) || !link->ActivateAndWaitTermination())
            return fail();
        // The group's struct takes exactly its own bytes, each object at the
        // place of its address: a device may send them in any order and over
        // any number of ASDUs. An object that did not come (left out, or in
        // a frame lost to a damaged checksum) keeps the bytes it had.
        const std::uint64_t begin = realisedRequests_[r].Start / 8;
        const std::uint64_t count = realisedRequests_[r].Length / 8;
        std::vector<std::uint8_t> range(static_cast<std::size_t>(count), 0);
        RecordBytes(*table, group, begin, range);
        std::vector<bool> came(range.size(), false);
        if (!PlaceGroupObjects(link->CollectedAsdus(), group, begin, range, came))
            return fail();
        std::size_t delivered = 0;
        for (const GroupObject &object : objects[r]) {
            bool whole = true;
            for (std::uint64_t b = object.First; b < object.First + object.Bytes; ++b)
                if (b >= begin && b - begin < count && !came[static_cast<std::size_t>(b - begin)])
                    whole = false;
            if (whole)
                ++delivered;
            else
                missing.push_back(object.TypeId);
        }
        if (delivered < objects[r].size())
            link->SetError(ErrorReceivedSizeDiffers, 0);
        // A group without a single object of its own was not read at all.
        if (delivered == 0 && !objects[r].empty())
            return fail();
        replyData_.insert(replyData_.end(), range.begin(), range.end());
    }
    SeparateReplies();
    realisedRequests_.clear();
    for (std::int32_t typeId : asked)
        notDelivered_.erase(typeId);
    notDelivered_.insert(missing.begin(), missing.end());
    return true;
}

bool zvkTProtocol101ApplicationLayer::SeparateReplies()
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    if (table == nullptr || realisedRequests_.empty())
        return true;
    // The groups not read now, and the objects of this one that did not
    // come, keep what earlier reads gave them.
    SelectDataRecord(*table);
    SeparateRealisedReplies(*table, true);
    return true;
}

bool zvkTProtocol101ApplicationLayer::WasDelivered(std::int32_t typeId, std::int32_t subId) const
{
    // Only the objects of the data map (sub id 0) come in group replies.
    return subId != 0 || !notDelivered_.contains(typeId);
}

bool zvkTProtocol101ApplicationLayer::PlaceGroupObjects(const std::vector<std::vector<std::uint8_t>> &asdus,
                                                        std::int32_t group, std::uint64_t begin,
                                                        std::vector<std::uint8_t> &range, std::vector<bool> &came)
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    auto fail = [this](std::uint32_t id) {
        if (zvkTProtocol *protocol = GetProtocol())
            protocol->SetError(id, 0);
        return false;
    };
    if (table == nullptr)
        return false;
    // A group with types the data map gives no address (the TP90's power
    // sums) can only be taken in the order its objects came.
    bool mapped = true;
    table->SelectStruct(group, STRUCT_MARKER_DATA, 0);
    for (std::int64_t n = 0;; ++n) {
        const std::int32_t type = table->GetTypeIdAt(n);
        if (type == -1)
            break;
        if ((type < kFirstFillerType || type > kLastFillerType) && GetIoaOfType(type, kIec101DataMap) < 0)
            mapped = false;
    }
    table->ResetToMarker();
    std::vector<std::uint8_t> ordered;
    for (const std::vector<std::uint8_t> &bytes : asdus) {
        TASDU asdu;
        asdu.Assign(bytes);
        // An object that cannot be sized is never read as some value.
        if (!asdu.SelectASDU(0) || !IsSizable(asdu))
            return fail(ErrorDataSizeMismatch);
        if (!mapped) {
            if (!asdu.GetAllValues(ordered))
                return fail(ErrorDataSizeMismatch);
            continue;
        }
        std::vector<std::uint8_t> value;
        for (int j = 0; j < asdu.GetObjectCount(); ++j) {
            int address = -1;
            if (!ObjectOf(asdu, j, address, value))
                return fail(ErrorDataSizeMismatch);
            const std::optional<std::int32_t> typeId =
                address <= 0xFFFF ? GetTypeOfDataIoa(static_cast<std::uint16_t>(address)) : std::nullopt;
            std::int32_t entry = -1;
            if (!typeId || table->FindStructOfType(*typeId, 0, STRUCT_MARKER_DATA, entry, 0) != group)
                return fail(ErrorReplyAddress);
            const std::uint64_t offset = table->GetStructTypeBitOffset(group, STRUCT_MARKER_DATA, 0, *typeId, 0, 0);
            if (offset == kNoBitOffset)
                return fail(ErrorReplyAddress);
            const std::uint64_t size = (table->GetTypeSizeInBits(*typeId, 0) + 7) / 8;
            // Objects of the group outside the range asked for are not wanted.
            for (std::uint64_t b = 0; b < size && b < value.size(); ++b) {
                const std::uint64_t at = offset / 8 + b;
                if (at >= begin && at - begin < range.size()) {
                    range[static_cast<std::size_t>(at - begin)] = value[static_cast<std::size_t>(b)];
                    came[static_cast<std::size_t>(at - begin)] = true;
                }
            }
        }
    }
    for (std::uint64_t i = 0; !mapped && i < range.size() && begin + i < ordered.size(); ++i) {
        range[static_cast<std::size_t>(i)] = ordered[static_cast<std::size_t>(begin + i)];
        came[static_cast<std::size_t>(i)] = true;
    }
    return true;
}

// ---- Polled reads ----

bool zvkTProtocol101ApplicationLayer::CollectAsduObjects(TASDU &asdus)
{
    if (asdus.GetCount() == 0)
        return false;
    subRequests_.clear();
    zvkTDescriptionTable *table = GetDescriptionTable();
    const int saved = asdus.GetCursor();
    auto queue = [&](std::int32_t typeId) {
        requestKeys_.push_back(static_cast<std::uint32_t>(typeId));
        std::size_t index = requestKeys_.size() - 1;
        AddSubRequest(REQUEST_KIND_IEC_OBJECT, index);
        if (table)
            table->ResetToMarker();
    };
    for (int n = 0; n < asdus.GetCount(); ++n) {
        if (!asdus.SelectASDU(n)) {
            asdus.SelectASDU(saved);
            RecordProtocolError(ErrorDataSizeMismatch);
            return false;
        }
        const int type = asdus.GetTypeId();
        if (type == kAsduTypeEndOfInitialisation)
            continue;
        if (type == kAsduTypeClockSynchronisation) {
            // A model without a device-time element has nowhere to keep it.
            if (HasDataType(kTypeDeviceTime, 0))
                queue(kTypeDeviceTime);
            continue;
        }
        const int objects = asdus.GetObjectCount();
        for (int j = 0; j < objects; ++j) {
            const int address = asdus.GetSQ() == 1 ? asdus.GetObjectIOA(0) + j : asdus.GetObjectIOA(j);
            const std::optional<std::int32_t> typeId =
                address < 0 ? std::nullopt : GetTypeOfDataIoa(static_cast<std::uint16_t>(address));
            // A type this description lacks has no place to go either;
            // error 32 tells the window it was the object's address.
            if (!typeId || !HasDataType(*typeId, 0)) {
                requestKeys_.clear();
                subRequests_.clear();
                asdus.SelectASDU(saved);
                RecordProtocolError(ErrorReplyAddress);
                return false;
            }
            queue(*typeId);
        }
    }
    asdus.SelectASDU(saved);
    return true;
}

zvkTProtocol101ApplicationLayer::PolledReplyResult
zvkTProtocol101ApplicationLayer::TakePolledReply(const std::vector<std::uint8_t> &reply, PendingTimes &times)
{
    TASDU asdus;
    asdus.Assign(reply);
    // The ASDUs after one whose objects the type table cannot size cannot
    // be found either: what comes before it is taken, the rest is not.
    PolledReplyResult result = PolledReplyResult::Taken;
    for (int n = 0; n < asdus.GetCount(); ++n) {
        if (!asdus.SelectASDU(n) || !IsSizable(asdus)) {
            if (zvkTProtocol *protocol = GetProtocol())
                protocol->SetError(ErrorDataSizeMismatch, 0);
            result = PolledReplyResult::Partly;
            const int offset = asdus.GetASDUOffset(n);
            if (offset <= 0)
                return result;
            asdus.Assign(std::span<const std::uint8_t>(reply.data(), static_cast<std::size_t>(offset)));
            break;
        }
    }
    asdus.SelectASDU(0);
    std::size_t firstKey = requestKeys_.size();
    if (!CollectAsduObjects(asdus))
        return PolledReplyResult::Refused;
    // Each object's value is cut to the size of its type, so that one odd
    // object cannot shift the values of those behind it.
    zvkTDescriptionTable *table = GetDescriptionTable();
    std::vector<std::uint8_t> values;
    PendingTimes tags;
    std::size_t key = firstKey;
    for (int n = 0; n < asdus.GetCount(); ++n) {
        asdus.SelectASDU(n);
        if (asdus.GetTypeId() == kAsduTypeEndOfInitialisation)
            continue;
        std::vector<std::uint8_t> all;
        if (!asdus.GetAllValues(all)) {
            RecordProtocolError(ErrorDataSizeMismatch);
            requestKeys_.resize(firstKey);
            subRequests_.clear();
            return PolledReplyResult::Refused;
        }
        const bool clock = asdus.GetTypeId() == kAsduTypeClockSynchronisation;
        if (clock && !HasDataType(kTypeDeviceTime, 0))
            continue;
        const int objects = clock ? 1 : asdus.GetObjectCount();
        const std::size_t valueSize = objects > 0 ? all.size() / static_cast<std::size_t>(objects) : 0;
        for (int j = 0; j < objects && key < requestKeys_.size(); ++j, ++key) {
            const auto typeId = static_cast<std::int32_t>(requestKeys_[key] & 0xFFFFFFFFu);
            const std::uint64_t bits = table ? table->GetTypeSizeInBits(typeId, 0) : 0;
            std::vector<std::uint8_t> value(static_cast<std::size_t>((bits + 7) / 8), 0);
            for (std::size_t b = 0; b < value.size() && b < valueSize; ++b)
                value[b] = all[static_cast<std::size_t>(j) * valueSize + b];
            values.insert(values.end(), value.begin(), value.end());
            tags.Types.push_back(typeId);
        }
        if (clock || asdus.GetSQ() == 1)
            continue;
        for (int j = 0; j < objects; ++j) {
            const auto address = static_cast<std::uint64_t>(asdus.GetObjectIOA(j));
            std::array<std::uint8_t, 3> time3{};
            std::array<std::uint8_t, 7> time7{};
            if (asdus.GetObjectTime3(j, time3))
                tags.Short.push_back({address, time3});
            else if (asdus.GetObjectTime7(j, time7))
                tags.Long.push_back({address, time7});
        }
    }
    replyData_.insert(replyData_.end(), values.begin(), values.end());
    times.Short.insert(times.Short.end(), tags.Short.begin(), tags.Short.end());
    times.Long.insert(times.Long.end(), tags.Long.begin(), tags.Long.end());
    times.Types.insert(times.Types.end(), tags.Types.begin(), tags.Types.end());
    for (const TModbusStructFlowRequest &request : subRequests_) {
        TModbusRealRequest real;
        BuildRealRequest(request, real);
    }
    return result;
}

int zvkTProtocol101ApplicationLayer::SeparateAsduReplies()
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    if (table == nullptr || realisedRequests_.empty())
        return 0;
    // Values of earlier polls stay until a new value of the same type comes.
    SelectDataRecord(*table);
    // Each polled object is its own range: nothing carries over.
    SeparateRealisedReplies(*table, false);
    return 1;
}

bool zvkTProtocol101ApplicationLayer::PolledRead(bool classOne)
{
    zvkTProtocol101 *link = Link();
    if (link == nullptr)
        return false;
    zvkTDescriptionTable *table = GetDescriptionTable();
    TExceptionSafeUnlock markerMode;
    if (table != nullptr)
        markerMode.Set(table, &zvkTDescriptionTable::ResetToMarker);
    requestKinds_.clear();
    requestKeys_.clear();
    replyData_.clear();
    subRequests_.clear();
    realisedRequests_.clear();
    link->SetFcbState(&fcbState_);
    PendingTimes times;
    // Values that were taken are laid over the table with their time tags
    // (keep); a failed read drops both.
    auto finish = [&](bool result, bool keep) {
        if (keep && SeparateAsduReplies() != 0) {
            for (const TSporadicTimeChunk &chunk : times.Short)
                StoreSporadicTime(chunk.Ioa, chunk.Time);
            for (const TSporadicModbusTimeChunk &chunk : times.Long)
                StoreSporadicTime7(chunk.Ioa, chunk.Time);
            for (std::int32_t typeId : times.Types)
                notDelivered_.erase(typeId);
        }
        subRequests_.clear();
        realisedRequests_.clear();
        return result;
    };
    const auto deadline = std::chrono::steady_clock::now() + zvkTProtocol101::kGroupTimeLimit;
    for (int replies = 0;; ++replies) {
        if (replies >= zvkTProtocol101::kMaxGroupAsdus || std::chrono::steady_clock::now() > deadline) {
            link->SetError(ErrorReceivedSizeDiffers, 0);
            return finish(false, false);
        }
        const bool first = replies == 0;
        const bool data = classOne ? link->RunRequestClass1Data() : link->RunRequestClass2Data();
        if (!data) {
            // "No data" ends the read with what came so far; a link failure
            // (silence, a damaged frame, a stop) is a failed read.
            if (link->LastLinkResult() != iec101::LinkFixedNoData)
                return finish(false, false);
            if (classOne && first) {
                finish(false, false);
                return ReadCyclicData();
            }
            return finish(true, true);
        }
        std::vector<std::uint8_t> reply;
        link->GetReplyData(reply);
        if (reply.empty()) {
            link->SetError(ErrorDataSizeMismatch, 0);
            return finish(false, false);
        }
        switch (TakePolledReply(reply, times)) {
        case PolledReplyResult::Taken: break;
        case PolledReplyResult::Partly: return finish(false, true);
        case PolledReplyResult::Refused:
            if (link->GetAcd())
                continue;
            return finish(false, false);
        }
        if (classOne && (!link->GetAcd() || GetSporadicMode() == 1))
            return finish(true, true);
        std::this_thread::sleep_for(kPollPause);
    }
}

bool zvkTProtocol101ApplicationLayer::ReadSporadicData()
{
    return PolledRead(true);
}

bool zvkTProtocol101ApplicationLayer::ReadCyclicData()
{
    return PolledRead(false);
}

// ---- Time tags ----

namespace {

// One tag an address, the last one received: the tags come as 3-byte
// CP24Time2a or 7-byte CP56Time2a chunks, kept apart.
template <typename Chunk>
void KeepTime(std::vector<Chunk> &chunks, std::uint64_t address, const decltype(Chunk::Time) &time)
{
    for (Chunk &chunk : chunks)
        if (chunk.Ioa == address) {
            chunk.Time = time;
            return;
        }
    chunks.push_back({address, time});
}

// The tag of the first object whose address the data map gives the type;
// only a whole object (sub-id 0) has one.
template <typename Chunk>
bool FindTime(const std::vector<Chunk> &chunks, const zvkTProtocol101ApplicationLayer &layer, std::int32_t typeId,
              std::int32_t subId, decltype(Chunk::Time) &time)
{
    if (subId != 0)
        return false;
    for (const Chunk &chunk : chunks)
        if (chunk.Ioa <= 0xFFFF && layer.GetTypeOfDataIoa(static_cast<std::uint16_t>(chunk.Ioa)) == typeId) {
            time = chunk.Time;
            return true;
        }
    return false;
}

} // namespace

bool zvkTProtocol101ApplicationLayer::StoreSporadicTime(std::uint64_t address, const std::array<std::uint8_t, 3> &time)
{
    KeepTime(sporadicTimes_, address, time);
    return true;
}

bool zvkTProtocol101ApplicationLayer::StoreSporadicTime7(std::uint64_t address,
                                                         const std::array<std::uint8_t, 7> &time)
{
    KeepTime(sporadicTimes7_, address, time);
    return true;
}

bool zvkTProtocol101ApplicationLayer::GetSporadicTime(std::int32_t typeId, std::int32_t subId,
                                                      std::array<std::uint8_t, 3> &time) const
{
    return FindTime(sporadicTimes_, *this, typeId, subId, time);
}

bool zvkTProtocol101ApplicationLayer::GetSporadicTime7(std::int32_t typeId, std::int32_t subId,
                                                       std::array<std::uint8_t, 7> &time) const
{
    return FindTime(sporadicTimes7_, *this, typeId, subId, time);
}

bool zvkTProtocol101ApplicationLayer::FormatValueAsText(std::int32_t typeId, std::int32_t subId, std::string &text)
{
    // An object the last read did not deliver keeps its old bytes, which
    // are no value of that read.
    if (!WasDelivered(typeId, subId)) {
        text = kNotReadText;
        return false;
    }
    // The catalogue entry keeps the last value and its scaled text for the
    // views that read the catalogue. A type the device lacks, or one not
    // read yet, is left to the text rules below, which answer "N/A", rather
    // than thrown at the grid that asked.
    if (zvkTDeviceTypeCore *core = GetDeviceTypeCore(); core && core->FindType(typeId, subId)) {
        core->SetByteOrder(GetByteOrder());
        try {
            core->GetTypeValueText(typeId, subId);
        } catch (const std::exception &) {
            // Not read yet: the entry keeps its last value.
        }
    }
    if (!zvkTModbusApplicationLayer::FormatValueAsText(typeId, subId, text))
        return false;
    std::array<std::uint8_t, 3> time3{};
    if (GetSporadicTime(typeId, subId, time3)) {
        text += ", ";
        Cp24Time2aToText(Cp24Time2aBytes(time3), text);
    }
    std::array<std::uint8_t, 7> time7{};
    if (GetSporadicTime7(typeId, subId, time7)) {
        std::string stamp;
        DeviceTimeToShortText(Cp56Time2aBytes(time7), stamp);
        text += ", " + stamp;
    }
    return true;
}
