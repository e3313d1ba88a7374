#pragma once
// A bounded queue between a reader thread and the page that hands its items
// over at most once per frame interval on average.
//
// A stream may deliver far more events than a page can take: a flood of
// one-character chunks, or presence frames by the hundred thousand. Items
// wait here until the next hand-over, which runs where `Schedule` puts it
// (the UI thread); at most one is pending at a time. Only a stream that comes
// faster than the frame pace waits: `burst` hand-overs may run back to back
// before the pace holds, so an item on a quiet stream (or on one whose events
// come about once a frame, with the jitter of a real connection) is handed
// over at once, while a flood gets one hand-over per interval once that lead
// is spent. While they wait, items that make one are
// folded into one (text chunks of the same turn), and an item with a key
// replaces the queued one of the same key (the latest state wins), moving to
// the end so that it keeps its place after everything that came before it.
// Items with neither rule are kept one by one: each of them matters.
//
// The queue holds at most `max_items` items and `max_bytes` bytes (an item
// larger than that alone is let in once the queue is empty): a push beyond
// that waits for the next hand-over, so a reader faster than the page is
// slowed down to the page's pace rather than growing the queue.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

// How often the page is handed a stream's events at most: about one frame
// of a 60 Hz display.
inline constexpr std::chrono::milliseconds kFrameInterval{16};
// How many hand-overs may run back to back ahead of that pace. A stream that
// comes about once a frame runs a little faster at times (a timer firing
// early, a network hiccup sending two at once): with this lead, about 128 ms,
// it is never held, while a flood spends it at once and is then paced.
inline constexpr std::size_t kPaceBurst = 8;
// What may wait for one hand-over.
inline constexpr std::size_t kPacedMaxItems = 1024;
inline constexpr std::size_t kPacedMaxBytes = std::size_t{1} << 20;  // 1 MiB

struct PaceBounds {
  std::chrono::milliseconds interval = kFrameInterval;
  std::size_t max_items = kPacedMaxItems;
  std::size_t max_bytes = kPacedMaxBytes;
  std::size_t burst = kPaceBurst;
};

template <class Item>
class PacedQueue {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rules {
    // Folds `next` into `last`, the newest queued item, when the two make
    // one; true when it did. None: nothing folds.
    std::function<bool(Item& last, Item& next)> fold;
    // The key under which only the newest item counts; none for an item of
    // which every instance counts. None: no item has a key.
    std::function<std::optional<std::string>(const Item&)> key;
    // The bytes an item holds, for the byte bound.
    std::function<std::size_t(const Item&)> size;
  };
  // Hands one item to the page.
  using Deliver = std::function<void(Item)>;
  // Hands everything one hand-over took to the page at once, oldest first.
  using DeliverAll = std::function<void(std::vector<Item>)>;
  // Runs `fn` once after `delay` (the hand-over's thread).
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;
  // The clock the pace is kept by.
  using Now = std::function<Clock::time_point()>;

  PacedQueue(Rules rules, Deliver deliver, Schedule schedule, PaceBounds bounds = {},
             Now now = &Clock::now)
      : PacedQueue(
            std::move(rules),
            [deliver = std::move(deliver)](std::vector<Item> items) {
              for (Item& item : items) deliver(std::move(item));
            },
            std::move(schedule), bounds, std::move(now), Together{}) {}

  // A queue whose hand-over gives the page all it took in one delivery:
  // where each delivery has a cost of its own (a call into the page), a
  // reader faster than the page then costs one delivery per hand-over
  // instead of one per item. The bounds count items as before.
  static PacedQueue together(Rules rules, DeliverAll deliver, Schedule schedule,
                             PaceBounds bounds = {}, Now now = &Clock::now) {
    return PacedQueue(std::move(rules), std::move(deliver), std::move(schedule), bounds,
                      std::move(now), Together{});
  }

