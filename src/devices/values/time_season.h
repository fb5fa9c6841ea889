#pragma once

// A device's two daylight-saving transitions, each a month, a week of the
// month (5 = the last) and the hour of a Sunday; a rule with any value 0 is
// no transition. The Modbus layers write and read it as a 3-register record.

#include <cstdint>
#include <string>

class zvkTTimeSeason
{
public:
    zvkTTimeSeason() { Clear(); }
    virtual ~zvkTTimeSeason() = default;

    virtual void SetRules(std::uint32_t summerMonth, std::uint32_t summerWeek, std::uint32_t summerHour,
                          std::uint32_t winterMonth, std::uint32_t winterWeek, std::uint32_t winterHour);
    virtual void Clear();
    // The rules of the computer's time zone; none for a zone without
    // daylight saving.
    virtual void LoadFromWindows();
    virtual void GetSummerText(std::string &text) const;
    virtual void GetWinterText(std::string &text) const;

    std::uint32_t SummerMonth = 0;
    std::uint32_t SummerWeek = 0;
    std::uint32_t SummerHour = 0;
    std::uint32_t WinterMonth = 0;
    std::uint32_t WinterWeek = 0;
    std::uint32_t WinterHour = 0;

    friend bool operator==(const zvkTTimeSeason &a, const zvkTTimeSeason &b)
    {
        return a.SummerMonth == b.SummerMonth && a.SummerWeek == b.SummerWeek && a.SummerHour == b.SummerHour &&
               a.WinterMonth == b.WinterMonth && a.WinterWeek == b.WinterWeek && a.WinterHour == b.WinterHour;
    }
};
