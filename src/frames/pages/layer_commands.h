#pragma once

// Which configuration commands a device's application layer can carry out,
// so that the pages offer only commands that reach the device.

class zvkTApplicationLayer;

bool IsIec101Layer(const zvkTApplicationLayer &layer);
// The TU window: the layer has outputs and commands them (a command block
// on Modbus, one command per output on IEC 60870-5-101).
bool CanCommandTUOutputs(zvkTApplicationLayer &layer);
// The time page: the layer sets the clock, the meters that report time
// support and the input modules whose clock has a layout of its own alike
// (over IEC 60870-5-101 as a clock synchronisation). Whether the clock can
// also be read is the layer's IsTimeSetOnly.
bool CanExchangeClock(const zvkTApplicationLayer &layer);
// The setpoint page: the layer's kind has a setpoint block it exchanges
// (kinds 1 and 2; over IEC 60870-5-101 the format-2 block as parameters).
bool CanExchangeSettings(const zvkTApplicationLayer &layer);
// The alarm-mask page: the layer has the record and a form to exchange it
// (over IEC 60870-5-101 only code 5 carries it, as a parameter).
bool CanExchangeJournalMasks(const zvkTApplicationLayer &layer);
