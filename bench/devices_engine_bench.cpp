// What the Modbus request engine costs on the processor for the largest
// model: turning a queue of every data type into merged, split and sorted
// reads, and cutting a full set of replies back into the description table.

#include "description/description_table.h"
#include "devices/modbus/modbus_model_layers.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The RV7702-AM layer with firmware 30 and later, the largest description;
// the separation reaches the engine's realised ranges and reply data.
class LargestLayer : public zvkTModbusApplicationLayerDevice5
{
public:
    LargestLayer()
    {
        SetDeviceCode(5);
        SetFirmwareVersion(30);
        LoadDescription();
        GetDataTypeList(types_);
    }

    void QueueEveryType()
    {
        for (const TDescriptionPair &type : types_)
            AddDataType(type.TypeId, type.SubId);
    }

    // Realised ranges and zero-filled reply data as a successful send of
    // the planned reads would leave them.
    void PrepareReplies()
    {
        realisedRequests_.clear();
        replyData_.clear();
        for (const TModbusStructFlowRequest &request : subRequests_) {
            TModbusRealRequest real;
            BuildRealRequest(request, real);
            replyData_.resize(replyData_.size() + realisedRequests_.back().Length / 8);
        }
    }

    std::size_t TypeCount() const { return types_.size(); }

private:
    std::vector<TDescriptionPair> types_;
};

void BM_PlanEveryTypeRv7702(benchmark::State &state)
{
    LargestLayer layer;
    std::size_t reads = 0;
    for (auto _ : state) {
        layer.QueueEveryType();
        layer.BuildDataRequest();
        reads = layer.SubRequests().size();
        layer.ClearRequests();
    }
    state.counters["types"] = static_cast<double>(layer.TypeCount());
    state.counters["reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_PlanEveryTypeRv7702)->Unit(benchmark::kMicrosecond);

void BM_SeparateEveryTypeRv7702(benchmark::State &state)
{
    LargestLayer layer;
    layer.QueueEveryType();
    layer.BuildDataRequest();
    for (auto _ : state) {
        layer.PrepareReplies();
        layer.SeparateReplies();
    }
    state.counters["reads"] = static_cast<double>(layer.SubRequests().size());
}
BENCHMARK(BM_SeparateEveryTypeRv7702)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
