// The replies of an agent written from the protocol's JSON shapes alone
// (tests/peers/protocol-agent.mjs), in the real window: what each bubble
// shows, and what the agent received meanwhile.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { openAgentConversation } from '../support/agent-conversation.mjs';
import { artifactsDir } from '../support/env.mjs';

// The conversation as a user sees it.
const view = () => {
  const bodies = [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].map((a) => ({
    role: a.getAttribute('data-role'),
    error: a.getAttribute('data-error') === 'true',
    text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    steps: a.querySelector('details > summary')?.textContent ?? null,
    signIn: a.querySelector('[data-testid="auth-required"]')?.textContent ?? null,
    files: [...a.querySelectorAll('[data-testid="file-card"]')].map((c) => c.textContent),
  }));
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    bodies,
    live: !!document.querySelector('[data-testid="live-turn"]'),
  };
};

describe('replies of a conformant agent', () => {
  let chat, peer, session, call, type, until;
  const received = async () => (await fetch(`${peer.base}/__requests`)).json();
  // The JSON-RPC calls among the requests, with the message they carried.
  const calls = (requests) =>
    requests.filter((r) => r.method === 'POST' && r.body && typeof r.body === 'object' && r.body.method).map((r) => ({ method: r.body.method, message: r.body.params?.message ?? null }));
  const textOf = (message) =>
    (message?.parts ?? [])
      .filter((p) => p.kind === 'text')
      .map((p) => p.text)
      .join('');
  // Sends `text` (each text once per run) and waits for the settled agent
  // reply that follows it; the transcript draws only its latest rows.
  const exchange = async (text, what) => {
    const seen = (await received()).length;
    await type(`${text}\uE007`);
    const reply = await until(what, (v) => {
      const [user, agent] = v.bodies.slice(-2);
      return !v.live && user?.role === 'user' && user.text === text && agent?.role === 'agent' ? agent : null;
    });
    return { reply, requests: (await received()).slice(seen) };
  };

  before(async () => {
    chat = await openAgentConversation({ xdgPrefix: 'quillon-replies-', view, peerScript: 'tests/peers/protocol-agent.mjs', agentPath: '/agent', bearerToken: '', name: 'Protocol Agent' });
    ({ peer, session, call, type, until } = chat);
    agentId = chat.savedUrl;
  });

  let agentId;
  after(() => chat?.stop());

  it('shows an answer given only in the final status, its steps kept', async () => {
    const { reply, requests } = await exchange('status answer', 'the answer');
    assert.equal(reply.text, 'The answer is 42.', JSON.stringify(reply));
    assert.equal(reply.error, false);
    assert.match(reply.steps ?? '', /2 steps/);
    assert.deepEqual(
      calls(requests).map((c) => c.method),
      ['message/stream'],
    );
    assert.equal(textOf(calls(requests)[0].message), 'status answer');
  });

  it('a Message reply ends the turn as completed, with nothing resubscribed', async () => {
    const { reply, requests } = await exchange('message', 'the message reply');
    assert.equal(reply.text, 'Hello from a message.', JSON.stringify(reply));
    assert.equal(reply.error, false);
    assert.deepEqual(
      calls(requests).map((c) => c.method),
      ['message/stream'],
    );
  });

  it('shows the agent’s question, and the answer goes to the task that asked', async () => {
    const asked = await exchange('ask', 'the question');
    assert.equal(asked.reply.text, 'Which city?', JSON.stringify(asked.reply));
    assert.equal(asked.reply.error, false);
    const [question] = calls(asked.requests);
    assert.equal(question.message.taskId, undefined);

    const answered = await exchange('Paris', 'the answer to the question');
    assert.equal(answered.reply.text, 'Sunny in Paris.', JSON.stringify(answered.reply));
    const [answer] = calls(answered.requests);
    assert.equal(answer.method, 'message/stream');
    assert.equal(textOf(answer.message), 'Paris');
    assert.equal(typeof answer.message.taskId, 'string');
    assert.equal(answer.message.contextId, question.message.contextId);

    // The task is done: the next message starts a new one.
    const next = await exchange('hello again', 'a fresh reply');
    assert.equal(next.reply.text, 'echo: hello again');
    assert.equal(calls(next.requests)[0].message.taskId, undefined);
  });

  it('an agent that needs sign-in shows its words and says so, without reconnecting', async () => {
    const { reply, requests } = await exchange('sign in', 'the sign-in reply');
    assert.equal(reply.text, 'Sign in at https://login.example/protocol to continue.', JSON.stringify(reply));
    assert.equal(reply.error, false);
    assert.match(reply.signIn ?? '', /^Protocol Agent needs you to sign in or give it access/);
    assert.deepEqual(
      calls(requests).map((c) => c.method),
      ['message/stream'],
    );

    const signedIn = await exchange('done', 'the reply after signing in');
    assert.equal(signedIn.reply.text, 'Signed in; here is your data.');
    assert.equal(signedIn.reply.signIn, null);
    assert.equal(typeof calls(signedIn.requests)[0].message.taskId, 'string');
  });

  it('the words of the final status join the text the artifacts gave', async () => {
    const { reply } = await exchange('report, done', 'the report and its last words');
    assert.match(reply.text, /^Here is the report\.\s*Done\.$/, JSON.stringify(reply));
    assert.equal(reply.error, false);
  });

  it('a re-sent artifact replaces itself, and alternating artifacts each keep their text', async () => {
    const replaced = await exchange('versions', 'the last version');
    assert.equal(replaced.reply.text, 'Version three.', JSON.stringify(replaced.reply));
    const apart = await exchange('interleaved', 'both artifacts');
    assert.equal(apart.reply.text, 'A1A2B1B2', JSON.stringify(apart.reply));
  });

  it('the workspace’s own requests are not asked again of this agent once it answered 404', async () => {
    // Asked once, each answered 404 (the prewarm was asked at connect).
    assert.notEqual((await call('agent_timeline', { agentId, limit: 40 })).status, 200);
    assert.notEqual((await call('agent_files', { agentId, sessionId: null })).status, 200);
    const seen = (await received()).length;
    for (let i = 0; i < 3; ++i) {
      assert.notEqual((await call('agent_timeline', { agentId, limit: 40 })).status, 200);
      assert.notEqual((await call('agent_files', { agentId, sessionId: null })).status, 200);
      assert.equal((await call('set_context', { agentId, contextId: null })).status, 200);
    }
    // A read after the last set_context waits for the connection its
    // prewarm would hold.
    assert.notEqual((await call('agent_files', { agentId, sessionId: null })).status, 200);
    const asked = (await received()).slice(seen).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(
      asked.filter((r) => /\/(prewarm|timeline|files)$/.test(r)),
      [],
    );
  });

  it('every file of a reply has its card: the inline one read from memory, the linked one fetched', async () => {
    const { reply } = await exchange('files', 'the reply with files');
    assert.equal(reply.text, 'Here is the report.', JSON.stringify(reply));
    assert.equal(reply.files.length, 2, JSON.stringify(reply.files));
    assert.match(reply.files[0], /notes\.txt/);
    assert.match(reply.files[1], /data\.csv/);

    const seen = (await received()).length;
    await session.execute(`
      const cards = [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].pop()
        .querySelectorAll('[data-testid="file-card"] button[aria-expanded="false"]');
      for (const b of cards) b.click();`);
    const opened = await until('both previews', (v) => {
      const files = v.bodies[v.bodies.length - 1].files;
      return files.some((f) => f.includes('inline notes')) && files.some((f) => f.includes('a,b')) ? files : null;
    });
    assert.match(opened[0], /inline notes/);
    assert.match(opened[1], /1,2/);
    // Only the linked file went over the wire; the inline one never left memory.
    const fetched = (await received()).slice(seen).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(
      fetched.filter((r) => r.includes('/files/') || r.includes('notes')),
      ['GET /files/data.csv'],
    );
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'replies-files.png'), await session.screenshot());
  });
});
