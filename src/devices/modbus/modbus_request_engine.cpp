// The Modbus request engine: queued requests become merged, split and sorted
// reads; the replies are cut back into the description table by bit offset.

#include "devices/modbus/modbus_application_layer.h"

#include "common/byte_routines.h"
#include "common/scope_guards.h"
#include "description/description_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr const char *kNoProtocolMessage = "Протокол не проинициализирован в TModbusApplicationLayer";
constexpr const char *kUnknownRequestKindMessage = "Ошибка неизвестный тип запроса";
constexpr const char *kTypeWithoutStructMessage = "Ошибка  TYPEDESCRIPTION_FLOW:StructNumber == MAX_ULONG";
constexpr const char *kUnknownCommandMessage = "Неизвестная команда GetCommandChunkSize";
constexpr const char *kOffsetTooLargeMessage =
    "Ошибка:Не могу сепарировать запрос Слишком большой NextAddrOffset или неправильный запрос";
constexpr const char *kTypeNotFoundMessage = "Ошибка: Не могу сепарировать запрос тип по смещению не найден";

// The diagnostics request reads the status register through sub-function 2.
constexpr std::uint8_t kDiagnosticsReturnRegister[] = {0x00, 0x02};

bool IsBitFunction(std::int32_t function)
{
    return function == STRUCT_COILS || function == STRUCT_DISCRETE_INPUTS;
}

bool IsRegisterFunction(std::int32_t function)
{
    return function == STRUCT_HOLDING_REGISTERS || function == STRUCT_INPUT_REGISTERS ||
           function == STRUCT_STATUS_BITS;
}

unsigned ToUnsigned(std::uint64_t bits)
{
    return static_cast<unsigned>(std::min<std::uint64_t>(bits, 0xFFFFFFFFu));
}

// Building selects structs of the table and the separation works in struct
// mode, while every value is read by type in marker mode afterwards. A run
// that fails or throws half way must not leave a struct selected: values
// would then be looked up in that struct alone, most as "N/A" and some at
// the wrong bits, until the next good read. The guard returns the table to
// marker mode on every way out.
void ArmMarkerModeReturn(TExceptionSafeUnlock &guard, zvkTDescriptionTable *table)
{
    if (table != nullptr)
        guard.Set(table, &zvkTDescriptionTable::ResetToMarker);
}

} // namespace

bool operator<(const TModbusStructFlowRequest &a, const TModbusStructFlowRequest &b)
{
    const auto fa = static_cast<std::uint32_t>(a.Function);
    const auto fb = static_cast<std::uint32_t>(b.Function);
    if (fa != fb)
        return fa < fb;
    return a.Start < b.Start;
}

bool zvkTModbusApplicationLayer::ClearRequests()
{
    zvkTApplicationLayer::ClearRequests();
    subRequests_.clear();
    rawBytes_.clear();
    realisedRequests_.clear();
    fileReads_.clear();
    return true;
}

// ---- Building ----

bool zvkTModbusApplicationLayer::BuildDataRequest()
{
    TExceptionSafeUnlock markerMode;
    ArmMarkerModeReturn(markerMode, GetDescriptionTable());
    std::size_t keyIndex = 0;
    for (std::size_t i = 0; i < requestKinds_.size(); ++i)
        if (!AddSubRequest(requestKinds_[i], keyIndex))
            return false;
    OptimizeSubRequests();
    return BuildFileSubRequests();
}

bool zvkTModbusApplicationLayer::AddSubRequest(std::int64_t kind, std::size_t &keyIndex)
{
    const std::uint64_t key = keyIndex < requestKeys_.size() ? requestKeys_[keyIndex] : 0;
    ++keyIndex;
    zvkTDescriptionTable *table = GetDescriptionTable();
    switch (kind) {
    case REQUEST_KIND_RAW_BYTE:
        rawBytes_.push_back(static_cast<std::uint8_t>(key & 0xFF));
        return true;
    case REQUEST_KIND_DATA_TYPE: {
        const auto typeId = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
        if (table != nullptr && table->IsFillerType(typeId, 0))
            return true;
        const std::int32_t structNumber = SelectDataStructOfType(table, typeId);
        AppendSubRequest(TModbusStructFlowRequest{structNumber, table->GetTypeBitOffset(typeId, 0, 0),
                                                  table->GetTypeSizeInBits(typeId, 0)});
        return true;
    }
    case REQUEST_KIND_STRUCT: {
        const auto structNumber = static_cast<std::int32_t>(key);
        const std::uint64_t size =
            table != nullptr ? table->GetStructSizeInBits(structNumber, STRUCT_MARKER_DATA, 0) : 0;
        AppendSubRequest(TModbusStructFlowRequest{structNumber, 0, size});
        return true;
    }
    default:
        throw std::runtime_error(kUnknownRequestKindMessage);
    }
}

