// A stop asked of a layer holds until the layer is cleared for its next run.
// A reader's worker learns of its stop from its own flag, which is set apart
// from the layer's stop and may come later: in between, the worker runs on
// from the exchange the stop ended into its next one. That one must not
// reach the device or wait for the port either. The worker's way is played
// here in order, one exchange after the other, on a Modbus and an
// IEC 60870-5-101 line.

#include "devices/core/application_layer.h"
#include "devices/iec101_simulated_device.h"
#include "devices/model_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace {

// A device on a simulated line and what it has received so far.
class StoppedLine
{
public:
    virtual ~StoppedLine() = default;
    virtual zvkTApplicationLayer &Layer() = 0;
    virtual std::size_t Received() = 0;
};

class ModbusLine : public StoppedLine
{
public:
    zvkTApplicationLayer &Layer() override { return line_.layer(); }
    std::size_t Received() override { return line_.sim().RequestCount(); }

private:
    ModelLine line_{4136, 2};
};

class Iec101Line : public StoppedLine
{
public:
    zvkTApplicationLayer &Layer() override { return *device_.layer; }
    std::size_t Received() override { return device_.secondary->ReceivedFrames().size(); }

private:
    IecDevice device_{5};
};

} // namespace

TEST(LayerStop, HoldsForEveryExchangeUntilCleared)
{
    struct Case
    {
        const char *Name;
        std::function<std::unique_ptr<StoppedLine>()> Make;
    };
    const Case cases[] = {
        {"Modbus RTU", [] { return std::make_unique<ModbusLine>(); }},
        {"IEC 60870-5-101", [] { return std::make_unique<Iec101Line>(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<StoppedLine> line = c.Make();
        zvkTApplicationLayer &layer = line->Layer();
        ASSERT_TRUE(layer.IsDevicePresent()) << "the device answers before the stop";

        layer.RequestStop();
        const std::size_t received = line->Received();
        EXPECT_FALSE(layer.IsDevicePresent()) << "the exchange the stop meets";
        EXPECT_FALSE(layer.IsDevicePresent()) << "the exchange after it, its worker not yet told";
        EXPECT_FALSE(layer.IsDevicePresent()) << "and the one after that";
        EXPECT_EQ(line->Received(), received) << "nothing reached the device after the stop";

        EXPECT_TRUE(layer.ClearStop());
        EXPECT_TRUE(layer.IsDevicePresent()) << "a cleared layer runs again";
        EXPECT_GT(line->Received(), received);
    }
}
