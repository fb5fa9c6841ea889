#pragma once

// Whose answer an activation's confirmation is. A station answers the
// activations it heard in turn, and one whose application is slow to carry
// them out answers the polls "no data" meanwhile: the confirmation of a
// request that its exchange gave up on may then come while a later
// request's is awaited, with the same type, object and qualifier. Many
// stations give back in the confirmation the information they confirm (the
// set-point's value, the time the clock was set to), and such a
// confirmation tells its request. A station that gives back something else
// (zeros, the value now in force) tells nothing, and its confirmation is
// taken by type, addresses and qualifier alone.

#include "transport/iec101_asdu_rules.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace iec101 {

// Activations (request ASDUs) sent to a station whose confirmation did not
// come in their exchange, oldest first.
using UnconfirmedActivations = std::deque<std::vector<std::uint8_t>>;

// What is known of a station's confirmations: whether the last one taken
// that could show it gave back its request's information, and the
// activations whose confirmation may yet come.
struct StationConfirmations
{
    bool GivesBack = false;
    UnconfirmedActivations Unconfirmed;
};

// A station late by more than this many activations is not told apart
// from one that gives back nothing: the oldest is forgotten.
inline constexpr std::size_t kUnconfirmedActivationsKept = 16;

enum class ConfirmationOwner
{
    // Another type, common address, object or qualifier.
    Another,
    ThisRequest,
    // It gives back the information of an earlier activation whose
    // confirmation did not come, and not this request's.
    EarlierRequest,
};

// Whether the reply names the request: its common address and object
// address, and (withQualifier) its type and the qualifier that the
// request type's layout places (none when layout is null: false).
bool ReplyNamesRequest(const std::vector<std::uint8_t> &request, const std::vector<std::uint8_t> &reply,
                       const ObjectLayout *layout, bool withQualifier);

// Whose the reply to an activation is, and what the station's record
// learns from it: an earlier activation's confirmation is no longer
// awaited, and a positive confirmation taken as the request's tells whether
// the station gives back the information (a type whose information is its
// qualifier alone tells nothing). Only a station known to give back the
// information is judged by it: one that gives back something else may give
// back by chance what an earlier request sent (the value in force).
ConfirmationOwner TakeConfirmation(StationConfirmations &station, const std::vector<std::uint8_t> &request,
                                   const std::vector<std::uint8_t> &reply, const ObjectLayout *layout);

// Adds the request, forgetting the oldest beyond the bound.
void NoteUnconfirmed(StationConfirmations &station, const std::vector<std::uint8_t> &request);
} // namespace iec101
