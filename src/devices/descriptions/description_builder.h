#pragma once

// Compile-time assembly of the static descriptions. The models of one family share
// most of their register blocks, and where a model lacks a value it keeps the place
// with a filler of the same size; so a description is written as the shared blocks
// with the model's differences applied, and flattened here into the one contiguous
// array of pairs that a description table loads. A mistake in a difference (a type
// that the block does not hold) stops the build.

#include "description/description_pair.h"
#include "description/description_table.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace description_builder {

// Fillers: they only take up space, so that the next element lands at its register
// or record position.
inline constexpr int32_t kFillerBit = FillerTypeId;
inline constexpr int32_t kFillerByte = 3001;
inline constexpr int32_t kFiller2Bytes = 3002;
inline constexpr int32_t kFiller4Bytes = 3003;
inline constexpr int32_t kFiller10Bytes = 3004;
inline constexpr int32_t kFiller50Bytes = 3005;
inline constexpr int32_t kFiller100Bytes = 3006;
inline constexpr int32_t kFiller500Bytes = 3007;
inline constexpr int32_t kFiller1000Bytes = 3008;
inline constexpr int32_t kFiller10000Bytes = LastFillerTypeId;

// The TC inputs block several models share: eight inputs, then their latched
// copies.
inline constexpr std::array<int32_t, 16> kTelesignalInputs = {
    1700, // ТC1
    1701, // ТC2
    1702, // ТC3
    1703, // ТC4
    1704, // ТC5
    1705, // ТC6
    1706, // ТC7
    1707, // ТC8
    1800, // Фикс. ТC1
    1801, // Фикс. ТC2
    1802, // Фикс. ТC3
    1803, // Фикс. ТC4
    1804, // Фикс. ТC5
    1805, // Фикс. ТC6
    1806, // Фикс. ТC7
    1807, // Фикс. ТC8
};

template <size_t N>
using Elements = std::array<int32_t, N>;

template <size_t N>
using Pairs = std::array<TDescriptionPair, N>;

// Reached only from a constant evaluation that went wrong, which makes it a build error.
inline void TypeNotInBlock() {}

template <size_t N>
constexpr size_t IndexOf(const Elements<N> &elements, int32_t type)
{
    for (size_t i = 0; i < N; ++i)
        if (elements[i] == type)
            return i;
    TypeNotInBlock();
    return N;
}

// The first K elements of a block.
template <size_t K, size_t N>
constexpr Elements<K> Head(const Elements<N> &elements)
{
    static_assert(K <= N);
    Elements<K> out{};
    for (size_t i = 0; i < K; ++i)
        out[i] = elements[i];
    return out;
}

// Each listed type replaced, in place, by the filler.
template <size_t N, size_t M>
constexpr Elements<N> ReplaceEach(Elements<N> elements, const int32_t (&types)[M], int32_t filler)
{
    for (int32_t type : types)
        elements[IndexOf(elements, type)] = filler;
    return elements;
}

// One type replaced by Count fillers.
template <size_t Count, size_t N>
constexpr Elements<N - 1 + Count> Expand(const Elements<N> &elements, int32_t type, int32_t filler)
{
    const size_t at = IndexOf(elements, type);
    Elements<N - 1 + Count> out{};
    size_t n = 0;
    for (size_t i = 0; i < N; ++i) {
        if (i == at) {
            for (size_t k = 0; k < Count; ++k)
                out[n++] = filler;
        } else {
            out[n++] = elements[i];
        }
    }
    return out;
}

// Arrays one after the other.
template <typename T, size_t... N>
constexpr std::array<T, (N + ...)> Join(const std::array<T, N> &...parts)
{
    std::array<T, (N + ...)> out{};
    size_t n = 0;
    ((
         [&] {
             for (const T &item : parts)
                 out[n++] = item;
         }()),
     ...);
    return out;
}

// A struct: its marker, its number, then its elements, all with sub id 0.
template <size_t N>
constexpr Pairs<N + 2> Struct(int32_t marker, int32_t number, const Elements<N> &elements)
{
    Pairs<N + 2> out{};
    out[0] = {marker, 0};
    out[1] = {number, 0};
    for (size_t i = 0; i < N; ++i)
        out[i + 2] = {elements[i], 0};
    return out;
}

} // namespace description_builder
