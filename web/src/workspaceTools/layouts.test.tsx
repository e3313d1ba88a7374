import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { AgentComputer } from './AgentComputer';
import type { ChatRootHost } from '../chat/controller';
import { computerTurn } from '../chat/OpenConversation';
import { emptyLive, newRecord, type ConversationRecord } from '../model/conversation';
import { fake, invoke } from '../test/fakeBridge';
import { geometryKey } from './storedGeometry';
import type { BandTool } from './tools';
import { WorkspaceToolsFrame, type WorkspaceToolsFrameProps } from './WorkspaceToolsFrame';

const ID = 'https://c.example/a/scout/';
type Extra = Partial<WorkspaceToolsFrameProps>;

function Host({ extra = {}, onClosed }: { extra?: Extra; onClosed?: () => void }) {
  const [tool, setTool] = useState<BandTool>('files');
  const [open, setOpen] = useState(true);
  if (!open) return null;
  return (
    <WorkspaceToolsFrame
      agentId={ID}
      agentName="Scout"
      agentUrl={ID}
      tool={tool}
      onToolChange={setTool}
      onClose={() => {
        setOpen(false);
        onClosed?.();
      }}
      files={[]}
      onDownload={() => {}}
      {...extra}
    />
  );
}

const frame = () => screen.getByTestId('workspace-tools');
const setup = (over: object = {}) => ({ controlling: false, pausing: false, busy: false, takeControl: vi.fn(), stop: vi.fn(), ...over });

