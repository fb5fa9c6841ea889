/*
 * Decides from an application layer's kind and reported capabilities which configuration commands
 * the pages may offer.
 */
#include "frames/pages/layer_commands.h"

#include "devices/core/application_layer.h"

bool IsIec101Layer(const zvkTApplicationLayer &layer)
{
    switch (layer.GetKind()) {
    case ApplicationLayerKind::Iec101:
    case ApplicationLayerKind::Iec101_5:
    case ApplicationLayerKind::Iec101_18:
    case ApplicationLayerKind::Iec101_0x21:
        return true;
    default:
        return false;
    }
}

bool CanCommandTUOutputs(zvkTApplicationLayer &layer)
{
    return layer.GetTUCount() > 0;
}

bool CanExchangeClock(const zvkTApplicationLayer &layer)
{
    // Either condition is enough: a nonzero time layout enables the page even where SupportsTime
    // is false.
    return layer.SupportsTime() || layer.GetTimeLayout() != 0;
}

bool CanExchangeSettings(const zvkTApplicationLayer &layer)
{
    const std::int32_t kind = layer.GetSettingFormat();
    return kind == 1 || kind == 2;
}

bool CanExchangeJournalMasks(const zvkTApplicationLayer &layer)
{
    // Of the IEC 101 kinds only Iec101_5 passes; every other kind passes on the support flag
    // alone.
    return layer.SupportsJournalMaskConfig() &&
           (!IsIec101Layer(layer) || layer.GetKind() == ApplicationLayerKind::Iec101_5);
}
