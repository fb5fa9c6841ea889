#pragma once

// The Modbus register map shared by every model: register addresses as sent in the
// PDU (0-based), the sizes of the multi-register fields, and the registers that only
// one model uses. The struct numbers that tie a described register block to its read
// function (STRUCT_COILS and the others) live with the description table.

#include <cstdint>

// Registers of every model.
inline constexpr uint16_t REG_IDENTIFICATION = 0x2000;     // 5 registers
inline constexpr uint16_t REG_IDENTIFICATION_EXT = 0x2005; // 4 registers
inline constexpr uint16_t REG_SETTINGS_FORMAT1 = 0x1000;   // setpoint block, 25 registers
inline constexpr uint16_t REG_SETTINGS_FORMAT2 = 0x1000;   // setpoint block, format 2
inline constexpr uint16_t REG_JOURNAL_MASKS = 0x1100;      // 2 registers
inline constexpr uint16_t REG_PROFILES_CONFIG = 0x1102;    // 6 registers
inline constexpr uint16_t REG_PROFILES_RECORDING = 0x1108;
inline constexpr uint16_t REG_SEASONS_READ = 0x024D;   // 3 registers
inline constexpr uint16_t REG_SEASONS_WRITE = 0x8027;  // 3 registers
inline constexpr uint16_t REG_SETTINGS_PASSWORD = 0x7FD0;
inline constexpr uint16_t REG_COUNTER_PASSWORD = 0x7FD2; // also guards the journals
inline constexpr uint16_t REG_TU_CONTROL = 0x7FE0; // output mask, TU_CONTROL_KEY, hold times
inline constexpr uint16_t REG_FIX_DATA = 0x8000; // value = mask of what to latch
inline constexpr uint16_t REG_CLEAR_STATE = 0x8001;
inline constexpr uint16_t REG_CLEAR_TU_LATCH = 0x8002;
inline constexpr uint16_t REG_ACCESS_MODE = 0x8010;
inline constexpr uint16_t REG_DEVICE_ADDRESS = 0x8011;
inline constexpr uint16_t REG_BAUD_RATE = 0x8012;
inline constexpr uint16_t REG_PROTOCOL = 0x8013;
inline constexpr uint16_t REG_PARITY_IP = 0x8014; // parity on serial devices, IPv4 address (2 registers) on TCP/IP
inline constexpr uint16_t REG_NETMASK = 0x8016;   // 2 registers
inline constexpr uint16_t REG_TIME_SYNC = 0x801F;
inline constexpr uint16_t REG_TIME = 0x8020; // 4 registers
inline constexpr uint16_t REG_CLEAR_ENERGY_COUNTERS = 0x8024;
inline constexpr uint16_t REG_CLEAR_TS_COUNTERS = 0x8025;
inline constexpr uint16_t REG_CLEAR_JOURNAL = 0x8026; // value = the journal's file number
inline constexpr uint16_t REG_FILE_WINDOW_FILE = 0xA000;
inline constexpr uint16_t REG_FILE_WINDOW_RECORD = 0xA001;
inline constexpr uint16_t REG_FILE_WINDOW_DATA = 0xA002;
inline constexpr uint16_t REG_RELOCATION_TABLE = 0x0100;

// Sizes of the multi-register fields, in registers.
inline constexpr uint16_t REG_IDENTIFICATION_COUNT = 5;
inline constexpr uint16_t REG_IDENTIFICATION_EXT_COUNT = 4;
inline constexpr uint16_t REG_SETTINGS_FORMAT1_COUNT = 25;
inline constexpr uint16_t REG_JOURNAL_MASKS_COUNT = 2;
inline constexpr uint16_t REG_PROFILES_CONFIG_COUNT = 6;
inline constexpr uint16_t REG_SEASONS_COUNT = 3;
inline constexpr uint16_t REG_IP_ADDRESS_COUNT = 2;
inline constexpr uint16_t REG_NETMASK_COUNT = 2;
inline constexpr uint16_t REG_TIME_COUNT = 4;

// The second word of every TU command written to REG_TU_CONTROL.
inline constexpr uint16_t TU_CONTROL_KEY = 0x0039;

// Password lengths, in bytes.
inline constexpr int SETTINGS_PASSWORD_SIZE = 4;
inline constexpr int COUNTER_PASSWORD_SIZE = 4;

// Values written to REG_ACCESS_MODE right before a protected write.
inline constexpr uint16_t ACCESS_MODE_ADDRESS = 0; // device address, IPv4 address or mask
inline constexpr uint16_t ACCESS_MODE_LINE = 1;    // speed and parity
inline constexpr uint16_t ACCESS_MODE_SETTINGS = 2;
inline constexpr uint16_t ACCESS_MODE_PASSWORD = 3; // before a password change
inline constexpr uint16_t ACCESS_MODE_PROTOCOL = 4;
inline constexpr uint16_t ACCESS_MODE_CLEAR_JOURNAL = 5; // every clear: counters and journals

// Registers of single models.
inline constexpr uint16_t REG_KX4105_OUTPUT_STATES = 0x0200; // read with function 4
inline constexpr uint16_t REG_KX4105_STATE_WORD = 0x0201;    // low byte
inline constexpr uint16_t REG_KX4105_HOLD_TIMES = 0x1100;
inline constexpr uint16_t REG_KX4107_BOUNCE_CONFIG = 0x1100; // KX4107 and KX4109
inline constexpr uint16_t REG_KX4107_INPUT_MASK = 0x1105;    // KX4107 and KX4109
inline constexpr uint16_t REG_KX4123_MEASUREMENT = 0x0200;   // ADC code and measured value
inline constexpr uint16_t REG_KX4123_FILTER_READ = 0x0204;
inline constexpr uint16_t REG_KX4123_ADC_MODE = 0x1100;
inline constexpr uint16_t REG_KX4123_CALIBRATION_START = 0x1101; // + calibration type 0 to 3; value 15
inline constexpr uint16_t REG_KX4123_FILTER_WRITE = 0x1105;
inline constexpr uint16_t REG_KX4123_TABLE_BLOCK = 0x1106; // thermocouple table
inline constexpr uint16_t REG_KX4123_TABLE_BLOCK_COUNT = 260;
inline constexpr uint16_t REG_KX4136_SENSORS = 0x0200; // sensor count, then the sensor words
inline constexpr uint16_t COIL_KX4136_TU_STATE = 0x0000;
inline constexpr uint16_t REG_KX4136_LIMITS = 0x1000; // limits and TU-control sensor index, 3 registers
inline constexpr uint16_t REG_KX4136_REFERENCE_TEMPERATURE_READ = 0x1003;
inline constexpr uint16_t REG_KX4136_SENSOR_SEARCH = 0x1100;
inline constexpr uint16_t REG_KX4136_REFERENCE_TEMPERATURE_WRITE = 0x1101;
inline constexpr uint16_t REG_KX4136_TU_STATE_COUNT = 3; // written through REG_TU_CONTROL
