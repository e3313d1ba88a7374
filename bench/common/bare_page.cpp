// The reference of the page benchmark: a bare WebKitGTK window whose static
// page does by hand what the program's page does for a user, with nothing on
// top: a reply streamed from the agent is appended chunk by chunk to one text
// node (a <pre> for code) and followed to the end once a frame, a room is a
// list of plain message blocks, and a text field can take the focus. Driven
// by WebKitWebDriver (--automation) like the program.
//
// The page's script, `window.bare`:
//   reply(url, code)  reads the agent's event stream at `url` and appends
//                     every chunk's text to a new reply; resolves with the
//                     time (performance.now) the last chunk was appended
//   room(n, tail)     replaces the room with n message blocks, `tail` ending
//                     the last
//   clear()           empties the transcript
//   side(n)           fills the sidebar with n agent rows (a dot, a name, a
//                     status line), all in the document
//   focusField()      focuses the text field
//   send()            empties the text field, as sending its text would
#include "bare_window.hpp"

namespace {

constexpr const char* kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>bare-page</title>
<style>
  html, body { margin: 0; height: 100%; font: 15px/1.6 sans-serif; }
  body { display: flex; }
  #side { width: 256px; overflow-y: auto; border-right: 1px solid #ddd; }
  #main { flex: 1; display: flex; flex-direction: column; min-width: 0; }
  #transcript, #room { flex: 1; overflow-y: auto; padding: 16px 24px; }
  #room { display: none; }
  .reply { white-space: pre-wrap; margin: 0 0 16px; }
  pre { margin: 0 0 16px; font: 13px/1.5 monospace; white-space: pre; overflow-x: auto; }
  .message { margin: 0 0 12px; }
  .message b { display: block; }
  .agent { display: flex; gap: 8px; align-items: center; padding: 6px 8px; }
  .agent i { width: 28px; height: 28px; border-radius: 50%; background: #7a9; flex: none; }
  .agent span { display: block; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; font-size: 14px; }
  .agent small { display: block; color: #777; font-size: 12px; }
  #field { margin: 8px 24px 16px; height: 64px; }
</style></head>
<body>
<div id="side"></div>
<div id="main"><div id="transcript"></div><div id="room"></div><textarea id="field"></textarea></div>
<script>
window.bare = {
  async reply(url, code) {
    const box = document.getElementById('transcript');
    document.getElementById('room').style.display = 'none';
    box.style.display = 'block';
    const holder = document.createElement(code ? 'pre' : 'div');
    if (!code) holder.className = 'reply';
    const text = document.createTextNode('');
    holder.appendChild(text);
    box.appendChild(holder);
    const response = await fetch(url);
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    let last = 0;
    let following = false;
    const follow = () => {
      following = false;
      box.scrollTop = box.scrollHeight;
    };
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      let cut;
      while ((cut = buffer.indexOf('\n\n')) >= 0) {
        const frame = buffer.slice(0, cut);
        buffer = buffer.slice(cut + 2);
        if (!frame.startsWith('data: ')) continue;
        text.appendData(JSON.parse(frame.slice(6)).text);
        if (!following) {
          following = true;
          requestAnimationFrame(follow);
        }
        last = performance.now();
      }
    }
    return last;
  },
  room(n, tail) {
    const room = document.getElementById('room');
    document.getElementById('transcript').style.display = 'none';
    room.style.display = 'block';
    room.textContent = '';
    const all = document.createDocumentFragment();
    for (let i = 1; i <= n; i++) {
      const m = document.createElement('div');
      m.className = 'message';
      const who = document.createElement('b');
      who.textContent = i % 3 ? 'Scout' : 'Ada Lovelace';
      m.appendChild(who);
      m.appendChild(document.createTextNode('Message ' + i + ': the launch plan needs a timeline, an owner for each step and a date we can keep.' + (i === n ? ' ' + tail : '')));
      all.appendChild(m);
    }
    room.appendChild(all);
    room.scrollTop = room.scrollHeight;
  },
  clear() {
    document.getElementById('transcript').textContent = '';
  },
  side(n) {
    const side = document.getElementById('side');
    side.textContent = '';
    const all = document.createDocumentFragment();
    for (let i = 1; i <= n; i++) {
      const row = document.createElement('button');
      row.className = 'agent';
      row.style.width = '100%';
      row.innerHTML = '<i></i><div><span></span><small></small></div>';
      row.querySelector('span').textContent = 'Agent ' + i + ' of ' + n;
      row.querySelector('small').textContent = i % 4 ? 'Online' : 'Offline';
      all.appendChild(row);
    }
    side.appendChild(all);
    side.scrollTop = 0;
  },
  focusField() {
    document.getElementById('field').focus();
  },
  send() {
    document.getElementById('field').value = '';
  },
};
</script>
</body></html>
)html";

}  // namespace

int main(int argc, char** argv) {
  return bench::run_bare_window(argc, argv, "bare-page", kPage);
}
