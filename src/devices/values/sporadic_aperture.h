#pragma once

// One aperture carried between the aperture pages and an IEC 60870-5-101
// layer: a key (the pages put the information object address there) and the
// aperture's value.

#include <cstdint>

class zvkTSporadicApperture
{
public:
    zvkTSporadicApperture() = default;
    zvkTSporadicApperture(std::int64_t typeId, double value) : typeId_(typeId), value_(value) {}
    virtual ~zvkTSporadicApperture() = default;

    virtual void SetTypeId(std::int64_t typeId) { typeId_ = typeId; }
    virtual std::int64_t GetTypeId() const { return typeId_; }
    virtual void SetValue(double value) { value_ = value; }
    virtual double GetValue() const { return value_; }
    // Both fields equal, the value compared exactly: a read-back either
    // gives the number written or it does not.
    virtual bool IsEqual(const zvkTSporadicApperture &other) const
    {
        return typeId_ == other.typeId_ && value_ == other.value_;
    }

private:
    std::int64_t typeId_ = 0;
    double value_ = 0.0;
};
