// Identification over Modbus (Read Device Identification) and the loading of
// each model's static description into the layer's description table.

#include "description/description_table.h"
#include "description/header_tables.h"
#include "devices/descriptions/model_descriptions.h"
#include "devices/search/identification_reply.h"
#include "devices/modbus/modbus_model_layers.h"

#include <span>
#include <vector>

namespace {

constexpr std::int32_t kBasicReadCode = 1;

bool LoadStaticDescription(zvkTApplicationLayer &layer, const TStaticDescription &description)
{
    return layer.CreateDescriptionTable(description.Pairs, description.Count, GlobalTypeDesciptionSizes.data(),
                                        GlobalTypeDesciptionSizes.size());
}

} // namespace

bool zvkTApplicationLayer::CreateDescriptionTable(const TDescriptionPair *pairs, std::size_t pairCount,
                                                  const TTypeDesciptionSize *sizes, std::size_t sizeCount)
{
    DeleteDescriptionTable();
    ownTable_ = std::make_unique<zvkTDescriptionTable>();
    ownTable_->Clear();
    AddStructMarkers();
    ownTable_->AppendDescription(std::span<const TDescriptionPair>(pairs, pairCount));
    // The sizes go to the table that values are read from, which is the own
    // table as long as no catalogue is bound.
    if (zvkTDescriptionTable *table = GetDescriptionTable())
        table->AddTypeSizes(std::span<const TTypeDesciptionSize>(sizes, sizeCount));
    return true;
}

bool zvkTModbusApplicationLayer::ReadDeviceIdentification(TModbusDeviceSpecification &spec, std::int32_t readCode)
{
    zvkTProtocol *protocol = GetProtocol();
    if (!protocol)
        return false;
    StartRequestPdu();
    const auto request = DeviceIdentificationRequest(static_cast<std::uint32_t>(readCode));
    protocol->AppendPduBytes(request.data(), request.size(), false);
    // One request only: objects that a device would send on a further request
    // (more-follows) are not needed, the basic ones carry code and version.
    if (!protocol->Transaction(-1))
        return false;
    std::vector<std::uint8_t> data;
    protocol->GetReplyData(data);
    ParseDeviceIdentificationReply(data, spec.Objects);
    return true;
}

bool zvkTModbusApplicationLayer::ReadDeviceSpecification(IdentitySpec *out)
{
    TModbusDeviceSpecification spec;
    if (!ReadDeviceIdentification(spec, kBasicReadCode))
        return false;
    if (out) {
        // The texts come from the device: one that is not a plain number
        // leaves the device unidentified instead of ending the whole search.
        const auto code = ParseDeviceCodeText(spec.Objects[kIdentificationProductCodeObject]);
        const auto version = ParseFirmwareVersionText(spec.Objects[kIdentificationRevisionObject]);
        if (!code || !version)
            return false;
        out->DeviceCode = static_cast<std::uint64_t>(*code);
        out->Version = static_cast<std::uint32_t>(*version);
    }
    return true;
}

bool zvkTModbusApplicationLayer::IsDevicePresent()
{
    zvkTProtocol *protocol = GetProtocol();
    if (!protocol)
        return false;
    StartRequestPdu();
    const auto request = DeviceIdentificationRequest(kBasicReadCode);
    protocol->AppendPduBytes(request.data(), request.size(), false);
    return protocol->Transaction(-1) && protocol->HasReplyData();
}

bool zvkTModbusApplicationLayerDevice5::LoadDescription()
{
    return LoadStaticDescription(*this,
                                 ModbusDevice5DescriptionForFirmware(static_cast<std::uint32_t>(GetFirmwareVersion())));
}

bool zvkTModbusApplicationLayerDevice6::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice6Description());
}

bool zvkTModbusApplicationLayerDevice4_30::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice4_30Description());
}

bool zvkTModbusApplicationLayerDevice18::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice18Description());
}

bool zvkTModbusApplicationLayerDevice0x17::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice0x17Description());
}

bool zvkTModbusApplicationLayerDevice0x21::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice0x21Description());
}

bool zvkTModbusApplicationLayerDevice4105::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice4105Description());
}

bool zvkTModbusApplicationLayerDevice4107::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice4107Description());
}

bool zvkTModbusApplicationLayerDevice4109::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice4109Description());
}

bool zvkTModbusApplicationLayerDevice4123::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice4123Description());
}

bool zvkTModbusApplicationLayerDevice4136::LoadDescription()
{
    return LoadStaticDescription(*this, ModbusDevice4136Description());
}
