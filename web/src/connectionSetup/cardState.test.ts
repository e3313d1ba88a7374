import { describe, expect, it } from 'vitest';

import { cardReducer, cardTexts, initialCard, setupRequestText, SOMEONE_ELSE, STOPPED_RESPONDING, type CardState, type ConnectionView } from './cardState';

const google = { provider: 'google', kind: 'account' } as const;
const slack = { provider: 'slack', kind: 'workspace' } as const;

function view(over: Partial<ConnectionView> = {}, card: Partial<CardState> = {}): ConnectionView {
  return {
    target: google,
    name: 'Bot',
    card: { ...initialCard(null), ...card },
    ready: true,
    working: false,
    paused: false,
    pausing: false,
    controlling: false,
    screenConnected: true,
    account: null,
    accountFailed: false,
    workspace: null,
    workspaceFailed: false,
    ...over,
  };
}

describe('the setup card state', () => {
  it('starts from a restored setup, else assisting and not started', () => {
    expect([initialCard(null).mode, initialCard(null).started]).toEqual(['assist', false]);
    expect([initialCard({ mode: 'guide', started: true }).mode, initialCard({ mode: 'guide', started: true }).started]).toEqual(['guide', true]);
  });

  it('an action clears the last error, counts itself, and its end drops the shared override', () => {
    const failed = [{ type: 'act', action: 'continue' }, { type: 'refused', error: 'No', details: 'why' }, { type: 'acted' }] as const;
    const after = failed.reduce(cardReducer, initialCard(null));
    expect(after).toMatchObject({ action: null, actions: 1, error: 'No', details: 'why', override: null });
    const again = cardReducer(after, { type: 'act', action: 'mode' });
    expect(again).toMatchObject({ action: 'mode', actions: 2, error: null, details: null });
  });

  it('a lost session asks to reconnect until a continue reconnects it', () => {
    const lost = cardReducer(initialCard(null), { type: 'lost' });
    expect([lost.reconnect, lost.error]).toEqual([true, STOPPED_RESPONDING]);
    expect(cardTexts(view({}, lost)).main).toBe('Reconnect setup');
    expect(cardReducer(lost, { type: 'reconnected' }).reconnect).toBe(false);
  });

  it.each([
    ['the same mode', { type: 'mode', mode: 'assist' }],
    ['started twice', { type: 'started' }],
    ['reconnected while connected', { type: 'reconnected' }],
    ['no override over none', { type: 'override', presence: null }],
  ] as const)('%s changes nothing', (_name, event) => {
    const state = cardReducer(initialCard(null), { type: 'started' });
    expect(cardReducer(state, event)).toBe(state);
  });
});

