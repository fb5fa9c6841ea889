#pragma once

// What the IEC 60870-5-101 link tests share: a small stand-in for the
// application layer's ASDU rules (the few types the tests send and
// receive, SQ = 0 objects only, and the segment type whose length stands in
// the ASDU), a builder of one-object ASDUs and the protocol's hook-up.

#include "transport/iec101_asdu_rules.h"
#include "transport/iec101_protocol.h"

#include <map>
#include <optional>
#include <vector>

// An ASDU with one object (SQ = 0) at common address 5: the object address,
// then the rest of the object.
inline std::vector<std::uint8_t> Asdu(std::uint8_t type, std::uint8_t cause, std::uint16_t ioa,
                                      const std::vector<std::uint8_t> &rest)
{
    std::vector<std::uint8_t> asdu;
    asdu.reserve(7 + rest.size());
    for (std::uint8_t byte : {type, std::uint8_t{0x01}, cause, std::uint8_t{0x05}, std::uint8_t{0x00},
                              static_cast<std::uint8_t>(ioa & 0xFF), static_cast<std::uint8_t>(ioa >> 8)})
        asdu.push_back(byte);
    for (std::uint8_t byte : rest)
        asdu.push_back(byte);
    return asdu;
}

class TestAsduRules : public iec101::AsduRules
{
public:
    bool Layout(std::int32_t type, iec101::ObjectLayout &layout) const override
    {
        static const std::map<std::int32_t, iec101::ObjectLayout> table = {
            {1, {1, 0, 0}},   {11, {2, 1, 0}},  {45, {1, 0, 0}},  {46, {1, 0, 0}},  {48, {2, 1, 0}},
            {49, {2, 1, 0}},  {50, {4, 1, 0}},  {100, {1, 0, 0}}, {102, {0, 0, 0}}, {103, {7, 0, 0}},
            {122, {3, 1, 0}}, {123, {5, 0, 0}}, {124, {3, 1, 0}}, {125, {-1, 0, 0}},
        };
        const auto it = table.find(type);
        if (it == table.end())
            return false;
        layout = it->second;
        return true;
    }

    void FirstAsduValues(const std::vector<std::uint8_t> &asdus, std::vector<std::uint8_t> &out) const override
    {
        if (asdus.size() < 5)
            return;
        if (asdus[0] == 125) {
            // IOA, name of file, name of section, then the length of the
            // segment and its bytes.
            if (asdus.size() < 11)
                return;
            const std::size_t length = asdus[10];
            for (std::size_t i = 0; i < length && 11 + i < asdus.size(); ++i)
                out.push_back(asdus[11 + i]);
            return;
        }
        iec101::ObjectLayout layout;
        if (!Layout(asdus[0], layout))
            return;
        const std::size_t objects = asdus[1] & 0x7F;
        const std::size_t size =
            2 + static_cast<std::size_t>(layout.ValueSize + layout.QualifierSize + layout.TimeSize);
        for (std::size_t i = 0; i < objects; ++i) {
            const std::size_t at = 5 + i * size + 2;
            for (std::size_t j = 0; j < static_cast<std::size_t>(layout.ValueSize) && at + j < asdus.size(); ++j)
                out.push_back(asdus[at + j]);
        }
    }
};

// The protocol on the connection, for the device at address 5 at the speed,
// with the rules and the frame-count state.
inline void AttachIec101Link(zvkTProtocol101 &protocol, zvkTConnection &connection, const TestAsduRules &rules,
                             std::int32_t &fcb, std::int32_t baud)
{
    protocol.SetConnection(&connection);
    protocol.SetAddress(5);
    protocol.SetBaudRate(baud);
    protocol.SetAsduRules(&rules);
    protocol.SetFcbState(&fcb);
}

// An activation of the type at the object with the information (its value
// bytes), confirmed; the value bytes its confirmation carries, none when
// the exchange failed.
inline std::optional<std::vector<std::uint8_t>> ExchangeActivation(zvkTProtocol101 &protocol, std::uint8_t type,
                                                                   std::uint16_t object,
                                                                   const std::vector<std::uint8_t> &information)
{
    protocol.ClearRequestInfo();
    protocol.SetRequestInfo(information);
    if (!protocol.SetRequestType(type) || !protocol.SetRequestObjectAddress(object) ||
        !protocol.ExchangeAsdu(6, 7, -1))
        return std::nullopt;
    std::vector<std::uint8_t> info;
    protocol.GetReplyInfo(info);
    return info;
}

// A set-point (type 49) of the value at object 0x6001, activated and
// confirmed; the information its confirmation carries, none when the
// exchange failed. Stations that mirror the value give it back here.
inline std::optional<std::vector<std::uint8_t>> ExchangeSetPoint(zvkTProtocol101 &protocol, std::uint8_t value)
{
    return ExchangeActivation(protocol, 49, 0x6001, {value, 0x00});
}
