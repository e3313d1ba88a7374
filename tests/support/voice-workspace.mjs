// The surroundings of the voice and recording suites: the real program
// (its test build that trusts the fake Cell's throwaway certificate in its
// web views) signed in to the local workspace's services (workspace.mjs:
// one HTTPS origin that fronts the fake coordinator, with two
// reference-SDK agents behind its gateway that echo, and the fake Cell's
// voice, transcription and recording services, its speech in tones); a PulseAudio microphone of
// its own that hears the sentence the test plays; and the Scout
// conversation open.
//
//   const w = await startVoiceWorkspace({ hears: SENTENCE });
//   await w.say();                       // the sentence into the microphone
//   await w.cell.json('/__requests'), w.agents.scout.json('/__requests')
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchProgram } from './launch.mjs';
import { spokenSentence, startMicrophone } from './microphone.mjs';
import { signInFromPage } from './signin.mjs';
import { waitFor } from './webdriver.mjs';
import { WORKSPACE_AGENTS, startWorkspaceServices } from './workspace.mjs';

export const PROGRAM = 'quillon-test-trusted-cell';

// What a test reads of the window: the open conversation, its composer and
// the voice, dictation and recorder controls.
export const windowView = () => {
  const panel = document.querySelector('section.voice-panel');
  const recorder = document.querySelector('section[aria-label="Conversation recorder"]');
  const composer = document.querySelector('[data-testid="conversation"] textarea');
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    agents: [...document.querySelectorAll('[data-testid="agent-row"]')].map((b) => b.getAttribute('data-agent-id')),
    draft: composer ? composer.value : null,
    voice: panel
      ? {
          phase: panel.getAttribute('data-phase'),
          caption: panel.querySelector('.voice-caption')?.textContent ?? null,
          error: panel.querySelector('.voice-error')?.textContent ?? null,
        }
      : null,
    dictation: (() => {
      const d = document.querySelector('[data-testid="live-dictation"]');
      const b = d?.querySelector('button');
      return {
        button: b?.getAttribute('aria-label') ?? null,
        enabled: b ? !b.disabled : false,
        status: d?.querySelector('[role="status"]')?.textContent ?? null,
        error: d?.querySelector('[role="alert"]')?.textContent ?? null,
      };
    })(),
    recorder: recorder
      ? {
          heading: recorder.querySelector('h2')?.textContent ?? null,
          phase: recorder.querySelector('[data-phase]')?.getAttribute('data-phase') ?? null,
          status: recorder.querySelector('[data-phase] [role="status"]')?.textContent ?? null,
          notes: [...recorder.querySelectorAll('[data-phase] > p')].map((n) => n.textContent),
          lines: [...recorder.querySelectorAll('ol[aria-label="Live transcript"] li')].map((l) => l.textContent),
          buttons: [...recorder.querySelectorAll('button')].map((b) => b.textContent.trim()).filter(Boolean),
          error: recorder.querySelector('[role="alert"]')?.textContent ?? null,
        }
      : null,
    alerts: [...document.querySelectorAll('[role="alert"]')].map((a) => a.textContent),
  };
};

// `program` is the build to run: the trusting test build unless told.
export async function startVoiceWorkspace({ hears, prefix = 'quillon-voice-', program = PROGRAM } = {}) {
  const scratch = mkdtempSync(join(tmpdir(), prefix));
  const started = [];
  let launched;
  const stop = async () => {
    await launched?.stop();
    for (const s of started.reverse()) await s.stop();
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const services = await startWorkspaceServices(scratch, { hears, speech: 'tone', reply: 'echo', tools: false });
    started.push(services);
    const { cell, coordinator, front } = services;
    const agents = Object.fromEntries(services.agents.map((a) => [a.name, a.peer]));
    const mic = await startMicrophone(join(scratch, 'mic'));
    started.push(mic);
    const sentence = spokenSentence(join(scratch, 'speech'), hears);

    launched = await launchProgram({
      name: program,
      xdgPrefix: prefix,
      keyring: true,
      browser: true,
      env: { ...mic.env, ...services.trust },
      prepare: (xdg) => {
        const dir = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'coordinator.json'), JSON.stringify({ baseUrl: front.base }, null, 2));
      },
    });
    const { session } = launched;
    await session.cmd('POST', '/timeouts', { script: 60000 });
    await signInFromPage(session, { provider: 'google', baseUrl: front.base });
    await session.execute('location.reload()');
    const scoutId = `${front.base}/v1/cells/proxy/a/scout/`;
    const read = () => session.execute(`return (${windowView})()`);
    await waitFor('the signed-in roster', async () => (await read()).agents.includes(scoutId), { timeoutMs: 60000 });

    const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
    const button = (label) => session.button(label);
    const click = async (target) => session.cmd('POST', `/element/${target}/click`, {});
    // A button in the composer's closed options group is reached by opening
    // the group, as a user does.
    const press = (label) => session.pressButton(label, { reveal: 'Message options' });
    const open = async (name) => {
      await click(await element(`[data-testid="agent-row"][data-agent-id="${front.base}/v1/cells/proxy/a/${name}/"]`));
      const display = WORKSPACE_AGENTS.find((a) => a.name === name).display_name;
      await waitFor(`${display}’s conversation`, async () => (await read()).heading === display);
    };
    await open('scout');
    return {
      session,
      cell,
      coordinator,
      agents,
      front,
      mic,
      say: () => mic.say(sentence.wav),
      sentence,
      read,
      element,
      button,
      click,
      press,
      open,
      // Waits for `probe` of the window view; the last view is in the error.
      async until(what, probe, timeoutMs = 60000) {
        let last;
        return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
          throw new Error(`${error.message}: ${JSON.stringify(last)}`);
        });
      },
      cellRequests: async () => (await cell.json('/__requests')).filter((r) => !r.path.startsWith('/__')),
      setCell: (settings) => cell.json('/__cell', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(settings) }),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