std::int32_t zvkTModbusApplicationLayer::SelectDataStructOfType(zvkTDescriptionTable *table, std::int32_t typeId)
{
    if (table == nullptr)
        throw std::runtime_error(kTypeWithoutStructMessage);
    std::int32_t entryIndex = -1;
    const std::int32_t structNumber = table->FindStructOfType(typeId, 0, STRUCT_MARKER_DATA, entryIndex, 0);
    if (entryIndex == -1)
        throw std::runtime_error(kTypeWithoutStructMessage);
    table->SelectStruct(structNumber, STRUCT_MARKER_DATA, 0);
    return structNumber;
}

// A type or struct without bits (a model whose layout is only a placeholder)
// has nothing to read; a read of zero registers is refused by every device.
void zvkTModbusApplicationLayer::AppendSubRequest(const TModbusStructFlowRequest &request)
{
    if (request.Length != 0)
        subRequests_.push_back(request);
}

bool zvkTModbusApplicationLayer::OptimizeSubRequests()
{
    if (subRequests_.empty())
        return false;
    bool merged = true;
    while (merged)
        merged = MergeSubRequestsPass();
    SplitAndSortSubRequests();
    return true;
}

bool zvkTModbusApplicationLayer::MergeSubRequests(TModbusStructFlowRequest &r)
{
    bool mergedAny = false;
    bool again = true;
    while (again) {
        again = false;
        for (std::size_t i = 0; i < subRequests_.size();) {
            const TModbusStructFlowRequest s = subRequests_[i];
            if (s.Function != r.Function) {
                ++i;
                continue;
            }
            const bool touches =
                (s.Start >= r.Start && s.Start <= r.End()) || (r.Start >= s.Start && r.Start <= s.End());
            const bool nearBefore = s.End() < r.Start && r.Start - s.End() < kMergeGapBits;
            const bool nearAfter = s.Start > r.End() && s.Start - r.End() < kMergeGapBits;
            if (!touches && !nearBefore && !nearAfter) {
                ++i;
                continue;
            }
            AbsorbSubRequest(r, i);
            mergedAny = true;
            again = true;
        }
    }
    return mergedAny;
}

bool zvkTModbusApplicationLayer::MergeSubRequestsPass()
{
    bool merged = false;
    const std::size_t passLength = subRequests_.size();
    for (std::size_t k = 0; k < passLength && subRequests_.size() > 1; ++k) {
        TModbusStructFlowRequest request = subRequests_.front();
        subRequests_.erase(subRequests_.begin());
        if (MergeSubRequests(request))
            merged = true;
        subRequests_.push_back(request);
    }
    return merged;
}

