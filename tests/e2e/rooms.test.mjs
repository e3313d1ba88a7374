// Working in a room in the running program against the fake coordinator:
// the sidebar lists the room, opening it shows its messages, a post reaches
// the coordinator and comes back in the timeline, frames pushed on the event
// stream draw an agent's live draft, the members sheet adds an agent, and a
// meeting is attached from the meeting form.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir } from '../support/env.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const P = '/v1/cells/proxy';
const NOW = Math.floor(Date.now() / 1000);
const scout = { id: 'scout', kind: 'agent', display: 'Scout' };
const quill = { id: 'quill', kind: 'agent', display: 'Quill' };
const ada = { id: 'u-ada', kind: 'human', display: 'Ada Lovelace' };
const room = (members) => ({ id: 'r1', title: 'Launch plan', members, paused: false, archived: false });

describe('a room in the running program', () => {
  let coordinator, launched, session;
  const push = async (frame) => {
    const r = await fetch(`${coordinator.base}/__stream/push`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ frame }),
    });
    assert.equal(r.status, 200);
  };
  const sent = async (method, path) => (await coordinator.requests()).filter((r) => r.method === method && r.path === `${P}${path}`);
  const find = async (using, value) => Object.values(await session.cmd('POST', '/element', { using, value }))[0];
  const css = (value) => find('css selector', value);
  const button = (label) => find('xpath', `//button[normalize-space(.)="${label}" or @aria-label="${label}" or @title="${label}"]`);
  const click = async (id) => session.cmd('POST', `/element/${id}/click`, {});
  const type = async (id, text) => session.cmd('POST', `/element/${id}/value`, { text });
  const text = (selector) => session.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null`);
  const dump = async (error) => {
    const shown = await session.execute('return document.body.innerText');
    const paths = (await coordinator.requests()).map((r) => `${r.method} ${r.path}`);
    return new Error(`${error.message}\n--- page ---\n${shown}\n--- requests ---\n${paths.join('\n')}`);
  };

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([
      {
        method: 'GET',
        path: `${P}/me/agents`,
        body: {
          agents: [
            { name: 'scout', display_name: 'Scout', online: true },
            { name: 'quill', display_name: 'Quill', online: true },
          ],
        },
      },
      { method: 'GET', path: `${P}/rooms`, body: { rooms: [room([scout, ada])] } },
      { method: 'GET', path: `${P}/rooms/r1`, body: { room: room([scout, ada]), self_member_id: 'u-ada' } },
      {
        method: 'GET',
        path: `${P}/rooms/r1/messages`,
        body: { messages: [{ id: 1, ts: NOW - 60, text: 'Welcome to the **launch** room', from_id: 'scout', from_agent: 'Scout' }], has_more: false },
      },
      {
        method: 'POST',
        path: `${P}/rooms/r1/message`,
        body: { messages: [{ id: 2, ts: NOW, text: 'Shall we plan the launch?', role: 'user', from_id: 'u-ada', from_agent: 'Ada Lovelace' }] },
      },
      { method: 'POST', path: `${P}/rooms/r1/members`, body: { room: room([scout, quill, ada]) } },
      { method: 'GET', path: `${P}/rooms/r1/sessions`, body: { sessions: [] } },
      {
        method: 'GET',
        path: `${P}/rooms/r1/session-capabilities`,
        body: {
          meeting_sessions: {
            enabled: true,
            providers: { zoom: { enabled: true, send_capable: true } },
            modes: { scribe: true, copilot: true, participant: true, delegate: true },
          },
        },
      },
      { method: 'POST', path: `${P}/rooms/r1/sessions`, body: { session: { id: 's1', state: 'joining', provider: 'zoom' } } },
      {
        method: 'GET',
        path: `${P}/rooms/r1/scene`,
        body: {
          scene: {
            conversation_kind: 'room',
            presentation: { mode: 'explore' },
            objective: { title: 'Ship the launch plan', progress: 0.5, next_action: 'Draft the timeline' },
            participants: [
              { id: 'scout', kind: 'agent', display: 'Scout', state: 'speaking', status_label: 'Drafting', present: true },
              { id: 'u-ada', kind: 'human', display: 'Ada Lovelace', state: 'idle', status_label: 'Here', present: true },
            ],
            active_turns: [{ speaker_id: 'scout', status: 'outlining the plan' }],
            conversation: { recent_messages: [{ message_id: 3, speaker_id: 'scout', speaker_display: 'Scout', speaker_kind: 'agent', text: 'Here is a first outline', created_at: NOW }] },
            workstreams: [{ id: 'w1', label: 'Timeline', state: 'active', participants: ['scout'] }],
          },
        },
      },
      { method: 'POST', path: `${P}/rooms/r1/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/rooms/r1/typing`, body: { ok: true } },
      { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/me/typing`, body: { ok: true } },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-rooms-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute('location.reload()');
    await waitFor('the room in the sidebar', async () => (await text('[data-agent-drop="room:r1"]'))?.includes('Launch plan')).catch(async (e) => {
      throw await dump(e);
    });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('opens the room from the sidebar with its messages, and marks it read', async () => {
    const row = await text('[data-agent-drop="room:r1"]');
    assert.match(row, /Scout/, 'the row’s status line names the agent members');
    await click(await css('[data-agent-drop="room:r1"]'));
    await waitFor('the room view', async () => (await text('[data-testid="room-timeline"]'))?.includes('Welcome to the launch room')).catch(async (e) => {
      throw await dump(e);
    });
    await waitFor('the room’s inbox read mark', async () =>
      (await coordinator.requests()).some((r) => r.method === 'POST' && r.path.startsWith(`${P}/me/inbox`) && JSON.parse(r.body || '{}').room_id === 'r1'),
    );
  });

  it('posts the trimmed draft and shows the answer’s message', async () => {
    const input = await css('textarea[aria-label="Message Launch plan"]').catch(async (e) => {
      const labels = await session.execute('return [...document.querySelectorAll("textarea")].map((t) => t.getAttribute("aria-label"))');
      throw await dump(new Error(`${e.message}: ${JSON.stringify(labels)}`));
    });
    await type(input, '  Shall we plan the launch?  ');
    await click(await button('Send to the Room'));
    const posts = await waitFor('the post', async () => {
      const list = await sent('POST', '/rooms/r1/message');
      return list.length ? list : null;
    });
    assert.deepEqual(JSON.parse(posts[0].body), { text: 'Shall we plan the launch?' });
    await waitFor('the posted message in the timeline', async () => (await text('[data-testid="room-timeline"]'))?.includes('Shall we plan the launch?'));
    assert.equal(await session.execute('return document.querySelector(\'textarea[aria-label="Message Launch plan"]\').value'), '');
  });

  it('draws an agent’s live draft from the stream, and the delivered message ends it', async () => {
    await push({ type: 'room.turn.start', room_id: 'r1', turn_seq: 7, speaker_id: 'scout', speaker_display: 'Scout', cancelable: false });
    await push({ type: 'room.turn.delta', room_id: 'r1', turn_seq: 7, speaker_id: 'scout', delta_seq: 1, text: 'Here is a first ' });
    await push({ type: 'room.turn.delta', room_id: 'r1', turn_seq: 7, speaker_id: 'scout', delta_seq: 2, text: 'outline' });
    const draft = await waitFor('the live draft', async () => {
      const t = await text('[data-testid="live-bubble"]');
      return t?.includes('Here is a first outline') ? t : null;
    }).catch(async (e) => {
      throw await dump(e);
    });
    assert.match(draft, /Draft · not posted yet/);
    assert.match((await text('[data-testid="room-status"]')) ?? '', /Scout is speaking/);
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'room-live-draft.png'), await session.screenshot());

    await push({
      type: 'room.message',
      room_id: 'r1',
      id: 3,
      ts: NOW + 1,
      text: 'Here is a first outline',
      from_id: 'scout',
      from_agent: 'Scout',
      meta: { turn_seq: 7 },
    });
    await waitFor('the draft to give way to the message', async () => {
      const bubble = await text('[data-testid="live-bubble"]');
      const timeline = (await text('[data-testid="room-timeline"]')) ?? '';
      return bubble === null && timeline.includes('Here is a first outline');
    });
  });

  it('adds an agent from the members sheet', async () => {
    await click(await button('Members · 2'));
    const add = await waitFor('the offered agent', async () =>
      find('xpath', '//section[h3[normalize-space(.)="Add an Agent"]]//button[contains(normalize-space(.), "Quill")]').catch(() => null),
    ).catch(async (e) => {
      throw await dump(e);
    });
    await click(add);
    const edits = await waitFor('the membership change', async () => {
      const list = await sent('POST', '/rooms/r1/members');
      return list.length ? list : null;
    });
    assert.deepEqual(JSON.parse(edits[0].body), { add: ['quill'], remove: [] });
    await waitFor('no agent left to add', async () => session.execute('return document.body.innerText.includes("Every Agent you have is already here.")'));
    await session.cmd('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'k',
          actions: [
            { type: 'keyDown', value: '\uE00C' },
            { type: 'keyUp', value: '\uE00C' },
          ],
        },
      ],
    });
    await waitFor('the sheet to close', async () => !(await session.execute('return !!document.querySelector("[role=dialog]")')));
  });

  it('attaches a meeting from the meeting form', async () => {
    const join = await waitFor('meetings to be offered', async () => {
      const id = await button('Join meeting');
      return (await session.cmd('GET', `/element/${id}/enabled`)) ? id : null;
    });
    await click(join);
    const link = await waitFor('the meeting link field', async () => find('xpath', '//input[@id=//label[normalize-space(.)="Meeting link"]/@for]').catch(() => null));
    await type(link, ' https://zoom.example/j/123 ');
    await click(await button('Attach meeting'));
    const created = await waitFor('the session request', async () => {
      const list = await sent('POST', '/rooms/r1/sessions');
      return list.length ? list : null;
    }).catch(async (e) => {
      throw await dump(e);
    });
    const body = JSON.parse(created[0].body);
    assert.equal(body.provider, 'zoom');
    assert.equal(body.mode, 'scribe');
    assert.equal(body.join_uri, 'https://zoom.example/j/123');
    assert.equal(body.designated_agent_id, null);
    await waitFor('the form to close', async () => !(await session.execute('return document.body.innerText.includes("Attach a conference to this Room")')));
  });

  it('shows the team overview from the More menu and returns to the chat', async () => {
    // A click that lands on anything else (the window's own menu sits in the same corner) fails here.
    await click(await button('More Room actions'));
    await click(await waitFor('the menu entry', async () => find('xpath', '//*[@role="menuitem"][normalize-space(.)="Team overview"]').catch(() => null)));
    const map = await waitFor('the map of the scene', async () => {
      const t = await text('[data-testid="field-view"]');
      return t?.includes('Ship the launch plan') ? t : null;
    }).catch(async (e) => {
      throw await dump(e);
    });
    assert.match(map, /Exploring several paths/);
    assert.match(map, /50%/);
    assert.match(map, /Scout is outlining the plan/);
    assert.equal(await session.execute('return localStorage.getItem("a2a.room-view")'), 'field');
    writeFileSync(join(artifactsDir, 'room-team-overview.png'), await session.screenshot());
    await click(await button('Chat'));
    await waitFor('the timeline again', async () => (await text('[data-testid="room-timeline"]')) !== null);
    assert.equal(await session.execute('return localStorage.getItem("a2a.room-view")'), 'timeline');
  });
});