beforeEach(() => {
  localStorage.clear();
  fake.reset();
  fake.otherwise(fake.pending);
  Object.defineProperty(window, 'visualViewport', { configurable: true, value: { width: 1440, height: 900, addEventListener() {}, removeEventListener() {} } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the tab list', () => {
  it('moves with the arrow keys, Home and End and focuses the new tab', async () => {
    render(<Host extra={{ pageLayout: 'tall' }} />);
    const list = screen.getByRole('tablist', { name: 'Scout’s computer tools' });
    const tab = (name: string) => within(list).getByRole('tab', { name });
    fireEvent.keyDown(tab('Files'), { key: 'ArrowLeft' });
    expect(tab('Screen').getAttribute('aria-selected')).toBe('true');
    await waitFor(() => expect(document.activeElement).toBe(tab('Screen')));
    fireEvent.keyDown(tab('Screen'), { key: 'ArrowRight' });
    expect(tab('Files').getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(tab('Files'), { key: 'End' });
    expect(tab('Screen').getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(tab('Screen'), { key: 'Home' });
    fireEvent.keyDown(tab('Files'), { key: 'ArrowDown' });
    expect(tab('Apps').getAttribute('aria-selected')).toBe('true');
    // Only the selected tab is in the tab order, and it names its panel.
    expect(list.querySelectorAll('[tabindex="0"]')).toHaveLength(1);
    expect(document.getElementById(tab('Apps').getAttribute('aria-controls')!)?.hidden).toBe(false);
  });
});

describe('the page layout', () => {
  it('is a page with the title bar, tabs and doing panel and no Close in the panel', () => {
    render(<Host extra={{ pageLayout: 'spread', status: { state: 'free', sentence: 'Free' }, steps: [] }} />);
    expect(frame().dataset.mode).toBe('spread');
    expect(screen.getByRole('heading', { name: 'Scout’s computer' })).toBeTruthy();
    expect(screen.getByText('Ready · Free').getAttribute('title')).toBe(ID);
    expect(screen.getByText('Scout isn’t doing anything right now.')).toBeTruthy();
    const doing = screen.getByTestId('doing-panel');
    expect(within(doing).queryByRole('button', { name: 'Close' })).toBeNull();
    expect(within(doing).getByRole('button', { name: /Stop/ }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('region', { name: 'Files' })).toBeTruthy();
    expect(screen.queryByTestId('tool-band')).toBeNull();
  });

  it('gives way to the docked panel while a setup runs', () => {
    render(<Host extra={{ pageLayout: 'laptop', setup: setup() }} />);
    expect(frame().dataset.mode).toBe('dock');
  });

  it('stops from the doing panel and shows the turn’s steps', () => {
    const onPause = vi.fn();
    const { rerender } = render(<Host extra={{ pageLayout: 'tall', working: true, steps: ['Reading mail', 'Replying'], onPause }} />);
    expect(screen.getByText('Replying')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Stop/ }));
    expect(onPause).toHaveBeenCalledTimes(1);
    rerender(<Host extra={{ pageLayout: 'tall', working: true, stopping: true, steps: [], onPause }} />);
    expect(screen.getByRole('button', { name: /Stopping/ }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByText('Scout is working')).toBeTruthy();
  });
});

describe('the phone layouts', () => {
  it('is a bottom drawer with tab panels whose Close closes the frame', () => {
    const closed = vi.fn();
    render(<Host extra={{ phone: true }} onClosed={closed} />);
    expect(frame().dataset.mode).toBe('phone');
    expect(screen.getByRole('tabpanel', { name: 'Files' })).toBeTruthy();
    fireEvent.click(within(screen.getByTestId('doing-panel')).getByRole('button', { name: 'Close' }));
    expect(closed).toHaveBeenCalled();
  });

  it('during a setup shows only the title bar and the surface', () => {
    render(<Host extra={{ phone: true, setup: setup() }} />);
    expect(frame().dataset.mode).toBe('phone');
    expect(screen.getByTestId('frame-title')).toBeTruthy();
    expect(screen.queryByRole('tablist')).toBeNull();
    expect(screen.queryByTestId('doing-panel')).toBeNull();
  });

  it('ignores F11 on a phone', () => {
    localStorage.setItem(geometryKey(ID), JSON.stringify({ mode: 'float' }));
    render(<Host extra={{ phone: true }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Full screen' }));
    expect(frame().dataset.mode).toBe('full');
    fireEvent.keyDown(window, { key: 'F11' });
    expect(frame().dataset.mode).toBe('full');
    // Full screen on a phone keeps the title bar above the band.
    expect(screen.getByTestId('frame-title')).toBeTruthy();
  });
});

describe('the take-over button', () => {
  it('is the host’s take-over when offered, and absent with no screen to switch to', () => {
    const { rerender } = render(<Host extra={{ pageLayout: 'tall' }} />);
    expect(screen.queryByRole('button', { name: /Take over/ })).toBeNull();
    const onTakeOver = vi.fn();
    rerender(<Host extra={{ pageLayout: 'tall', onTakeOver }} />);
    const take = screen.getByRole('button', { name: /Take over/ });
    expect(take.title).toBe('Open the screen and take over');
    fireEvent.click(take);
    expect(onTakeOver).toHaveBeenCalledTimes(1);
  });
});

describe('a running connection setup', () => {
  it('docks the frame, hides Float and Jump out, and keeps the way back', () => {
    localStorage.setItem(geometryKey(ID), JSON.stringify({ mode: 'float' }));
    const { rerender } = render(<Host extra={{ onJumpOut: () => true }} />);
    expect(frame().dataset.mode).toBe('float');
    expect(screen.getByRole('button', { name: 'Jump Scout’s computer out into its own window' })).toBeTruthy();
    rerender(<Host extra={{ onJumpOut: () => true, setup: setup() }} />);
    expect(frame().dataset.mode).toBe('dock');
    expect(screen.queryByRole('button', { name: 'Float' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Jump/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Full screen' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    // Full screen returns to the layout from before the setup docked it.
    expect(frame().dataset.mode).toBe('float');
  });

  it('never snaps a drag to a side', () => {
    localStorage.setItem(geometryKey(ID), JSON.stringify({ mode: 'float', rect: { x: 600, y: 100, width: 520, height: 560 } }));
    render(<Host extra={{ setup: setup() }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Full screen' }));
    fireEvent.click(screen.getByRole('button', { name: 'Exit full screen' }));
    expect(frame().dataset.mode).toBe('float');
    const band = screen.getByTestId('tool-band');
    fireEvent.pointerDown(band, { button: 0, clientX: 800, clientY: 110, pointerId: 1 });
    fireEvent.pointerMove(frame(), { clientX: 1430, clientY: 110, pointerId: 1 });
    expect(screen.queryByTestId('snap-preview')).toBeNull();
    fireEvent.pointerUp(frame(), { clientX: 1430, clientY: 110, pointerId: 1 });
    expect(frame().dataset.mode).toBe('float');
  });
});

describe('the band buttons', () => {
  it('pauses only while working, and says so while stopping', () => {
    const onPause = vi.fn();
    const { rerender } = render(<Host extra={{ onPause }} />);
    expect(screen.queryByRole('button', { name: 'Pause Scout' })).toBeNull();
    rerender(<Host extra={{ onPause, working: true }} />);
    const pause = screen.getByRole('button', { name: 'Pause Scout' });
    expect(pause.title).toBe('Pause what they are doing; progress so far is kept');
    fireEvent.click(pause);
    expect(onPause).toHaveBeenCalledTimes(1);
    rerender(<Host extra={{ onPause, working: true, stopping: true }} />);
    expect(screen.getByRole('button', { name: 'Pause Scout' }).textContent).toBe('Pausing…');
    expect(screen.getByRole('button', { name: 'Pause Scout' }).hasAttribute('disabled')).toBe(true);
  });

  it('jumps out with the current view and closes only once the window opened', async () => {
    const closed = vi.fn();
    let answer = false;
    const onJumpOut = vi.fn(async () => answer);
    render(<Host extra={{ onJumpOut }} onClosed={closed} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Terminal' }));
    const jump = screen.getByRole('button', { name: 'Jump Scout’s computer out into its own window' });
    expect(jump.title).toBe('Jump out: open this in its own window on your Desktop');
    await act(async () => fireEvent.click(jump));
    expect(onJumpOut).toHaveBeenLastCalledWith({ view: 'terminal', app: null });
    expect(closed).not.toHaveBeenCalled();
    answer = true;
    await act(async () => fireEvent.click(jump));
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it('offers no jump out on a phone', () => {
    render(<Host extra={{ phone: true, onJumpOut: () => true }} />);
    expect(screen.queryByRole('button', { name: /Jump/ })).toBeNull();
  });
});

describe('asking about the open app', () => {
  const openApp = () => {
    fake.answers({
      list_apps: JSON.stringify({ apps: [{ slug: 'hello', title: 'Hello' }] }),
      app_token: { url: 'https://agent.example/apps/hello/t/x/', expires_at: null },
    });
  };

  it('appears only while an app is open and sends the trimmed words once', async () => {
    openApp();
    const onAsk = vi.fn();
    render(<Host extra={{ onAsk }} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Apps' }));
    await waitFor(() => screen.getByRole('button', { name: 'Hello' }));
    expect(screen.queryByLabelText('Ask Scout about this app')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Hello' }));
    const field = (await screen.findByLabelText('Ask Scout about this app')) as HTMLInputElement;
    expect(field.placeholder).toBe('Ask Scout about this app');
    const send = screen.getByRole('button', { name: 'Send' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(send.hasAttribute('disabled')).toBe(true);
    fireEvent.submit(field.form!);
    expect(onAsk).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Why so slow? ' } });
    fireEvent.click(send);
    expect(onAsk).toHaveBeenCalledExactlyOnceWith('Why so slow?\n\n(About your app “hello”, which I have open.)');
    expect(field.value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Back to apps' }));
    await waitFor(() => expect(screen.queryByLabelText('Ask Scout about this app')).toBeNull());
  });

  it('is absent when asking is not possible', async () => {
    openApp();
    render(<Host />);
    fireEvent.click(screen.getByRole('tab', { name: 'Apps' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Hello' }));
    await screen.findByTestId('app-frame');
    expect(screen.queryByLabelText('Ask Scout about this app')).toBeNull();
  });
});

describe('the root mount', () => {
  function mount(record: ConversationRecord, setupActive = false) {
    const map = new Map([[record.id, record]]);
    const host = {
      invoke,
      records: () => map,
      update: vi.fn(),
      held: { send: vi.fn() },
      toast: vi.fn(),
      setDraft: vi.fn(),
      setupActive: () => setupActive,
      stopSetup: vi.fn(),
    };
    const toast = vi.fn();
    render(
      <AgentComputer
        agentId={record.id}
        agentName="Scout"
        agentUrl={record.id}
        tool="files"
        onToolChange={() => {}}
        onClose={() => {}}
        toast={toast}
        record={record}
        turn={computerTurn(host as unknown as ChatRootHost, ID)}
      />,
    );
    return { host, toast };
  }

  it.each([
    ['a live turn', { live: { ...emptyLive(), streaming: true, taskId: 't1' } }, 'cancel_task', { agentId: ID }],
    ['a mirrored turn', { mirror: { steps: ['x'], status: '' }, mirrorTaskId: 'm1' }, 'cancel_remote_task', { agentId: ID, taskId: 'm1' }],
  ])('pauses %s', (_, fields, cmd, args) => {
    fake.answers({ cancel_task: null, cancel_remote_task: null });
    mount({ ...newRecord(ID, { name: 'scout' }), ...fields } as ConversationRecord);
    // The frame's tools ask for their own lists as it opens; what follows is the click's.
    const opened = fake.calls.length;
    fireEvent.click(screen.getByRole('button', { name: 'Pause Scout' }));
    expect(fake.calls.slice(opened)).toEqual([{ cmd, args }]);
  });

  it('stops the setup instead of the turn while one runs', () => {
    const { host } = mount({ ...newRecord(ID, { name: 'scout' }), live: { ...emptyLive(), streaming: true } } as ConversationRecord, true);
    const opened = fake.calls.length;
    fireEvent.click(screen.getByRole('button', { name: 'Pause Scout' }));
    expect(host.stopSetup).toHaveBeenCalled();
    expect(fake.calls.slice(opened)).toEqual([]);
  });

  it('sends the question about the app through the conversation with a notice', async () => {
    fake.answers({
      list_apps: JSON.stringify({ apps: [{ slug: 'hello', title: 'Hello' }] }),
      app_token: { url: 'https://agent.example/apps/hello/t/x/' },
    });
    function Switching() {
      const [tool, setTool] = useState<BandTool>('apps');
      return (
        <AgentComputer
          agentId={ID}
          agentName="Scout"
          agentUrl={ID}
          tool={tool}
          onToolChange={setTool}
          onClose={() => {}}
          toast={toast}
          turn={computerTurn(host as unknown as ChatRootHost, ID)}
        />
      );
    }
    const host = { held: { send: vi.fn() }, records: () => new Map(), invoke };
    const toast = vi.fn();
    render(<Switching />);
    fireEvent.click(await screen.findByRole('button', { name: 'Hello' }));
    fireEvent.change(await screen.findByLabelText('Ask Scout about this app'), { target: { value: 'What is it?' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(host.held.send).toHaveBeenCalledExactlyOnceWith(ID, 'What is it?\n\n(About your app “hello”, which I have open.)');
    expect(toast).toHaveBeenCalledWith('Asked Scout about the app');
  });
});

describe('the Files tool of the root mount', () => {
  const own = { name: 'plan.md', uri: 'https://c.example/files/plan.md' };
  const shared = { name: 'chart.png', uri: 'https://c.example/files/chart.png', mime_type: 'image/png' };
  const live = { name: 'draft.txt', uri: 'https://c.example/files/draft.txt', mime_type: 'text/plain' };
  const names = () =>
    within(screen.getByTestId('files-tool'))
      .getAllByRole('listitem')
      .map((li) => li.textContent);

  function Switching({ record }: { record: ConversationRecord }) {
    const [tool, setTool] = useState<BandTool>('files');
    return (
      <>
        <AgentComputer agentId={record.id} agentName="Scout" agentUrl={record.id} tool={tool} onToolChange={setTool} onClose={() => {}} toast={() => {}} record={record} />
        <button type="button" onClick={() => setTool('terminal')}>
          to terminal
        </button>
      </>
    );
  }

  it('lists the agent’s own files, then what the chat and the live reply shared, each once, and reads the list again on coming back to Files', async () => {
    fake.otherwise({});
    fake.answer('agent_files', () => JSON.stringify({ files: [own, { ...shared, mime: 'image/png' }] }));
    const record = {
      ...newRecord(ID, { name: 'scout' }),
      messages: [{ role: 'agent', text: 'here', ts: 1, files: [shared, live] }],
      live: { ...emptyLive(), streaming: true, files: [{ name: 'late.csv', uri: 'https://c.example/files/late.csv', mime_type: 'text/csv' }] },
    } as unknown as ConversationRecord;
    render(<Switching record={record} />);
    await waitFor(() => expect(names()).toEqual(['plan.md', 'chart.png', 'draft.txt', 'late.csv']));
    expect(fake.callsOf('agent_files')).toEqual([{ agentId: ID, sessionId: null }]);
    fireEvent.click(screen.getByText('to terminal'));
    fireEvent.click(screen.getByRole('tab', { name: /Files/ }));
    await waitFor(() => expect(fake.callsOf('agent_files').length).toBe(2));
  });

  it('still lists the chat’s files when the agent’s own list fails', async () => {
    fake.otherwise({});
    fake.answer('agent_files', () => {
      throw 'no file endpoint';
    });
    const record = { ...newRecord('https://elsewhere.example/', { name: 'x' }), messages: [{ role: 'agent', text: 'here', ts: 1, files: [live] }] } as unknown as ConversationRecord;
    render(<AgentComputer agentId={record.id} agentName="X" agentUrl={record.id} tool="files" onToolChange={() => {}} onClose={() => {}} toast={() => {}} record={record} />);
    await waitFor(() => expect(fake.callsOf('agent_files').length).toBe(1));
    expect(names()).toEqual(['draft.txt']);
  });
});
