// Whose an activation's confirmation is, as the station's record of its
// confirmations tells it.

#include "transport/iec101_confirmations.h"
#include "transport/iec101_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using iec101::ConfirmationOwner;

namespace {

Bytes SetPoint(std::uint8_t cause, std::uint16_t object, std::uint8_t value)
{
    return Asdu(49, cause, object, {value, 0x00, 0x00});
}

} // namespace

// Each row records only `earlier` as unconfirmed, then lets TakeConfirmation decide who owns the
// reply to `request`, and checks how the station's record and its GivesBack flag change.
TEST(Iec101Confirmations, AConfirmationIsTheRequestsOwnUnlessItGivesBackAnEarlierActivationsInformation)
{
    const iec101::ObjectLayout setPoint{2, 1, 0};
    const iec101::ObjectLayout singleCommand{1, 0, 0};
    // `request` and `earlier` are both activations (cause 6) of object 0x6001 and differ only in
    // their value, 0x45 against 0x53, so a reply's value is what tells them apart.
    const Bytes request = SetPoint(6, 0x6001, 0x45);
    const Bytes earlier = SetPoint(6, 0x6001, 0x53);
    // In the "the earlier activation's information" row, a reply carrying 0x53 with cause 7 is
    // owned by EarlierRequest, and the record drops from 1 to 0.
    const struct
    {
        const char *Name;
        Bytes Request;
        Bytes Reply;
        iec101::ObjectLayout Layout;
        bool GivesBack;
        ConfirmationOwner Owner;
        // The rows show the flag cleared by a reply of zeros (true to false) and set by a reply
        // carrying this request's value (false to true).
        bool GivesBackAfter;
        // 0 means the recorded `earlier` was taken as confirmed, even by a reply with cause 0x47
        // ("refused"); 1 means it is still recorded.
        std::size_t UnconfirmedAfter;
    } rows[] = {
        {"another object", request, SetPoint(7, 0x6002, 0x45), setPoint, true, ConfirmationOwner::Another, true, 1},
        {"another qualifier", request, Asdu(49, 7, 0x6001, {0x45, 0x00, 0x80}), setPoint, true,
         ConfirmationOwner::Another, true, 1},
        {"this request's information", request, SetPoint(7, 0x6001, 0x45), setPoint, true,
         ConfirmationOwner::ThisRequest, true, 1},
        {"the earlier activation's information", request, SetPoint(7, 0x6001, 0x53), setPoint, true,
         ConfirmationOwner::EarlierRequest, true, 0},
        {"the earlier activation's information, refused", request, SetPoint(0x47, 0x6001, 0x53), setPoint, true,
         ConfirmationOwner::EarlierRequest, true, 0},
        {"the earlier activation's information from a station not known to give it back", request,
         SetPoint(7, 0x6001, 0x53), setPoint, false, ConfirmationOwner::ThisRequest, false, 1},
        {"the earlier activation's information, which this request sends again", SetPoint(6, 0x6001, 0x53),
         SetPoint(7, 0x6001, 0x53), setPoint, true, ConfirmationOwner::ThisRequest, true, 1},
        {"zeros from a station that gave back before", request, SetPoint(7, 0x6001, 0x00), setPoint, true,
         ConfirmationOwner::ThisRequest, false, 1},
        {"this request's information from a station that gave back zeros", request, SetPoint(7, 0x6001, 0x45),
         setPoint, false, ConfirmationOwner::ThisRequest, true, 1},
        {"a single command, whose one byte is its qualifier", Asdu(45, 6, 0x6001, {0x01}),
         Asdu(45, 7, 0x6001, {0x01}), singleCommand, false, ConfirmationOwner::ThisRequest, false, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // A fresh record per row, so earlier rows cannot change the unconfirmed count that later
        // rows expect.
        iec101::StationConfirmations station{.GivesBack = row.GivesBack, .Unconfirmed = {}};
        iec101::NoteUnconfirmed(station, earlier);
        EXPECT_EQ(iec101::TakeConfirmation(station, row.Request, row.Reply, &row.Layout), row.Owner);
        EXPECT_EQ(station.GivesBack, row.GivesBackAfter);
        EXPECT_EQ(station.Unconfirmed.size(), row.UnconfirmedAfter);
    }
}

// After 20 notes only the newest kUnconfirmedActivationsKept remain, oldest dropped first: the
// front holds value 20 - kUnconfirmedActivationsKept and the back holds 19.
TEST(Iec101Confirmations, TheStationRecordKeepsTheLatestActivationsWithoutConfirmation)
{
    iec101::StationConfirmations station;
    for (int i = 0; i < 20; ++i)
        iec101::NoteUnconfirmed(station, SetPoint(6, 0x6001, static_cast<std::uint8_t>(i)));
    ASSERT_EQ(station.Unconfirmed.size(), iec101::kUnconfirmedActivationsKept);
    EXPECT_EQ(station.Unconfirmed.front(), SetPoint(6, 0x6001, static_cast<std::uint8_t>(20 - iec101::kUnconfirmedActivationsKept)));
    EXPECT_EQ(station.Unconfirmed.back(), SetPoint(6, 0x6001, 19));
}
