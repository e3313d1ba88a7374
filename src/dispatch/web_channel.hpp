#pragma once
// Channels that deliver to the web view that made the call.
#include <functional>
#include <string>
#include <vector>

#include "dispatch/call.hpp"
#include "runtime/paced_queue.hpp"

namespace dispatch {

// One message on its way to the page: JSON text, or raw bytes as Base64.
struct PageMessage {
  std::string text;
  bool bytes = false;
};
using PagePacer = runtime::PacedQueue<PageMessage>;

// A channel whose messages wait in a paced, bounded queue, every one kept
// and in the order sent: a sender faster than the page (a data channel's
// flood, a stream of frames) is held to the page's pace instead of piling
// up posts on the UI thread. `deliver` runs where `schedule` puts the
// hand-over, gets everything that hand-over took (oldest first) so it can
// reach the page in one call however many messages waited, and gives false
// once the page is gone, after which byte sends report false. A send on the
// hand-over's own thread (`on_hand_over_thread` true) hands over what waits
// and delivers at once, since it could never wait for a hand-over there.
using PageDeliver = std::function<bool(const std::vector<PageMessage>&)>;
struct PacedChannel {
  Channel channel;
  PagePacer queue;
};
PacedChannel paced_channel(std::uint32_t id, PageDeliver deliver, PagePacer::Schedule schedule,
                           std::function<bool()> on_hand_over_thread,
                           runtime::PaceBounds bounds = {});

// Binds channels to the web view now in the window `label` (UI thread). A
// message reaches that web view only while it still exists and shows one of
// the program's own pages; a new web view under the same label, or the same
// one navigated elsewhere, gets nothing. Frames inside the page never see it:
// each message is handed to the top document's
// `window.__QUILLON__.channel(id, message)`, all those of one hand-over in
// one script call.
ChannelOpener web_channel_opener(shell::App& app, const std::string& label);

}  // namespace dispatch
