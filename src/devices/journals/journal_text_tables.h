#pragma once

// The fixed texts of the journal views: column captions per journal kind,
// event codes and flash-memory operation codes.

#include <cstdint>
#include <span>
#include <string>

// A column caption: the word, then the blanks that set the column's width.
struct TJournalColumnCaption
{
    const char *Word;
    int Blanks;
};

// The captions of a journal kind's columns; empty for a kind without a
// fixed set of columns (unknown kinds and the profiles journal).
std::span<const TJournalColumnCaption> JournalColumnCaptions(std::uint64_t kind);

// The caption with its blanks.
std::string CaptionText(const TJournalColumnCaption &caption);

// The text of an event code of the events journal.
std::string EventCodeText(std::uint32_t code);
// The text of an operation code of the flash-memory access journal.
std::string FlashAccessOperationText(std::uint32_t code);
// The mains frequency of a period given in ticks, three decimals; 0.000
// for a period of 0.
std::string JournalFrequencyText(std::uint32_t period);