  // Queues an item, waiting while the queue is full.
  void push(Item item) const {
    const std::shared_ptr<State>& s = s_;
    const std::size_t bytes = s->rules.size ? s->rules.size(item) : 0;
    std::unique_lock lock(s->m);
    s->cv.wait(lock, [&] {
      return s->items.empty() ||
             (s->items.size() < s->bounds.max_items && s->bytes + bytes <= s->bounds.max_bytes);
    });
    if (s->rules.key)
      if (auto key = s->rules.key(item)) {
        auto same = std::find_if(s->items.begin(), s->items.end(),
                                 [&](const Entry& e) { return e.key == key; });
        if (same != s->items.end()) {
          s->bytes -= same->bytes;
          s->items.erase(same);
        }
        s->items.push_back(Entry{std::move(item), std::move(key), bytes});
        s->bytes += bytes;
        return arm(s, lock);
      }
    if (!s->items.empty() && s->rules.fold && !s->items.back().key &&
        s->rules.fold(s->items.back().item, item)) {
      Entry& last = s->items.back();
      s->bytes -= last.bytes;
      last.bytes = s->rules.size ? s->rules.size(last.item) : 0;
      s->bytes += last.bytes;
    } else {
      s->items.push_back(Entry{std::move(item), std::nullopt, bytes});
      s->bytes += bytes;
    }
    arm(s, lock);
  }

  // Hands over everything queued now, on the calling thread (a stream's
  // end: nothing of it may wait for a later hand-over).
  void flush() const { hand_over(s_, false); }

  // What the queue held at most, and how many hand-overs gave anything.
  std::size_t peak_items() const {
    std::lock_guard lock(s_->m);
    return s_->peak_items;
  }
  std::size_t peak_bytes() const {
    std::lock_guard lock(s_->m);
    return s_->peak_bytes;
  }
  std::size_t hand_overs() const {
    std::lock_guard lock(s_->m);
    return s_->hand_overs;
  }

 private:
  struct Together {};
  PacedQueue(Rules rules, DeliverAll deliver, Schedule schedule, PaceBounds bounds, Now now,
             Together)
      : s_(std::make_shared<State>()) {
    s_->rules = std::move(rules);
    s_->deliver = std::move(deliver);
    s_->schedule = std::move(schedule);
    s_->bounds = bounds;
    s_->now = std::move(now);
  }

  struct Entry {
    Item item;
    std::optional<std::string> key;
    std::size_t bytes = 0;
  };
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Entry> items;
    std::size_t bytes = 0;
    bool armed = false;  // a hand-over is scheduled
    // When the next hand-over would be due if every one kept to the pace;
    // one may run as long as `burst - 1` intervals before that. None: no
    // hand-over yet.
    std::optional<Clock::time_point> due;
    std::size_t peak_items = 0, peak_bytes = 0, hand_overs = 0;
    Rules rules;
    DeliverAll deliver;
    Schedule schedule;
    PaceBounds bounds;
    Now now;
  };

  // Notes the peaks and schedules a hand-over unless one is pending.
  static void arm(const std::shared_ptr<State>& s, std::unique_lock<std::mutex>& lock) {
    s->peak_items = std::max(s->peak_items, s->items.size());
    s->peak_bytes = std::max(s->peak_bytes, s->bytes);
    if (s->armed) return;
    s->armed = true;
    auto delay = std::chrono::milliseconds(0);
    if (s->due) {
      const auto lead =
          s->bounds.interval * static_cast<long>(std::max<std::size_t>(s->bounds.burst, 1) - 1);
      const auto wait = *s->due - lead - s->now();
      if (wait > Clock::duration::zero())
        delay = std::chrono::ceil<std::chrono::milliseconds>(wait);
    }
    lock.unlock();
    s->schedule(delay, [s] { hand_over(s, true); });
  }

  static void hand_over(const std::shared_ptr<State>& s, bool scheduled) {
    std::deque<Entry> taken;
    {
      std::lock_guard lock(s->m);
      if (scheduled) s->armed = false;
      if (s->items.empty()) return;
      taken.swap(s->items);
      s->bytes = 0;
      const auto now = s->now();
      s->due = std::max(s->due.value_or(now), now) + s->bounds.interval;
      ++s->hand_overs;
    }
    s->cv.notify_all();
    std::vector<Item> items;
    items.reserve(taken.size());
    for (Entry& e : taken) items.push_back(std::move(e.item));
    s->deliver(std::move(items));
  }

  std::shared_ptr<State> s_;
};

}  // namespace runtime