void zvkTModbusApplicationLayer::AbsorbSubRequest(TModbusStructFlowRequest &request, std::size_t index)
{
    const TModbusStructFlowRequest other = subRequests_[index];
    const std::uint64_t start = std::min(request.Start, other.Start);
    const std::uint64_t end = std::max(request.End(), other.End());
    request.Start = start;
    request.Length = end - start;
    subRequests_.erase(subRequests_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool zvkTModbusApplicationLayer::SplitAndSortSubRequests()
{
    std::vector<TModbusStructFlowRequest> pieces;
    std::vector<TModbusStructFlowRequest> kept;
    for (const TModbusStructFlowRequest &r : subRequests_) {
        if (r.Length <= kMaxSubRequestBits) {
            kept.push_back(r);
            continue;
        }
        for (std::uint64_t done = 0; done < r.Length; done += kMaxSubRequestBits)
            pieces.push_back(
                TModbusStructFlowRequest{r.Function, r.Start + done, std::min(kMaxSubRequestBits, r.Length - done)});
    }
    pieces.insert(pieces.end(), kept.begin(), kept.end());
    subRequests_ = std::move(pieces);
    std::sort(subRequests_.begin(), subRequests_.end());
    return true;
}

// A register read covers whole registers: from the register that holds the
// first bit to the one that holds the last. Counting the registers from the
// length alone would drop the tail of a range that starts inside a register.
bool zvkTModbusApplicationLayer::BuildRealRequest(const TModbusStructFlowRequest &s, TModbusRealRequest &out)
{
    if (IsBitFunction(s.Function)) {
        out.Function = s.Function;
        out.Start = static_cast<std::uint16_t>(s.Start);
        out.Quantity = static_cast<std::uint16_t>(s.Length);
        realisedRequests_.push_back(
            TModbusStructFlowRequest{s.Function, s.Start, std::uint64_t{BitsToBytes(ToUnsigned(s.Length))} * 8});
        return true;
    }
    if (!IsRegisterFunction(s.Function))
        return true;
    const std::uint64_t first = s.Start / 16;
    const std::uint64_t words = BitsToWords(ToUnsigned(s.Start % 16 + s.Length));
    out.Function = s.Function;
    if (s.Function == STRUCT_STATUS_BITS) {
        out.Start = 0;
        out.Quantity = 0;
        out.LeadingBytes.assign(std::begin(kDiagnosticsReturnRegister), std::end(kDiagnosticsReturnRegister));
    } else {
        out.Start = static_cast<std::uint16_t>(first);
        out.Quantity = static_cast<std::uint16_t>(words);
    }
    realisedRequests_.push_back(TModbusStructFlowRequest{s.Function, first * 16, words * 16});
    return true;
}

// ---- Running ----

bool zvkTModbusApplicationLayer::RunDataRequest()
{
    if (!protocol_)
        throw std::runtime_error(kNoProtocolMessage);
    TExceptionSafeUnlock markerMode;
    ArmMarkerModeReturn(markerMode, GetDescriptionTable());
    const bool rawOk = rawBytes_.empty() || SendRawCommand();
    const bool subOk = subRequests_.empty() || SendSubRequests();
    const bool fileOk = fileReads_.empty() || ReadFileRecords();
    return rawOk && subOk && fileOk;
}

bool zvkTModbusApplicationLayer::SendRawCommand()
{
    if (rawBytes_.size() < 2)
        return true;
    StartRequestPdu();
    for (std::size_t i = 1; i < rawBytes_.size(); ++i)
        protocol_->AddPduByte(rawBytes_[i]);
    if (!protocol_->Transaction(rawBytes_[0]))
        return false;
    rawReply_.clear();
    protocol_->GetReplyData(rawReply_);
    return true;
}

std::uint32_t zvkTModbusApplicationLayer::GetReplyHeaderBits(std::int32_t function) const
{
    if (function >= 1 && function <= 4)
        return 8;
    return function == STRUCT_STATUS_BITS ? 16 : 0;
}

std::uint32_t zvkTModbusApplicationLayer::GetCommandChunkSize(std::int32_t function) const
{
    if ((function >= 1 && function <= 4) || function == STRUCT_STATUS_BITS)
        return 4;
    throw std::runtime_error(kUnknownCommandMessage);
}

bool zvkTModbusApplicationLayer::SendSubRequests()
{
    replyData_.clear();
    // What a failed send realised must not be taken for this send's ranges.
    realisedRequests_.clear();
    if (subRequests_.empty())
        return false;
    if (!protocol_)
        throw std::runtime_error(kNoProtocolMessage);
    for (const TModbusStructFlowRequest &s : subRequests_) {
        TModbusRealRequest real;
        BuildRealRequest(s, real);
        StartRequestPdu();
        protocol_->AddPduByte(static_cast<std::uint8_t>(s.Function));
        for (std::uint8_t byte : real.LeadingBytes)
            protocol_->AddPduByte(byte);
        if (GetCommandChunkSize(s.Function) == 4) {
            protocol_->AddPduWord(real.Start, false);
            protocol_->AddPduWord(real.Quantity, false);
        }
        for (std::uint8_t byte : real.TrailingBytes)
            protocol_->AddPduByte(byte);

        // The device answers whole bytes of coils and whole registers, so the
        // reply is as long as the realised range, not the requested bits.
        const std::uint32_t headerBytes = GetReplyHeaderBits(s.Function) / 8;
        const std::uint64_t dataBytes = realisedRequests_.back().Length / 8;
        if (!protocol_->Transaction(static_cast<std::int32_t>(headerBytes + dataBytes)))
            return false;

        // Only the realised range is kept: a device that sends one byte more
        // must not shift the data of the requests after it.
        std::vector<std::uint8_t> data;
        protocol_->GetReplyDataFrom(data, headerBytes);
        data.resize(static_cast<std::size_t>(dataBytes), 0);
        replyData_.insert(replyData_.end(), data.begin(), data.end());
    }
    SeparateReplies();
    realisedRequests_.clear();
    return true;
}

// ---- Separating ----

bool zvkTModbusApplicationLayer::SeparateReplies()
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    if (table == nullptr || realisedRequests_.empty())
        return true;
    table->SelectMarker(STRUCT_MARKER_DATA, true);
    SeparateRealisedReplies(*table, true);
    return true;
}

void zvkTModbusApplicationLayer::SeparateRealisedReplies(zvkTDescriptionTable &table, bool carryOver)
{
    std::int32_t selected = realisedRequests_.front().Function;
    table.SelectStruct(selected, STRUCT_MARKER_DATA, 0);
    const std::vector<std::uint8_t> buffer = replyData_;
    std::uint64_t position = 0;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < realisedRequests_.size(); ++i) {
        if (realisedRequests_[i].Function != selected) {
            selected = realisedRequests_[i].Function;
            table.SelectStruct(selected, STRUCT_MARKER_DATA, 0);
        }
        if (!carryOver)
            carry = 0;
        SeparateReply(i, buffer, position, carry);
    }
    table.ResetToMarker();
}

