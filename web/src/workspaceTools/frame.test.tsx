import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { listedFiles } from './FilesTool';
import { geometryKey } from './storedGeometry';
import { coordinatorName, type BandTool } from './tools';
import { type FrameDock, WorkspaceToolsFrame } from './WorkspaceToolsFrame';

function Host({ agentId = 'https://c.example/a/scout/', onDock }: { agentId?: string; onDock?: (dock: FrameDock | null) => void }) {
  const [tool, setTool] = useState<BandTool>('files');
  const [open, setOpen] = useState(true);
  return open ? (
    <WorkspaceToolsFrame
      agentId={agentId}
      agentName="Scout"
      agentUrl={agentId}
      tool={tool}
      onToolChange={setTool}
      onClose={() => setOpen(false)}
      files={[]}
      onDownload={() => {}}
      onDock={onDock}
    />
  ) : null;
}

const frame = () => screen.getByTestId('workspace-tools');
const stored = (id = 'https://c.example/a/scout/') => JSON.parse(localStorage.getItem(geometryKey(id)) ?? 'null');

describe('the tools frame', () => {
  beforeEach(() => {
    localStorage.clear();
    Object.defineProperty(window, 'visualViewport', { configurable: true, value: { width: 1440, height: 900, addEventListener() {}, removeEventListener() {} } });
  });
  afterEach(() => cleanup());

  it('opens floating on Files at the default place and stores it', () => {
    render(<Host />);
    expect(frame().dataset.mode).toBe('float');
    expect(frame().style.width).toBe('520px');
    expect(stored()).toMatchObject({ mode: 'float', restoreMode: 'float', dockWidth: 480, dockSide: 'right' });
    expect(screen.getByText('No files yet. Anything Scout makes shows up here.')).toBeTruthy();
  });

  it('goes full screen and back with the button, F11 and Escape, keeping the restore mode', () => {
    localStorage.setItem(geometryKey('https://c.example/a/scout/'), JSON.stringify({ mode: 'dock', dockSide: 'left', dockWidth: 600 }));
    render(<Host />);
    expect(frame().dataset.mode).toBe('dock');
    expect(frame().dataset.dockSide).toBe('left');
    fireEvent.click(screen.getByRole('button', { name: 'Full screen' }));
    expect(frame().dataset.mode).toBe('full');
    expect(stored().mode).toBe('dock');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(frame().dataset.mode).toBe('dock');
    fireEvent.click(screen.getByRole('button', { name: 'Full screen' }));
    fireEvent.keyDown(window, { key: 'F11' });
    expect(frame().dataset.mode).toBe('dock');
    fireEvent.click(screen.getByRole('button', { name: 'Float' }));
    expect(frame().dataset.mode).toBe('float');
    expect(stored()).toMatchObject({ mode: 'float', restoreMode: 'float', dockSide: 'left', dockWidth: 600 });
  });

  it('tells where it is docked, so the chat can make room, and that it stands nowhere once floating or closed', () => {
    localStorage.setItem(geometryKey('https://c.example/a/scout/'), JSON.stringify({ mode: 'dock', dockSide: 'left', dockWidth: 600 }));
    const docks: (FrameDock | null)[] = [];
    render(<Host onDock={(d) => docks.push(d)} />);
    expect(docks.at(-1)).toEqual({ side: 'left', width: 600 });
    fireEvent.click(screen.getByRole('button', { name: 'Full screen' }));
    expect(docks.at(-1)).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(docks.at(-1)).toEqual({ side: 'left', width: 600 });
    fireEvent.click(screen.getByRole('button', { name: 'Float' }));
    expect(docks.at(-1)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Close/ }));
    expect(docks.at(-1)).toBeNull();
  });

  it('resizes to the next tool’s size about the nearest corner', () => {
    render(<Host />);
    const before = { right: parseFloat(frame().style.left) + parseFloat(frame().style.width) };
    fireEvent.click(screen.getByRole('tab', { name: 'Terminal' }));
    expect(frame().style.width).toBe('760px');
    expect(frame().style.height).toBe('520px');
    expect(parseFloat(frame().style.left) + 760).toBe(before.right);
  });

  it('keeps another agent’s placement apart', () => {
    localStorage.setItem(geometryKey('other'), JSON.stringify({ mode: 'dock' }));
    render(<Host />);
    expect(frame().dataset.mode).toBe('float');
  });

  it('closes from its close button', () => {
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Close Scout’s computer' }));
    expect(screen.queryByTestId('workspace-tools')).toBeNull();
  });
});

describe('frame helpers', () => {
  it.each([
    ['https://c.example/a/sc%20out/', 'sc out'],
    ['https://c.example/a/scout', 'scout'],
    ['https://agent.example/', 'Card name'],
  ])('coordinator name of %s', (url, want) => expect(coordinatorName(url, 'Card name')).toBe(want));

  it('lists the agent’s files first and each file once', () => {
    const a = { name: 'a.txt', uri: 'https://x/files/a' };
    const shared = { name: 'r.pdf', uri: 'https://x/f/sha256:' + 'ab'.repeat(32) };
    const again = { name: 'r copy.pdf', uri: 'https://y/other/sha256:' + 'ab'.repeat(32) };
    const live = { name: 'l.png', uri: 'https://x/l' };
    expect(listedFiles([a, shared], [again, a], [live]).map((f) => f.name)).toEqual(['a.txt', 'r.pdf', 'l.png']);
  });
});
