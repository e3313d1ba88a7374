// The local workspace as `make run` starts it, walked surface by surface in
// the real window of the build `make run` runs: each step does what a
// newcomer would try and sees it answer, and no step may leave error text on
// the page. Error text is what the page marks as an error (an alert role, an
// invalid field, the destructive or error styles) and the phrases a missing
// route or a failed request shows ("Not Found", "HTTP 404" and the like).
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { program, repoRoot } from '../support/env.mjs';
import { spokenSentence, startMicrophone } from '../support/microphone.mjs';
import { DEFAULT_EMAIL } from '../support/signin.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';
import { WORKSPACE_PROGRAM, startLocalWorkspace } from '../support/workspace.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));
const P = '/v1/cells/proxy';
const SENTENCE = 'Please move the launch to Thursday.';

// Every error text the page shows, each once.
const errorsShown = () => {
  const phrases = [/\bNot Found\b/, /\bHTTP 404\b/, /\b404 Not Found\b/, /\breturned [45]\d\d\b/, /\bBad Gateway\b/, /\bInternal Server Error\b/, /\bNot connected to\b/];
  const shown = new Set();
  const marked = '[role="alert"], [aria-invalid="true"], .text-destructive, [class*="error"], [data-state="error"]';
  for (const el of document.querySelectorAll(marked)) {
    const text = (el.innerText ?? el.textContent ?? '').trim();
    if (text) shown.add(text);
  }
  const body = document.body.innerText;
  for (const phrase of phrases) {
    const found = phrase.exec(body);
    if (found) shown.add(body.slice(Math.max(0, found.index - 60), found.index + 60).trim());
  }
  return [...shown];
};

// What the window shows of the workspace, with the error texts `errors` finds.
const view = (errors) => {
  const panel = document.querySelector('section.voice-panel');
  const recorder = document.querySelector('section[aria-label="Conversation recorder"]');
  const dictation = document.querySelector('[data-testid="live-dictation"]');
  const frame = document.querySelector('[data-testid="workspace-tools"]');
  const video = document.querySelector('[data-desktop-stage] video');
  let picture = null;
  if (video && video.videoWidth > 0) {
    const c = document.createElement('canvas');
    c.width = video.videoWidth;
    c.height = video.videoHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(video, 0, 0);
    const data = ctx.getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let i = 0; i < data.length; i += 97) sum = (sum * 31 + data[i]) % 1000000007;
    picture = sum;
  }
  return {
    email: document.querySelector('[data-testid="account-email"]')?.textContent ?? null,
    agents: [...document.querySelectorAll('[data-testid="agent-row"]')].map((b) => b.getAttribute('aria-label')),
    rooms: [...document.querySelectorAll('[data-agent-drop^="room:"]')].map((r) => r.textContent),
    needs: document.querySelector('[data-testid="needs-badge"]')?.textContent ?? null,
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    timeline: document.querySelector('[data-testid="room-timeline"]')?.innerText ?? null,
    liveBubble: document.querySelector('[data-testid="live-bubble"]')?.innerText ?? null,
    liveTranscription: document.querySelector('section[aria-label="Live transcription"]')?.innerText ?? null,
    transcriptDocuments: [...document.querySelectorAll('[data-testid="transcript-document"]')].map((d) => d.innerText),
    field: document.querySelector('[data-testid="field-view"]')?.innerText ?? null,
    dialog: document.querySelector('[role="dialog"]')?.innerText ?? null,
    frame: frame
      ? {
          tool: frame.querySelector('[role="tab"][aria-selected="true"]')?.textContent ?? null,
          text: frame.innerText,
          buttons: [...frame.querySelectorAll('button[aria-label]')].map((b) => b.getAttribute('aria-label')),
          appFrame: frame.querySelector('[data-testid="app-frame"]')?.getAttribute('src') ?? null,
          terminal: frame.querySelector('[data-testid="terminal-status"]')?.textContent ?? null,
          screen: frame.querySelector('[data-testid="terminal-tool"] .xterm-rows')?.textContent ?? '',
        }
      : null,
    desktop: {
      status: document.querySelector('[data-desktop-status]')?.textContent ?? null,
      driving: document.querySelector('[data-driving-status]')?.textContent ?? null,
      width: video?.videoWidth ?? 0,
      picture,
    },
    voice: panel ? { phase: panel.getAttribute('data-phase'), caption: panel.querySelector('.voice-caption')?.textContent ?? null } : null,
    dictation: dictation ? { status: dictation.querySelector('[role="status"]')?.textContent ?? null, button: dictation.querySelector('button')?.getAttribute('aria-label') ?? null } : null,
    draft: document.querySelector('[data-testid="conversation"] textarea')?.value ?? null,
    recorder: recorder
      ? {
          phase: recorder.querySelector('[data-phase]')?.getAttribute('data-phase') ?? null,
          status: recorder.querySelector('[data-phase] [role="status"]')?.textContent ?? null,
          lines: [...recorder.querySelectorAll('ol[aria-label="Live transcript"] li')].map((l) => l.textContent),
        }
      : null,
    menuStatus: document.querySelector('[role="menu"] [role="status"]')?.textContent ?? null,
    errors: errors(),
  };
};

