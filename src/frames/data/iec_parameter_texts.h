#pragma once

// The failure texts of the IEC 60870-5-101 parameter writes, shared by the
// data director that sends them and the pages that refuse a value outside
// the parameter's range before anything is sent.

inline constexpr const char *kPeriodicIntervalNotSetText = "Интервал периодических данных не установлен";
inline constexpr const char *kEnergyTimeNotSetText = "Время для спорадической передачи энергии не установлено";
inline constexpr const char *k2TUTimeoutNotSetText = "2TU Таймаут не установлен";
inline constexpr const char *k2TUCountNotSetText = "Количестов 2TU каналов не установлено";
inline constexpr const char *k2TCCountNotSetText = "Количестов 2TС каналов не установлено";
