/*
 * Checks how reports are merged into groups, capped, batched for upload and taken off again once
 * the upload is acknowledged. A signal's key decides its group; when there is no room for a new
 * group, its count goes to an overflow counter per component. A batch is a copy that leaves the
 * groups alone, and its entries later tell acknowledge how much to subtract, so reports that
 * arrive in between are kept. The last two tests go through report_detailed and the shared
 * aggregator, which has to be reset first and is read through its lock.
 */
#include "signals/aggregator.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"

namespace {

using signals::Aggregator;
using signals::Component;
using signals::GroupEntry;
using signals::OverflowEntry;
using signals::Severity;
using signals::Signal;
using signals_test::make;

// The key joins component, code, error class and the first frame as file:line:function. Missing
// parts stay empty but keep their separators. The second frame, src/b.cpp, has no part in it, so
// two reports that differ only further down the stack share a group.
TEST(GroupKey, Parts) {
  Signal s = make("client.stream.dropped");
  EXPECT_EQ(signals::group_key(s), "client_desktop|client.stream.dropped||");
  s.error_class = "IoError";
  s.frames = {{"src/a.cpp", 7, std::nullopt}, {"src/b.cpp", 1, "x"}};
  EXPECT_EQ(signals::group_key(s), "client_desktop|client.stream.dropped|IoError|src/a.cpp:7:");
  s.frames[0].function = "run";
  s.component = Component::client_ios;
  EXPECT_EQ(signals::group_key(s), "client_ios|client.stream.dropped|IoError|src/a.cpp:7:run");
}

TEST(Aggregator, MergesIntoOneGroup) {
  Aggregator a;
  Signal first = make("client.a", 200);
  first.severity = Severity::error;
  first.attrs = {{"reason", "x"}};
  first.version = "1.0";
  first.platform = "linux-x86_64";
  first.frames = {{"src/a.cpp", 1, std::nullopt}};
  a.record(first);

  Signal second = make("client.a", 100);
  // The second report starts earlier and ends later than the first, so the group must widen on
  // both sides: the smaller first_ts, 100, and the larger last_ts, 300.
  second.last_ts = 300;
  second.severity = Severity::warning;
  second.platform = "other";
  // The extra frame does not change the key, so the reports still merge, and the group keeps the
  // frames of its first report.
  second.frames = {{"src/a.cpp", 1, std::nullopt}, {"src/later.cpp", 9, std::nullopt}};
  a.record(second);

  ASSERT_EQ(a.groups().size(), 1u);
  const Signal& g = a.groups().begin()->second;
  EXPECT_EQ(g.count, 2u);
  EXPECT_EQ(g.first_ts, 100);
  EXPECT_EQ(g.last_ts, 300);
  // The more severe value stays, whichever report brought it: the later warning does not lower the
  // error.
  EXPECT_EQ(g.severity, Severity::error);
  EXPECT_TRUE(g.attrs.empty());                             // replaced, even by none
  EXPECT_EQ(g.version, std::optional<std::string>("1.0"));  // kept when the new has none
  EXPECT_EQ(g.platform, std::optional<std::string>("linux-x86_64"));
  EXPECT_EQ(g.frames.size(), 1u);
  EXPECT_TRUE(a.dirty());

  // The group stands at 2, and 2 + 999999 would be 1000001, so the count stops at the cap of
  // 1000000.
  Signal third = make("client.a", 150, 999999);
  third.frames = first.frames;
  third.version = "2.0";
  a.record(third);
  EXPECT_EQ(a.groups().begin()->second.count, 1000000u);
  EXPECT_EQ(a.groups().begin()->second.version, std::optional<std::string>("2.0"));
}

// The limit applies to new groups only. With 200 present, the unknown code adds its count of 3 to
// the overflow, while client.g7 still finds its group and rises to 2.
TEST(Aggregator, OverflowBeyondTwoHundredGroups) {
  Aggregator a;
  for (int i = 0; i < 200; ++i) a.record(make("client.g" + std::to_string(i)));
  a.record(make("client.new", 100, 3));
  EXPECT_EQ(a.groups().size(), 200u);
  EXPECT_EQ(a.overflow().at(Component::client_desktop), 3u);
  a.record(make("client.g7"));
  EXPECT_EQ(a.groups().at("client_desktop|client.g7||").count, 2u);
  EXPECT_EQ(a.overflow().at(Component::client_desktop), 3u);
}

TEST(Aggregator, BatchOrderAndLimit) {
  Aggregator a;
  EXPECT_TRUE(a.batch("1.0", "linux-x86_64").signals.empty());
  // The times run backwards, so the group recorded last is the oldest: g59 has 941 and g0 has
  // 1000. The batch takes the oldest first, which gives the two ties at 5 and then the 48 groups
  // from g59 to g12, 50 in all.
  for (int i = 0; i < 60; ++i) a.record(make("client.g" + std::to_string(i), 1000 - i));
  a.record(make("client.tie_b", 5));
  a.record(make("client.tie_a", 5));
  auto b = a.batch("1.0", "linux-x86_64");
  ASSERT_EQ(b.signals.size(), 50u);
  ASSERT_EQ(b.entries.size(), 50u);
  EXPECT_EQ(b.signals[0].code, "client.tie_a");  // equal first_ts: key order
  EXPECT_EQ(b.signals[1].code, "client.tie_b");
  EXPECT_EQ(b.signals[2].code, "client.g59");
  EXPECT_EQ(b.signals[49].code, "client.g12");
  EXPECT_EQ(std::get<GroupEntry>(b.entries[0]).key, "client_desktop|client.tie_a||");
  EXPECT_FALSE(a.groups().empty());  // batching changes nothing
}

TEST(Aggregator, OverflowSignalLeadsTheBatch) {
  Aggregator a;
  for (int i = 0; i < 200; ++i) a.record(make("client.g" + std::to_string(i)));
  a.record(make("client.over", 100, 7));
  auto b = a.batch("1.2 beta", "linux-x86_64");
  // The overflow signal takes one of the 50 places, leaving 49 for groups. It comes first, so a
  // full set of groups cannot crowd it out.
  ASSERT_EQ(b.signals.size(), 50u);
  const Signal& o = b.signals[0];
  EXPECT_EQ(o.code, "client.signals.overflow");
  EXPECT_EQ(o.severity, Severity::warning);
  EXPECT_EQ(o.count, 7u);
  EXPECT_FALSE(o.version.has_value());  // invalid version argument
  EXPECT_EQ(o.platform, std::optional<std::string>("linux-x86_64"));
  EXPECT_TRUE(o.frames.empty());
  const auto& e = std::get<OverflowEntry>(b.entries[0]);
  EXPECT_EQ(e.component, Component::client_desktop);
  EXPECT_EQ(e.count, 7u);
}

TEST(Aggregator, AcknowledgeKeepsWhatArrivedDuringUpload) {
  Aggregator a;
  a.record(make("client.kept", 100, 5));
  a.record(make("client.gone", 100, 5));
  auto b = a.batch("1.0", "linux-x86_64");
  // This arrives after the batch was made. The kept group then stands at 7; acknowledging the 5
  // that were sent leaves 2, and its first time moves to 400 because the earlier part has been
  // delivered. The other group drops to 0 and is removed.
  Signal later = make("client.kept", 400, 2);
  a.record(later);
  // Recording has already set the flag, so it is cleared here; otherwise the check below could not
  // tell whether acknowledge sets it.
  a.set_dirty(false);
  a.acknowledge(b.entries);
  ASSERT_EQ(a.groups().size(), 1u);
  const Signal& g = a.groups().at("client_desktop|client.kept||");
  EXPECT_EQ(g.count, 2u);
  EXPECT_EQ(g.first_ts, 400);
  EXPECT_EQ(g.last_ts, 400);
  EXPECT_TRUE(a.dirty());

  // An entry whose group is gone changes nothing but still marks dirty.
  a.set_dirty(false);
  a.acknowledge({GroupEntry{"client_desktop|client.none||", 1}});
  EXPECT_EQ(a.groups().size(), 1u);
  EXPECT_TRUE(a.dirty());
}

TEST(Aggregator, AcknowledgeOverflowCounters) {
  Aggregator a;
  signals::Spool spool;
  spool.overflow = {{Component::client_desktop, 9}, {Component::client_ios, 0}};
  a.load(spool);
  auto b = a.batch("1.0", "linux-x86_64");
  ASSERT_EQ(b.signals.size(), 1u);  // a counter of 0 is never sent
  a.record(make("client.x"));       // unrelated
  // Part of the counter is taken off: 9 - 4 leaves 5. The next call takes the remaining 5, and a
  // counter that reaches 0 this way is removed from the map.
  a.acknowledge({OverflowEntry{Component::client_desktop, 4}});
  EXPECT_EQ(a.overflow().at(Component::client_desktop), 5u);
  a.acknowledge({OverflowEntry{Component::client_desktop, 5}});
  EXPECT_FALSE(a.overflow().contains(Component::client_desktop));
  EXPECT_EQ(a.overflow().at(Component::client_ios), 0u);  // stays until changed
}

TEST(Aggregator, LoadingSpool) {
  Aggregator a;
  a.record(make("client.before", 50));
  signals::Spool spool;
  // One group exists already, so g0 to g198 fill the other 199 places. The later client.before
  // still merges, as its group is there, and brings the first time down to 10.
  for (int i = 0; i < 250; ++i)
    spool.groups.push_back(make("client.g" + std::to_string(i), 100 + i));
  spool.groups.push_back(make("client.before", 10));
  spool.groups.push_back(make("bad.code"));
  Signal ios = make("client.ios_only");
  ios.component = Component::client_ios;
  spool.groups.push_back(ios);
  // This counter is 1 below the cap, so the 51 desktop signals without a group would take it to
  // 1000050 and it has to stop at 1000000.
  spool.overflow = {{Component::client_desktop, 999999}};
  a.load(spool);
  EXPECT_EQ(a.groups().size(), 200u);
  EXPECT_EQ(a.groups().at("client_desktop|client.before||").count, 2u);
  EXPECT_EQ(a.groups().at("client_desktop|client.before||").first_ts, 10);
  // 51 desktop signals found no group (g199..g249 and nothing else), plus the file's counter.
  EXPECT_EQ(a.overflow().at(Component::client_desktop), 1000000u);
  EXPECT_EQ(a.overflow().at(Component::client_ios), 1u);
}

// The counters came from the spool, so it already holds them and there is nothing new to write
// back.
TEST(Aggregator, OverflowOnlySpoolLeavesItClean) {
  Aggregator a;
  signals::Spool spool;
  spool.overflow = {{Component::client_desktop, 3}};
  a.load(spool);
  EXPECT_FALSE(a.dirty());
  EXPECT_EQ(a.overflow().at(Component::client_desktop), 3u);
}

TEST(ReportDetailed, RecordsCleanedSignal) {
  // The aggregator is shared by the whole process, so groups left by an earlier test would spoil
  // the counts below.
  signals_test::reset_aggregator();
  signals::report_detailed("client.update.check_failed", Severity::error, "Timeout",
                           {{"src/update.cpp", 10, "check"}, {"elsewhere.cpp", 1, std::nullopt}},
                           signals::Json{{"attempt", 2}, {"url", "x"}});
  signals::report_detailed("client.update.check_failed", Severity::warning, "Timeout",
                           {{"src/update.cpp", 10, "check"}}, signals::Json::array({1, 2}));
  signals::report_detailed("Client.bad", Severity::error, std::nullopt, {}, {});
  auto st = signals::state::lock();
  // The code with a capital letter is refused, so only one group appears. The frame outside src/
  // is dropped during cleaning, before the signal is recorded.
  ASSERT_EQ(st->groups().size(), 1u);
  const Signal& g = st->groups().begin()->second;
  EXPECT_EQ(g.count, 2u);
  EXPECT_EQ(g.severity, Severity::error);
  EXPECT_TRUE(g.attrs.empty());  // the second report's attrs were not an object
  EXPECT_EQ(g.frames.size(), 1u);
  EXPECT_EQ(g.platform, std::optional<std::string>("linux-x86_64"));
  EXPECT_TRUE(g.version.has_value());
}

TEST(ReportDetailed, ConcurrentReportsLoseNoCount) {
  signals_test::reset_aggregator();
  {
    // The inner scope matters: a jthread joins when it is destroyed, so all the reports are in
    // before the counts are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([t] {
        // Odd rounds go to the shared code and even ones to the thread's own. Each thread adds 500
        // to both, so the shared group must reach 8 * 500 = 4000 and each private one 500. An
        // update lost between threads makes a sum too small.
        for (int i = 0; i < 1000; ++i)
          signals::report_detailed(i % 2 ? "client.shared" : "client.t" + std::to_string(t),
                                   Severity::info, std::nullopt, {}, {});
      });
  }
  auto st = signals::state::lock();
  EXPECT_EQ(st->groups().at("client_desktop|client.shared||").count, 4000u);
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(st->groups().at("client_desktop|client.t" + std::to_string(t) + "||").count, 500u);
}

}  // namespace
