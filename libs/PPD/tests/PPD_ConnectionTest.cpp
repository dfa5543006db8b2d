// The connection's count and name, its initialisation failures and the
// command stream's sizes and messages, against the simulated handheld.

#include "GLO_Exception.h"
#include "PDASIM_PocketPc.h"
#include "PPD_CommandStream.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

namespace {

using ppd::Connection_t;

// Each test gets a fresh simulated handheld that reports version 110. Connection_t::Instance() is
// shared by the whole process, however, so a test must leave the connection closed for the next
// one.
class ConnectionTest : public testing::Test {
protected:
    pdasim::ScopedPocketPc_t m_handheld{110};
};

TEST_F(ConnectionTest, NestedOpensInitialiseOnceAndTheLastCloseEndsTheLink) {
    Connection_t& connection = Connection_t::Instance();
    {
        const ppd::ConnectionGuard_t outer(connection);
        connection.SetName(L"Trova Pocket");
        {
            const ppd::ConnectionGuard_t inner(connection);
            EXPECT_EQ(connection.GetOpenCount(), 2);
        }
        // Closing the inner guard only lowers the count from 2 to 1, so the link stays up and the
        // name survives.
        EXPECT_EQ(m_handheld.Device().GetUninitCount(), 0);
        EXPECT_EQ(connection.GetName(), L"Trova Pocket");
    }
    EXPECT_EQ(connection.GetOpenCount(), 0);
    EXPECT_EQ(m_handheld.Device().GetInitCount(), 1);
    EXPECT_EQ(m_handheld.Device().GetUninitCount(), 1);
}

TEST_F(ConnectionTest, AReinitialiseRequestStartsTheLinkAfreshAndResetsTheName) {
    Connection_t& connection = Connection_t::Instance();
    connection.RequestReinitialise();  // closed: nothing to do
    // Keeps the count above zero for the rest of the test, so the second initialisation can come
    // only from the request and not from a first open.
    const ppd::ConnectionGuard_t held(connection);
    connection.SetName(L"Trova Pocket");
    connection.RequestReinitialise();
    {
        const ppd::ConnectionGuard_t again(connection);
        // The pending request makes this nested open end the link and start it again: two
        // initialisations, one uninitialisation, and the default name back in place.
        EXPECT_EQ(m_handheld.Device().GetInitCount(), 2);
        EXPECT_EQ(m_handheld.Device().GetUninitCount(), 1);
        EXPECT_EQ(connection.GetName(), L"Pocket PC");
    }
    {
        const ppd::ConnectionGuard_t third(connection);
        // The request was used up by the previous open, so this one leaves the count at 2.
        EXPECT_EQ(m_handheld.Device().GetInitCount(), 2);
    }
}

// Covers the three ways a start can fail: the call itself returns an error, the record's result is
// an error, or the event is never signalled. The messages print the codes as signed 32-bit
// numbers, so 0x80004005 becomes -2147467259; the timeout has no code to print.
TEST_F(ConnectionTest, InitialisationFailuresLeaveTheConnectionClosed) {
    struct Case {
        const char* key;
        const char* answer;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"init", "0x80004005", L"Pocket PCResult: -2147467259"},
        {"init.result", "0x8007001F", L"Pocket PCResult: -2147024865"},
        {"init.event", "never", L"Pocket PC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Empties the faults of the previous case; a leftover "init" failure would hide the later
        // stages.
        m_handheld.WriteFile("faults", "");
        m_handheld.SetFault(c.key, c.answer);
        // The device's counter runs on across the cases, so each one compares against its own
        // starting value.
        const int uninits = m_handheld.Device().GetUninitCount();
        try {
            Connection_t::Instance().Open();
            ADD_FAILURE() << "opened";
        } catch (const ppd::InitializationError_t& failure) {
            EXPECT_EQ(failure.GetMessage(), c.message);
            EXPECT_EQ(failure.GetDeviceName(), L"Pocket PC");
        }
        EXPECT_EQ(Connection_t::Instance().GetOpenCount(), 0);
        // A failed start must still be paired with exactly one uninitialisation, whichever stage
        // failed.
        EXPECT_EQ(m_handheld.Device().GetUninitCount(), uninits + 1);
    }
}

TEST_F(ConnectionTest, AFailedInvokeNamesTheCallTheLibraryAndTheInputSize) {
    // The fault carries both the invoke result and the handheld's last error, 5. The first shows
    // up in the message, the second in GetSubId and GetLastError.
    m_handheld.SetFault("GetUnitId", "fail:0x80004005:5");
    const ppd::ConnectionGuard_t held(Connection_t::Instance());
    try {
        ppd::GetUInt32(ppd::LinkLibrary, "GetUnitId");
        FAIL() << "no error";
    } catch (const ppd::Error_t& failure) {
        const std::wstring& message = failure.GetMessage();
        EXPECT_EQ(message.rfind(L"Pocket PC\n", 0), 0U);
        const std::wstring tail = L"\nInvoke Result: -2147467259\nCalling 'GetUnitId' on 'TrovaRAPI\nInput Size: 0";
        // Stops the test before the subtraction below, which would wrap around on a message
        // shorter than the tail. Only the head and the tail are compared, leaving the text between
        // them open.
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
        EXPECT_EQ(failure.GetSubId(), "5");
        EXPECT_EQ(failure.GetLastError(), 5U);
    }
}

TEST_F(ConnectionTest, FixedSizeValuesAcceptOnlyTheirSize) {
    const ppd::ConnectionGuard_t held(Connection_t::Instance());
    EXPECT_EQ(ppd::GetUInt32(ppd::LinkLibrary, "GetTrovaRAPIVersion"), 110U);
    EXPECT_EQ(ppd::GetUInt32(ppd::LinkLibrary, "GetUnitId"), 3735928559U);
    // A handheld that answers garbage fails the link, naming the call: a
    // communication error, never the program's own fault.
    const std::pair<const char*, std::size_t> values[] = {
        {"GetUnitId", 4}, {"GetWaypointCount", 4}, {"GetTrackCount", 4}, {"GetTrovaRAPIVersion", 4}, {"GetUnitInfo", 44}};
    for (const auto& [function, size] : values) {
        for (const char* fault : {"short", "long", "oversize"}) {
            SCOPED_TRACE(std::string(function) + " " + fault);
            m_handheld.SetFault(function, fault);
            try {
                ppd::GetValueBytes(ppd::LinkLibrary, function, size);
                ADD_FAILURE() << "taken";
            } catch (const ppd::Exception_t& failure) {
                // Catching the base type accepts different exceptions for replies that are too
                // short and too long; what counts is that each names the device and the function.
                EXPECT_EQ(failure.GetDeviceName(), L"Pocket PC");
                EXPECT_NE(failure.GetMessage().find(L"'" + std::wstring(function, function + std::strlen(function)) +
                                                    L"'"),
                          std::wstring::npos);
            }
        }
        m_handheld.SetFault(function, "");
    }
}

TEST_F(ConnectionTest, AnExchangeTakesExactlyItsRecordAndOverflowsOnMore) {
    // The file holds a 60-byte description and 48 bytes of points. The count of 2 expected below
    // means 24 bytes a point, and it replaces the 'T' bytes at offset 4.
    m_handheld.WriteFile("tracks/0000.trk", std::string(60, 'T') + std::string(48, '\0'));
    const ppd::ConnectionGuard_t held(Connection_t::Instance());
    const std::array<std::uint8_t, 4> index{};
    std::array<std::uint8_t, 60> description{};
    ASSERT_TRUE(ppd::Exchange(ppd::LinkLibrary, "GetTrackDescription", index, description));
    EXPECT_EQ(description[0], 'T');
    EXPECT_EQ(ppd::ReadUInt32(&description[4]), 2U);  // the handheld counts the points
    m_handheld.SetFault("GetTrackDescription", "short");
    // A short reply is an ordinary false, while a long one throws because it does not fit the
    // caller's record.
    EXPECT_FALSE(ppd::Exchange(ppd::LinkLibrary, "GetTrackDescription", index, description));
    m_handheld.SetFault("GetTrackDescription", "long");
    EXPECT_THROW(ppd::Exchange(ppd::LinkLibrary, "GetTrackDescription", index, description),
                 ppd::MemoryOverflow_t);
    std::vector<std::uint8_t> empty;
    // An empty reply buffer is a mistake of the caller, so it raises an assertion and not a link
    // error.
    EXPECT_THROW(ppd::InvokeNoInput(ppd::LinkLibrary, "GetUnitId", empty), glo::Assert_t);
}

TEST_F(ConnectionTest, TheTraceHoldsEachCallsBytes) {
    const ppd::ConnectionGuard_t held(Connection_t::Instance());
    const std::array<std::uint8_t, 4> index{2, 0, 0, 0};
    std::array<std::uint8_t, 60> description{};
    // No track was written for this test, so index 2 finds nothing and the exchange returns false.
    EXPECT_FALSE(ppd::Exchange(ppd::LinkLibrary, "GetTrackDescription", index, description));
    ppd::GetUInt32(ppd::LinkLibrary, "GetTrovaRAPIVersion");
    const std::vector<std::string> trace = m_handheld.ReadTrace();
    ASSERT_EQ(trace.size(), 2U);
    // The tab-separated fields are library, function, input bytes, reply bytes and result. Index 2
    // appears in little-endian order as 02000000, and the result is 0 even though the reply is
    // empty.
    EXPECT_EQ(trace[0], "TrovaRAPI\tGetTrackDescription\t02000000\t\t0");
    // Version 110 is 0x6e, hence the reply 6e000000; the input field is empty because the call
    // sends none.
    EXPECT_EQ(trace[1], "TrovaRAPI\tGetTrovaRAPIVersion\t\t6e000000\t0");
}

}  // namespace

namespace {

TEST(ConnectionWithoutHandheldTest, NoHandheldFolderFailsTheOpenAtOnce) {
    pdasim::ScopedPocketPc_t handheld(110);
    // The simulated handheld lives in this folder, so removing it leaves nothing to connect to.
    // The count must still be 0 afterwards, as the connection outlives the test.
    std::filesystem::remove_all(handheld.GetFolder());
    EXPECT_THROW(Connection_t::Instance().Open(), ppd::InitializationError_t);
    EXPECT_EQ(Connection_t::Instance().GetOpenCount(), 0);
}

}  // namespace