describe('the setup card texts', () => {
  it.each([
    ['canceling', view({ pausing: true }, { action: 'cancel' }), 'Canceling setup…'],
    ['changing the help style', view({}, { action: 'mode' }), 'Changing how we work together…'],
    ['pausing, over a continue', view({ pausing: true }, { action: 'continue' }), 'Pausing…'],
    ['continuing', view({}, { action: 'continue' }), 'Preparing your shared screen…'],
    ['connected', view({ account: { state: 'active' }, controlling: true }), 'Connected and verified'],
    ['in control', view({ controlling: true }, { started: true }), 'You’re in control'],
    ['paused', view({ paused: true }, { started: true }), 'Paused · continue whenever you’re ready'],
    ['started without a screen, agent working', view({ screenConnected: false, working: true }, { started: true }), 'Preparing your shared screen…'],
    ['started without a screen', view({ screenConnected: false }, { started: true }), 'The shared screen isn’t connected yet'],
    ['started, agent working', view({ working: true }, { started: true }), 'Bot is working on the next step'],
    ['started, waiting', view({}, { started: true }), 'Waiting for the next step'],
    ['an account not started', view(), 'Let’s connect this together'],
    ['a workspace whose status failed', view({ target: slack, workspaceFailed: true }), 'Workspace connection status is unavailable'],
    ['a workspace read', view({ target: slack, workspace: { state: 'configured', label: 'Configured', detail: 'd' } }), 'Configured'],
    ['a workspace not read yet', view({ target: slack }), 'Checking workspace configuration…'],
  ])('status while %s', (_name, v, status) => expect(cardTexts(v).status).toBe(status));

  it.each([
    ['not started', view(), 'Connect Google Workspace'],
    ['started', view({}, { started: true }), 'Ask for next step'],
    ['started and paused', view({ paused: true }, { started: true }), 'Continue setup'],
    ['connected', view({ account: { state: 'active' } }), 'Check connection together'],
  ])('the main button when %s', (_name, v, main) => expect(cardTexts(v).main).toBe(main));

  it('another person’s attempt closes the actions and says so; the card error wins over it', () => {
    const other = view({ account: { state: 'connecting', can_continue: false, attempt_id: 'a1' } });
    expect(cardTexts(other)).toMatchObject({ otherAttempt: true, disabled: true, alert: SOMEONE_ELSE });
    expect(cardTexts({ ...other, card: { ...other.card, error: 'Mine' } }).alert).toBe('Mine');
    expect(cardTexts(view({ account: { state: 'connecting', can_continue: true } })).otherAttempt).toBe(false);
  });

  it.each([
    ['not ready', view({ ready: false }), true],
    ['an action runs', view({}, { action: 'mode' }), true],
    ['pausing', view({ pausing: true }), true],
    ['ready and idle', view(), false],
  ])('actions are closed when %s: %s', (_name, v, disabled) => expect(cardTexts(v).disabled).toBe(disabled));

  it('a connected account shows its email and no steps to ask for', () => {
    const texts = cardTexts(view({ account: { state: 'active', account_email: 'me@example.com' } }));
    expect(texts).toMatchObject({ connected: true, paragraph: 'me@example.com', needsUser: false });
    expect(texts.title).toMatch(/is connected ✓$/);
  });

  it('an error asks for the user unless the connection is there', () => {
    expect(cardTexts(view({}, { error: 'Try again' })).needsUser).toBe(true);
    expect(cardTexts(view({ accountFailed: true })).alert).toBe('Connection status is unavailable. Check again before continuing.');
  });
});

describe('what the card asks the agent for', () => {
  const ask = (over: Partial<Parameters<typeof setupRequestText>[0]>) => setupRequestText({ target: google, again: false, active: false, waitForScreen: false, ...over });
  it.each([
    ['a connected account', ask({ active: true, again: true }), 'Check that Google Workspace is connected.'],
    ['a first account setup', ask({}), 'Help me connect Google Workspace.'],
    [
      'a sign-in that waits for the screen',
      ask({ waitForScreen: true, again: true }),
      'Continue helping me connect Google Workspace. Prepare the setup screen first, and wait for it to connect before guiding sign-in.',
    ],
    ['an account setup again', ask({ again: true }), 'Continue helping me connect Google Workspace. Continue from the page that is already open.'],
    ['a workspace to set up', ask({ target: slack }), 'Help me configure Slack for this workspace. Work through the next setup step with me.'],
    [
      'a workspace setup again',
      ask({ target: slack, again: true }),
      'Continue helping me configure Slack for this workspace. Continue from the page that is already open; do not reopen it.',
    ],
    [
      'a configured workspace',
      ask({ target: slack, workspace: 'configured' }),
      'Help me configure Slack for this workspace. Review the existing configuration and the next access or verification step with me.',
    ],
    [
      'a workspace in error',
      ask({ target: slack, workspace: 'error', again: true }),
      'Continue helping me configure Slack for this workspace. Help me resolve the saved connection’s error.',
    ],
    [
      'the Google app',
      ask({ target: { provider: 'google', kind: 'workspace' } }),
      'Help me configure Google Workspace’s OAuth app for this workspace. Work through the next setup step with me.',
    ],
  ])('%s', (_name, text, expected) => expect(text).toBe(expected));
});