bool zvkTModbusApplicationLayer::SeparateReply(std::size_t index, const std::vector<std::uint8_t> &data,
                                               std::uint64_t &position, std::uint64_t &carry)
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    const TModbusStructFlowRequest &request = realisedRequests_.at(index);
    const std::uint64_t end = request.End();
    std::uint64_t cur = request.Start + carry;
    if (end < cur) {
        // An element longer than this whole read (a wide filler) was copied
        // with the read before; its bits go on into the next one.
        if (index == 0 || !AreContiguous(index - 1))
            throw std::runtime_error(kOffsetTooLargeMessage);
        carry = cur - end;
        return true;
    }
    carry = 0;
    while (cur < end) {
        std::uint64_t offset = cur;
        const std::int64_t entry = table->FindEntryFromBitOffset(offset, end);
        if (entry == -1) {
            if (!table->NoTypeStartsBetween(cur, end))
                throw std::runtime_error(kTypeNotFoundMessage);
            position += end - cur;
            return true;
        }
        const TDescriptionPair pair = table->Entries()[static_cast<std::size_t>(entry)];
        position += offset - cur;
        cur = offset;
        const std::uint64_t size = table->GetTypeSizeInBits(pair.TypeId, pair.SubId);
        if (size == 0) {
            // Takes no bits; the search goes on past its position so that it
            // cannot meet the same element again.
            ++cur;
            ++position;
            continue;
        }
        if (cur + size > end && !AreContiguous(index)) {
            // The element's tail was not read: it keeps the zeros it got.
            position += end - cur;
            return true;
        }
        // Written at the element's own place: a layout that names a type
        // twice in a block would otherwise have the second place's bits
        // overwrite the first, which is the one read by type.
        table->ResetToMarker();
        table->PutEntryBits(data, position, entry, size);
        table->RestoreCursor();
        position += size;
        if (cur + size > end) {
            carry = cur + size - end;
            return true;
        }
        cur += size;
    }
    return true;
}

bool zvkTModbusApplicationLayer::AreContiguous(std::size_t index) const
{
    if (index + 1 >= realisedRequests_.size())
        return false;
    const TModbusStructFlowRequest &a = realisedRequests_[index];
    const TModbusStructFlowRequest &b = realisedRequests_[index + 1];
    return a.Function == b.Function && b.Start == a.End();
}
