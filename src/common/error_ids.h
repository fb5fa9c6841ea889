#pragma once

#include <cstdint>

// The one numbering of program errors and packet statistics that
// connections, protocols and the pipe server record in their counters.
// Ids 22, 24, 47 and 49 count packets; they are not errors.
enum ErrorId : uint32_t
{
    ErrorLockAbandoned = 8,
    ErrorClosePort = 9,
    ErrorWrite = 10,
    ErrorRead = 12,
    ErrorPurge = 13,
    ErrorOpenComPort = 14,
    ErrorSetBaudRate = 15,
    ErrorBadBaudRate = 16,
    ErrorGetBaudRate = 17,
    ErrorSetTimeouts = 18,
    ErrorGetTimeouts = 19,
    ErrorReceivedSizeDiffers = 20,
    ErrorWriteFrame = 21,
    StatFramesSent = 22,
    ErrorReadFrame = 23,
    StatFramesReceived = 24,
    ErrorCrc = 25,
    ErrorDataSizeMismatch = 27,
    ErrorFrameTooLarge = 29,
    ErrorSuspiciousCrc = 30,
    ErrorReplyAddress = 32,
    ErrorNotModbus = 33,
    ErrorReplyFunction = 34,
    ErrorPortLocked = 35,
    ErrorFileRecordChecksum = 36,
    ErrorFileRecordSize = 37,
    ErrorFileHeaderChecksum = 38,
    ErrorPipeConnect = 39,
    ErrorTcpIpOpen = 40,
    ErrorPrmBit = 41,
    ErrorRequestNack = 42,
    ErrorControlFunction = 43,
    ErrorExpectedFixedFrame = 44,
    ErrorSendNack = 45,
    ErrorExpectedVariableFrame = 46,
    StatFixedFramesReceived = 47,
    ErrorLengthCopyDiffers = 48,
    StatSpontaneous = 49,
    // Setting or clearing telecontrol output n (1 to 9) failed: 1499 + n.
    ErrorTuFirst = 1500,
    ErrorTuLast = 1508,
    // A Modbus exception reply with code c is recorded as 4000 + c.
    ErrorModbusExceptionBase = 4000,
};

constexpr uint32_t TuErrorId(unsigned outputNumber) { return ErrorTuFirst - 1 + outputNumber; }
constexpr uint32_t ModbusExceptionErrorId(unsigned exceptionCode)
{
    return ErrorModbusExceptionBase + exceptionCode;
}

// Whether an id counts packets rather than marks a failure.
constexpr bool IsPacketStatistic(uint32_t id)
{
    return id == StatFramesSent || id == StatFramesReceived || id == StatFixedFramesReceived || id == StatSpontaneous;
}
