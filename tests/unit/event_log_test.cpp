/*
 * Checks the event log layer through RecordingEventLog. An EventSource pairs a writer, which the
 * log hands out for a source name, with a first event id, and reportEvent formats its text and
 * appends a record of source, id, type and text. The tests cover several things: per-source id
 * numbering, the fixed numeric values of EventType, the 255-unit cut on record text, and distinct
 * ids when one source is used from several threads.
 */
#include "common/event_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "recording_event_log.hpp"

namespace n4 {
namespace {

using test::RecordingEventLog;

// Reports from the two sources are interleaved so that a shared counter would show. The host's
// records get 1 and 2 and the engine's get 21 and 22, each counting on from its own first id.
TEST(EventLogTest, EachSourceNumbersItsRecordsFromItsOwnStart) {
    RecordingEventLog log;
    EventSource engine(log.writerFor(kEngineSourceName), kEngineFirstEventId);
    EventSource host(log.writerFor(kHostSourceName), kHostFirstEventId);

    reportEvent(host, EventType::kWarning, u"run N4 windows update normally.");
    reportEvent(engine, EventType::kInformation, u"initDev devData= %s", u"line");
    reportEvent(host, EventType::kError,
                u"start service control dispatcher failed, GetLastErrorCode: %d", 1063);
    reportEvent(engine, EventType::kSuccess, u"enter initDev 1");

    const auto records = log.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].source, u"VexaN4WindowsUpdateService");
    EXPECT_EQ(records[0].id, 1u);
    EXPECT_EQ(records[0].type, EventType::kWarning);
    EXPECT_EQ(records[1].source, u"N4UpgradeProcess");
    EXPECT_EQ(records[1].id, 21u);
    EXPECT_EQ(records[1].text, u"initDev devData= line");
    EXPECT_EQ(records[2].id, 2u);
    EXPECT_EQ(records[2].type, EventType::kError);
    EXPECT_EQ(records[2].text, u"start service control dispatcher failed, GetLastErrorCode: 1063");
    EXPECT_EQ(records[3].id, 22u);
    EXPECT_EQ(records[3].type, EventType::kSuccess);
}

// These are the Win32 event log type constants, so reordering or renumbering the enum fails here.
TEST(EventLogTest, EventTypesKeepTheirWin32Values) {
    EXPECT_EQ(static_cast<int>(EventType::kSuccess), 0x0000);
    EXPECT_EQ(static_cast<int>(EventType::kError), 0x0001);
    EXPECT_EQ(static_cast<int>(EventType::kWarning), 0x0002);
    EXPECT_EQ(static_cast<int>(EventType::kInformation), 0x0004);
}

// A formatted 300-unit argument, a raw 255-unit text that fits exactly and a raw 256-unit text
// that loses one unit all end at 255 units, so the cut applies with or without conversions.
TEST(EventLogTest, RecordsAreCutTo255CodeUnits) {
    RecordingEventLog log;
    EventSource engine(log.writerFor(kEngineSourceName), kEngineFirstEventId);
    reportEvent(engine, EventType::kInformation, u"%s", std::u16string(300, u'x'));
    reportEvent(engine, EventType::kInformation, std::u16string(255, u'y'));
    reportEvent(engine, EventType::kInformation, std::u16string(256, u'z'));
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::u16string(255, u'x'));
    EXPECT_EQ(texts[1], std::u16string(255, u'y'));
    EXPECT_EQ(texts[2], std::u16string(255, u'z'));
}

// Four threads of 500 reports give 2000 records. The set drops any repeated id, so a size of 2000
// with smallest 1 and largest 2000 means the ids are exactly 1 to 2000.
TEST(EventLogTest, ConcurrentReportsNeverShareAnId) {
    RecordingEventLog log;
    EventSource host(log.writerFor(kHostSourceName), kHostFirstEventId);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&host, t] {
            for (int i = 0; i < kPerThread; ++i) {
                reportEvent(host, EventType::kInformation, u"thread %d report %d", t, i);
            }
        });
    }
    for (auto& t : threads) t.join();

    std::set<std::uint32_t> ids;
    for (const auto& r : log.records()) ids.insert(r.id);
    ASSERT_EQ(ids.size(), std::size_t{kThreads * kPerThread});
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), std::uint32_t{kThreads * kPerThread});
}

}  // namespace
}  // namespace n4
