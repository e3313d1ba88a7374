// The program started in private surroundings (XDG folders, a D-Bus session
// with an unlocked keyring, a path-shim browser), trusting a loopback
// certificate, signed in against a coordinator, with one agent's
// conversation open.
//
//   const run = await launchSignedIn({ prefix, baseUrl, cert, scratch, agentId, agentName: 'Scout' });
//   run.session                 the WebDriver session on the program's window
//   await run.stop()            closes the window and lets go of everything it started
// `env` adds to the program's environment. When a step fails, what was
// started is stopped before the error goes on.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { privateBus, privateXdg, program, runEnv } from './env.mjs';
import { makeBrowserShim, signInFromPage } from './signin.mjs';
import { Driver, waitFor } from './webdriver.mjs';

export async function launchSignedIn({ prefix, baseUrl, cert, scratch, agentId, agentName, env: extra = {} }) {
  const run = { xdg: privateXdg(prefix), bus: null, driver: null, session: null };
  run.stop = async () => {
    await run.session?.close();
    await run.driver?.stop();
    await run.bus?.stop();
    await waitFor(
      'the private folders to go',
      () => {
        run.xdg.cleanup();
        return true;
      },
      { timeoutMs: 5000, intervalMs: 200 },
    );
  };
  try {
    const dir = join(run.xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'coordinator.json'), JSON.stringify({ baseUrl }, null, 2));
    const env = { ...runEnv(run.xdg), ...extra };
    env.PATH = `${makeBrowserShim(join(scratch, 'bin'))}:${env.PATH}`;
    run.bus = await privateBus(env, { keyring: true });
    env.DBUS_SESSION_BUS_ADDRESS = run.bus.address;
    run.driver = await Driver.start(env);
    run.session = await run.driver.session(program(), ['--automation'], 'quillon', {
      certificates: [{ host: '127.0.0.1', certificateFile: cert.certPath }],
    });
    const { session } = run;
    await waitFor('the page to load', () => session.execute('return document.readyState === "complete"'));
    await session.cmd('POST', '/timeouts', { script: 60000 });
    await signInFromPage(session, { provider: 'google', baseUrl });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [agentId]);
    await waitFor('the open conversation', () => session.execute(`return document.querySelector('[data-testid="conversation"] h1')?.textContent === arguments[0]`, [agentName]), {
      timeoutMs: 60000,
    });
    return run;
  } catch (error) {
    await run.stop().catch(() => undefined);
    throw error;
  }
}
