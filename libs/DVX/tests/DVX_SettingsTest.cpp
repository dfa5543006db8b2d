/*
 * Checks two sets of settings kept in the registry: the values written on first use, the round
 * trip through a key, and the program-wide object. The tests that need a clean state take a key of
 * their own from FreshKey, build the settings on it, and then read the same key directly, so that
 * what is stored is checked apart from what the getters return. The test of the shared instance
 * works on the program's own settings key and changes nothing there itself.
 */
#include "DVX_DeviceSettings.h"
#include "DVX_SerialSearchSettings.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A key of the test's own under the user's hive, emptied first.
win::RegKey_t FreshKey(const std::wstring& name) {
    const win::RegKey_t parent(win::GetCurrentUserKey(), L"Software\\Vorlix\\DvxTests");
    if (parent.HasSubKey(name)) {
        parent.DeleteSubKey(name);
    }
    return win::RegKey_t(parent, name);
}

// Starts from 0xFF, neither 0 nor 1, so a query that left the byte alone could not pass for a
// stored flag.
std::uint8_t ReadBoolByte(const win::RegKey_t& key, const std::wstring& name) {
    std::uint8_t byte = 0xFF;
    key.QueryValue(name, win::RegBinary, &byte, 1);
    return byte;
}

TEST(DeviceSettings, FirstUseWritesEveryDefault) {
    const win::RegKey_t key = FreshKey(L"Defaults");
    dvx::DeviceSettings_t settings(key);
    EXPECT_EQ(settings.LastDevice().GetValue(), L"");
    EXPECT_TRUE(settings.TurnOff().GetValue());
    EXPECT_TRUE(settings.RouteCalcData().GetValue());

    // Five texts and two flags, the seven names checked below.
    EXPECT_EQ(key.GetValueCount(), 7u);
    for (const wchar_t* name :
         {L"LastDevice", L"PpdLocation", L"PalmLocation", L"SerialBaudRate", L"WindowsMobileLocation"}) {
        EXPECT_EQ(key.QueryString(name), L"") << name;
    }
    EXPECT_EQ(ReadBoolByte(key, L"TurnOff"), 1);
    EXPECT_EQ(ReadBoolByte(key, L"RouteCalcData"), 1);
}

TEST(DeviceSettings, RoundTripThroughTheRegistry) {
    const win::RegKey_t key = FreshKey(L"RoundTrip");
    {
        dvx::DeviceSettings_t settings(key);
        settings.LastDevice().Set(L"USB Aviation Data Card Programmer");
        settings.SerialBaudRate().Set(L"57600");
        settings.TurnOff().Set(false);
        settings.WindowsMobileLocation().Set(L"Storage Card");
    }
    // A value of the wrong type reads as its default and is written back.
    const std::uint32_t dword = 0;
    // Zero would read as false if its bytes were taken for a flag, so the true expected below can
    // only be the default.
    key.SetValue(L"RouteCalcData", win::RegDword, &dword, sizeof dword);

    // A second object on the same key: what it returns has been through the registry.
    dvx::DeviceSettings_t settings(key);
    EXPECT_EQ(settings.LastDevice().GetValue(), L"USB Aviation Data Card Programmer");
    EXPECT_EQ(settings.SerialBaudRate().GetValue(), L"57600");
    EXPECT_FALSE(settings.TurnOff().GetValue());
    EXPECT_EQ(settings.WindowsMobileLocation().GetValue(), L"Storage Card");
    EXPECT_EQ(settings.PpdLocation().GetValue(), L"");
    EXPECT_TRUE(settings.RouteCalcData().GetValue());
    EXPECT_EQ(ReadBoolByte(key, L"RouteCalcData"), 1);
    EXPECT_EQ(ReadBoolByte(key, L"TurnOff"), 0);
}

TEST(DeviceSettings, TheProgramsObjectLivesUnderItsSettingsKey) {
    dvx::DeviceSettings_t& settings = dvx::DeviceSettings_t::Instance();
    EXPECT_EQ(&settings, &dvx::DeviceSettings_t::Instance());
    EXPECT_EQ(settings.LastDevice().GetKey().GetPath(), win::GetProgramSettingsKey().GetPath());
    EXPECT_TRUE(win::GetProgramSettingsKey().HasValue(L"WindowsMobileLocation"));
}

TEST(SerialSearchSettings, Defaults) {
    const win::RegKey_t key = FreshKey(L"Serial");
    dvx::SerialSearchSettings_t settings(key);
    EXPECT_EQ(settings.SerialPort().GetValue(), L"Automatic");
    EXPECT_TRUE(settings.GetDoSerial());
    EXPECT_TRUE(settings.DoAutoSerial().GetValue());
    EXPECT_EQ(key.QueryString(L"SerialPort"), L"Automatic");
    EXPECT_EQ(ReadBoolByte(key, L"DoSerial"), 1);
    EXPECT_EQ(ReadBoolByte(key, L"DoAutoSerial"), 1);
}

}  // namespace