describe('every surface of the local workspace in the real window', { skip: !sdkInstalled && 'a2a peer not installed', timeout: 900000 }, () => {
  let workspace, mic, sentence, driver, session, scratch;
  const read = () => session.execute(`return (${view})(${errorsShown})`);
  // Waits for `probe` of the view; an error text on the way fails at once.
  const until = async (what, probe, timeoutMs = 60000) => {
    let last;
    let shown = null;
    const found = await waitFor(
      what,
      async () => {
        last = await read();
        if (last.errors.length) return (shown = last.errors);
        return probe(last);
      },
      { timeoutMs, intervalMs: 200 },
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
    if (shown) throw new Error(`error text while waiting for ${what}: ${JSON.stringify(shown)}`);
    return found;
  };
  const find = async (using, value) => Object.values(await session.cmd('POST', '/element', { using, value }))[0];
  const css = (value) => find('css selector', value);
  const button = (label) => session.button(label);
  const click = async (id) => session.cmd('POST', `/element/${id}/click`, {});
  const type = async (id, text) => session.cmd('POST', `/element/${id}/value`, { text });
  const keys = (...actions) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions }] });
  const press = (key) => keys({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
  // A button in the composer's closed options group is reached by opening
  // the group, as a user does.
  const pressButton = (label) => session.pressButton(label, { reveal: 'Message options' });
  const agentId = (name) => `${workspace.coordinator.base}${P}/a/${name}/`;
  const openAgent = async (name, display) => {
    await click(await css(`[data-testid="agent-row"][data-agent-id="${agentId(name)}"]`));
    await until(`${display}’s conversation`, (v) => v.heading === display);
  };
  const frameOpen = async () => !!(await read()).frame;
  const closeFrame = async () => {
    if (!(await frameOpen())) return;
    await click(await css('[data-testid="workspace-tools"] button[aria-label="Close Scout’s computer"]'));
    await until('the frame to close', (v) => v.frame === null);
  };
  const openTool = async (tool) => {
    await closeFrame();
    await keys({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'k' }, { type: 'keyUp', value: 'k' }, { type: 'keyUp', value: '\uE009' });
    const label = `Open Scout’s computer: ${tool}`;
    await waitFor('the computer entries', () => session.execute(`return [...document.querySelectorAll('[cmdk-item]')].some((el) => el.textContent.startsWith(arguments[0]))`, [label]));
    await session.execute(`[...document.querySelectorAll('[cmdk-item]')].find((el) => el.textContent.startsWith(arguments[0])).click();`, [label]);
    return until(`the ${tool} tool`, (v) => (v.frame?.tool === tool ? v : null));
  };
  const requests = async (method, path) => (await workspace.coordinator.requests()).filter((r) => r.method === method && r.path === path);

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-walk-'));
    workspace = await startLocalWorkspace({ hears: SENTENCE });
    mic = await startMicrophone(join(scratch, 'mic'));
    sentence = spokenSentence(join(scratch, 'speech'), SENTENCE);
    driver = await Driver.start({ ...workspace.env, ...mic.env });
    session = await driver.session(program(WORKSPACE_PROGRAM), ['--automation']);
    await session.cmd('POST', '/timeouts', { script: 60000 });
  });

  // Whatever a step did, it leaves no error text behind.
  afterEach(async () => {
    if (session) assert.deepEqual((await read()).errors, []);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await mic?.stop();
    await workspace?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('signs in through the browser stand-in and shows the roster, the rooms and what needs you', async () => {
    await waitFor('the sign-in screen', () => session.execute(`return [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Welcome back.')`), { timeoutMs: 60000 });
    await click(await button('Continue with Google'));
    const shown = await until('the signed-in workspace', (v) => (v.email && v.agents.length === 2 && v.rooms.length === 2 && v.needs === '2' ? v : null));
    assert.equal(shown.email, DEFAULT_EMAIL);
    assert.ok(
      shown.rooms.some((r) => r.includes('Launch plan')),
      JSON.stringify(shown.rooms),
    );
  });

  it('posts in a room and the agent answers it live', async () => {
    await click(await css('[data-agent-drop="room:r-launch"]'));
    await until('the room’s messages', (v) => v.timeline?.includes('Welcome to the launch room.'));
    const box = await waitFor('the room’s composer', () => css('textarea[aria-label="Message Launch plan"]').catch(() => null)).catch(async (error) => {
      const labels = await session.execute('return [...document.querySelectorAll("textarea")].map((t) => t.getAttribute("aria-label"))');
      throw new Error(`${error.message}: ${JSON.stringify(labels)}`);
    });
    await type(box, 'Can we ship on Friday?');
    await click(await button('Send to the Room'));
    await until('the post in the timeline', (v) => v.timeline?.includes('Can we ship on Friday?'));
    const reply = await until('Scout’s answer, delivered', (v) => (v.liveBubble === null && v.timeline?.includes('Scout here: noted “Can we ship on Friday?”') ? v : null));
    assert.match(reply.timeline, /I will take it from here\./);
    const listed = await fetch(`${workspace.coordinator.direct}${P}/rooms/r-launch/messages`, { headers: { authorization: 'Bearer walk' } }).then((r) => r.json());
    assert.deepEqual(
      listed.messages.slice(-2).map((m) => m.from_id),
      ['u-ada', 'scout'],
      'the room lists the post and the answer from then on',
    );
  });

  it('shows the room’s members', async () => {
    await click(await button('Members · 3'));
    const sheet = await until('the members sheet', (v) => (v.dialog?.includes('Every Agent you have is already here.') ? v : null));
    for (const name of ['Scout', 'Quill', 'Ada Lovelace']) assert.match(sheet.dialog, new RegExp(name));
    await press('\uE00C');
    await until('the sheet to close', (v) => v.dialog === null);
  });

  it('shows the field view’s live scene and returns to the chat', async () => {
    await click(await button('More Room actions'));
    await click(await waitFor('the menu entry', () => find('xpath', '//*[@role="menuitem"][normalize-space(.)="Team overview"]').catch(() => null)));
    const field = await until('the scene', (v) => (v.field?.includes('Ship the launch plan') ? v : null));
    assert.match(field.field, /Scout is outlining the plan/);
    assert.match(field.field, /40%/);
    await click(await button('Chat'));
    await until('the timeline again', (v) => v.timeline !== null);
  });

  it('attaches a meeting and shows its transcript live, then finished', async () => {
    const join = await waitFor('meetings to be offered', async () => {
      const id = await button('Join meeting');
      return (await session.cmd('GET', `/element/${id}/enabled`)) ? id : null;
    });
    await click(join);
    const link = await waitFor('the meeting link field', () => find('xpath', '//input[@id=//label[normalize-space(.)="Meeting link"]/@for]').catch(() => null));
    await type(link, 'https://zoom.example/j/123');
    await click(await button('Attach meeting'));
    await until('the words being recognised', (v) => v.liveTranscription?.includes('Grace Hopper · Live · may change'));
    const done = await until('the finished utterance', (v) =>
      v.transcriptDocuments.some((d) => d.includes('Let us walk through the launch timeline.')) && v.liveTranscription === null ? v : null,
    );
    assert.ok(done.transcriptDocuments.some((d) => d.includes('Grace Hopper')));
    const sessions = await fetch(`${workspace.coordinator.direct}${P}/rooms/r-launch/sessions`, { headers: { authorization: 'Bearer walk' } }).then((r) => r.json());
    assert.equal(sessions.sessions.length, 1);
  });

  it('opens Files with the agent’s shared files', async () => {
    await openAgent('scout', 'Scout');
    await openTool('Files');
    await until('the agent’s files', (v) => v.frame.text.includes('launch-plan.md') && v.frame.text.includes('waitlist.csv'));
    for (const name of ['launch-plan.md', 'waitlist.csv']) await css(`[data-testid="workspace-tools"] button[aria-label="Download ${name}"]`);
  });

  it('opens Apps and shows the sample app in its frame', async () => {
    await click(await css('[data-testid="workspace-tools"] [role="tab"][aria-controls="workspace-tool-apps"]'));
    await until('the app list', (v) => v.frame.buttons.includes('Launch counter'));
    await click(await css('[data-testid="workspace-tools"] button[aria-label="Launch counter"]'));
    const open = await until('the app’s frame', (v) => (v.frame.appFrame ? v : null));
    assert.equal(open.frame.appFrame, `${agentId('scout')}apps/launch-counter/t/apptok_scout/`);
    await waitFor('the app page fetched', async () => (await requests('GET', `${P}/a/scout/apps/launch-counter/t/apptok_scout/`)).length > 0);
  });

  it('opens Terminal on the console, which echoes what is typed', async () => {
    await openTool('Terminal');
    await until('the console to connect', (v) => v.frame.terminal === 'connected');
    await type(await css('[data-testid="workspace-tools"] [data-testid="terminal-tool"] textarea'), 'ls');
    await until('the echo on screen', (v) => v.frame.screen.includes('echo:l') && v.frame.screen.includes('echo:s'));
  });

  it('opens Tasks, pauses a task and schedules a new one', async () => {
    await openTool('Tasks');
    await until('the scheduled tasks', (v) => v.frame.text.includes('Morning briefing') && v.frame.text.includes('Check the waitlist'));
    await click(await find('xpath', '//*[@data-testid="workspace-tools"]//button[normalize-space(.)="Pause"]'));
    await until('the task paused', (v) => /paused/.test(v.frame.text));
    await click(await button('New task'));
    await type(await css('[data-testid="workspace-tools"] input[aria-label="Title"]'), 'Evening wrap-up');
    await type(await css('[data-testid="workspace-tools"] [aria-label="Instruction"]'), 'Sum up the day');
    // Enter in the form's last field submits it, as the Create button does.
    const schedule = await css('[data-testid="workspace-tools"] input[aria-label="Schedule"]');
    await session.cmd('POST', `/element/${schedule}/clear`, {});
    await type(schedule, '0 18 * * 1-5\uE007');
    await until('the new task listed', (v) => v.frame.text.includes('Evening wrap-up'));
    const created = await requests('POST', `${P}/fleet/agents/scout/introspect/scheduled-tasks`);
    assert.equal(JSON.parse(created[0].body).cron, '0 18 * * 1-5');
  });

  it('goes live on the desktop, whose picture moves and takes a click and a key', async () => {
    await openTool('Screen');
    const live = await until('the live picture', (v) => (v.desktop.status?.includes('live') && v.desktop.picture !== null ? v : null), 60000);
    await until('the picture moving', (v) => v.desktop.picture !== null && v.desktop.picture !== live.desktop.picture);
    await session.execute(`[...document.querySelectorAll('[data-driving-bar] button')].find((b) => b.textContent === 'Take over').click();`);
    await until('the user driving', (v) => v.desktop.driving?.startsWith('You’re driving'));
    const [x, y] = await session.execute(
      "const r = document.querySelector('[data-desktop-stage] video').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
    );
    await session.clickAt(x, y);
    await press('q');
    const input = await waitFor('the click and the key at the publisher', () => {
      const got = workspace.room.received.map((m) => m.json).filter((m) => m && (m.kind === 'mouse' || m.kind === 'key') && m.action !== 'move');
      return got.some((m) => m.kind === 'key' && m.action === 'up') ? got : null;
    });
    assert.deepEqual(
      input.map((m) => `${m.kind} ${m.action}`),
      ['mouse down', 'mouse up', 'key down', 'key up'],
    );
  });

  it('jumps the computer out into a window of its own', async () => {
    const before = await session.windowHandles();
    await click(await button('Jump Scout’s computer out into its own window'));
    const labels = await waitFor('the agent’s own window', async () => {
      const all = (await callThroughBridge(session, 'plugin:window|get_all_windows')).value.filter((l) => l.startsWith('desktop-'));
      return all.length ? all : null;
    });
    assert.match(labels[0], /v1_cells_proxy_a_scout_/);
    const handles = await waitFor('the window’s handle', async () => {
      const now = await session.windowHandles();
      return now.length > before.length ? now : null;
    });
    const main = await session.cmd('GET', '/window');
    await session.cmd('POST', '/window', { handle: handles.find((h) => !before.includes(h)) });
    try {
      const shown = await until('the popped-out desktop’s picture', (v) => (v.desktop.picture !== null ? v : null), 60000);
      await until('its picture moving', (v) => v.desktop.picture !== null && v.desktop.picture !== shown.desktop.picture);
    } finally {
      await session.cmd('POST', '/window', { handle: main });
    }
  });

  it('talks with the agent by voice and hears the answer spoken', async () => {
    await closeFrame();
    await pressButton('Talk to Scout');
    await until('the conversation to listen', (v) => v.voice?.phase === 'listening');
    await mic.say(sentence.wav);
    const sent = await waitFor(
      'the spoken message at the agent',
      async () => {
        const calls = await workspace.agents.find((a) => a.name === 'scout').peer.json('/__requests');
        return calls.find((c) => c.method === 'message/stream' && c.voice_context) ?? null;
      },
      { timeoutMs: 90000 },
    );
    assert.equal(sent.text, SENTENCE);
    await until('the reply spoken', (v) => v.voice?.caption?.includes('Scout on it'), 90000);
    await pressButton('End voice conversation');
    await until('the voice panel gone', (v) => v.voice === null);
  });

  it('dictates a sentence into the composer', async () => {
    await openAgent('quill', 'Quill');
    // The composer's own dictation control, once it is ready.
    const control = '[data-testid="live-dictation"] button';
    await waitFor('the dictation control', async () => {
      const id = await css(control).catch(() => null);
      if (!id) return false;
      if (!(await session.cmd('GET', `/element/${id}/displayed`))) {
        await click(await button('Message options'));
        return false;
      }
      return session.cmd('GET', `/element/${id}/enabled`);
    });
    await click(await css(control));
    await until('dictation listening', (v) => v.dictation?.button === 'Stop dictation');
    await mic.say(sentence.wav);
    await until('the words in the draft', (v) => v.draft && SENTENCE.startsWith(v.draft.trim()) && v.draft.trim().length > 0, 90000);
    await click(await css(control));
    const done = await until('the dictated draft', (v) => (v.dictation?.status === null && v.dictation.button === 'Dictate a message' ? v : null), 90000);
    assert.equal(done.draft, SENTENCE);
  });

  it('records a conversation and shows its live transcript', async () => {
    await pressButton('Record a conversation');
    await until('the recorder panel', (v) => v.recorder);
    await click(await css('section[aria-label="Conversation recorder"] input[type="checkbox"]'));
    await pressButton('Start transcribing');
    await until('the microphone on', (v) => v.recorder?.status === 'Microphone on');
    await mic.say(sentence.wav);
    await until('the sentence in the live transcript', (v) => v.recorder?.lines.some((l) => l.endsWith(`Ada: ${SENTENCE}`)), 90000);
    await pressButton('Stop and save');
    await until('the recording saved', (v) => v.recorder?.phase === 'saved', 90000);
  });

  it('checks for updates and says there are none', async () => {
    await click(await css('button[aria-label="More for Corvane"]'));
    await click(await css('[role="menu"] [role="menuitem"]:has(svg.lucide-download)'));
    const answered = await until('the answer in the menu', (v) => (v.menuStatus ? v : null));
    assert.match(answered.menuStatus, /^Up to date \(v/);
    await press('\uE00C');
  });
});
