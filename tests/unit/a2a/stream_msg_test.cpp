/*
 * Pins the exact JSON text of stream events, the task id that labels them, and how a message sent
 * mid-task can take over the active-task slot. The JSON is compared byte for byte, so member order
 * and the choice between a null and a left-out key are both under test. The mid-task tests build
 * an emitter from the fixture, feed it events, and then read its effects from the fixture's slot,
 * flag and list of sent events.
 */
#include "a2a/stream_msg.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace a2a {
namespace {

std::string write(StreamEvent e) {
  return dump(to_json(StreamMsg{std::move(e)}));
}

TEST(StreamMsgJson, FixedMemberOrders) {
  EXPECT_EQ(write(event::Chunk{"a\"b"}), R"({"type":"chunk","text":"a\"b"})");
  // The event's own members keep a fixed order, type then info then text, while the free-form
  // object inside comes out sorted by key: b then a goes in, a then b comes out.
  EXPECT_EQ(write(event::ProviderError{"t", Json::parse(R"({"b":1,"a":2})")}),
            R"({"type":"provider_error","info":{"a":2,"b":1},"text":"t"})");

  EngineTexts texts;
  texts.source = "s";
  // An unset attribution leaves its key out, while empty texts still count: type plus ten text
  // members makes 11. Setting it adds a twelfth at the end.
  EXPECT_EQ(to_json(StreamMsg{event::Engine{texts}}).size(), 11u);
  texts.attribution = "by";
  EXPECT_EQ(write(event::Engine{texts}),
            R"({"type":"engine","framework":"","model":"","provider":"","label":"","model_ref":"",)"
            R"("runtime_role":"","placement_generation":"","software_revision":"","task":"",)"
            R"("source":"s","attribution":"by"})");

  EXPECT_EQ(write(event::Disposition{DispositionInfo{}}),
            R"({"type":"disposition","info":{"client_msg_id":null,"decision":"","reason":null,)"
            R"("interrupted_task_id":null,"resume_hint":null}})");
  EXPECT_EQ(write(event::PanelCard{PanelCardInfo{"a", std::nullopt, 0, "", "", "", ""}}),
            R"({"type":"panel_card","card":{"action":"a","agent":null,"window_id":0,)"
            R"("window_title":"","slug":"","path":"","note":""}})");
  EXPECT_EQ(write(event::Consult{ConsultInfo{"k", "c", std::nullopt, "b", std::nullopt, "x"}}),
            R"({"type":"consult","info":{"kind":"k","conversation_id":"c","from_agent":null,)"
            R"("to_agent":"b","seq":null,"text":"x"}})");
  EXPECT_EQ(write(event::Recall{{RecallRef{"e", std::nullopt, "t", std::nullopt}}}),
            R"({"type":"recall","refs":[{"episode_id":"e","title":"t","ts":null}]})");
  // JSON has no infinity, so a non-finite ts is written as null, just like an absent one. An
  // absent passage_id drops its key instead, as the case before shows.
  EXPECT_EQ(
      write(event::Recall{{RecallRef{"e", "p", "t", std::numeric_limits<double>::infinity()}}}),
      R"({"type":"recall","refs":[{"episode_id":"e","passage_id":"p","title":"t","ts":null}]})");
  EXPECT_EQ(write(event::Files{}), R"({"type":"files","files":[]})");
}

TEST(StreamEventToMsg, LabelsWithTheTaskIdPublishedSoFar) {
  StreamControl control;
  auto [before, msg1] = stream_event_to_msg(event::Chunk{"a"}, control);
  EXPECT_FALSE(before);
  // The first id stays: t1 is stored and t2 ignored, so the second event is labelled t1.
  control.task_id->set_if_empty("t1");
  control.task_id->set_if_empty("t2");
  auto [after, msg2] = stream_event_to_msg(event::Status{"b"}, control);
  EXPECT_EQ(after, "t1");
  EXPECT_EQ(std::get<event::Status>(msg2.content).text, "b");
}

TEST(StreamEvtJson, TaskIdLeftOutWhenAbsent) {
  EXPECT_EQ(
      dump(to_json(StreamEvt{"ag", std::nullopt, std::nullopt, StreamMsg{event::Chunk{"x"}}})),
      R"({"agentId":"ag","originMessageId":null,"msg":{"type":"chunk","text":"x"}})");
  EXPECT_EQ(
      dump(to_json(StreamEvt{"ag", "m", "t", StreamMsg{event::Error{"e"}}})),
      R"({"agentId":"ag","originMessageId":"m","taskId":"t","msg":{"type":"error","text":"e"}})");
}

// A stand-in for the conversation commands' active-task slot.
struct Slot {
  std::mutex m;
  std::optional<StreamControl> active;
};

struct MidTaskFixture : ::testing::Test {
  Slot slot;
  StreamControl running;  // the task the mid-task message arrived during
  StreamControl mid;      // this mid-task send
  bool seen = false;
  std::vector<StreamEvt> sent;

  // Fills the slot with the running task first, so a test can tell whether the emitter replaced
  // it. The callbacks capture this fixture, so the emitter must not outlive it.
  MidTaskEmitter emitter() {
    slot.active = running;
    return MidTaskEmitter(
        seen,
        [this](const StreamControl& control) {
          std::lock_guard lock(slot.m);
          slot.active = control;
        },
        mid, [this](StreamEvt evt) { sent.push_back(std::move(evt)); }, "agent-1", "mid-7");
  }
};

TEST_F(MidTaskFixture, InterruptMakesThisSendTheActiveTaskWithoutCancelling) {
  MidTaskEmitter emit = emitter();
  // The id arrives after the emitter was built, yet the event below carries it: the label is read
  // when an event is emitted.
  mid.task_id->set_if_empty("t-mid");
  emit(event::Disposition{
      DispositionInfo{"mid-7", "interrupt", std::nullopt, "t-old", std::nullopt}});
  EXPECT_TRUE(seen);
  ASSERT_TRUE(slot.active);
  EXPECT_TRUE(slot.active->same_as(mid));
  EXPECT_FALSE(running.token.is_cancelled());
  slot.active->token.cancel();  // stop now reaches the mid-task stream
  EXPECT_TRUE(mid.token.is_cancelled());

  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(dump(to_json(sent[0])),
            R"({"agentId":"agent-1","originMessageId":"mid-7","taskId":"t-mid","msg":)"
            R"({"type":"disposition","info":{"client_msg_id":"mid-7","decision":"interrupt",)"
            R"("reason":null,"interrupted_task_id":"t-old","resume_hint":null}}})");
}

TEST_F(MidTaskFixture, OtherDecisionsAndEventsLeaveTheActiveTask) {
  MidTaskEmitter emit = emitter();
  // Three near misses: another decision, the right word in the wrong case, and the word as plain
  // chunk text. They still set the flag and are still sent on.
  emit(event::Disposition{
      DispositionInfo{std::nullopt, "queue", std::nullopt, std::nullopt, std::nullopt}});
  emit(event::Disposition{
      DispositionInfo{std::nullopt, "Interrupt", std::nullopt, std::nullopt, std::nullopt}});
  emit(event::Chunk{"interrupt"});
  EXPECT_TRUE(seen);
  EXPECT_TRUE(slot.active->same_as(running));
  ASSERT_EQ(sent.size(), 3u);
  // Nothing published an id for this send, so the label is empty. The origin id comes from the
  // emitter's constructor argument, not from the events, whose client id is null here.
  EXPECT_FALSE(sent[2].task_id);
  EXPECT_EQ(sent[2].origin_message_id, "mid-7");
}

}  // namespace
}  // namespace a2a
