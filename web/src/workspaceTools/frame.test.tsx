import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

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

// A button that opens the frame, as the chat's header does.
function Opener({ onCover }: { onCover?: (cover: FrameDock | null) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open computer
      </button>
      {open && (
        <WorkspaceToolsFrame
          agentId="https://c.example/a/scout/"
          agentName="Scout"
          agentUrl="https://c.example/a/scout/"
          tool="files"
          onToolChange={() => {}}
          onClose={() => setOpen(false)}
          files={[]}
          onDownload={() => {}}
          onCover={onCover}
        />
      )}
    </>
  );
}

const frame = () => screen.getByTestId('workspace-tools');
const stored = (id = 'https://c.example/a/scout/') => JSON.parse(localStorage.getItem(geometryKey(id)) ?? 'null');

describe('the tools frame', () => {
  beforeEach(() => {
    localStorage.clear();
    Object.defineProperty(window, 'visualViewport', { configurable: true, value: { width: 1440, height: 900, addEventListener() {}, removeEventListener() {} } });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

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

  it('pushes the transcript aside by what it covers while floating, telling a move only where it ends', () => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1440 });
    // jsdom has no pointer events; a mouse event with a pointer id plays one.
    vi.stubGlobal(
      'PointerEvent',
      class extends MouseEvent {
        pointerId: number;
        constructor(type: string, init: PointerEventInit = {}) {
          super(type, init);
          this.pointerId = init.pointerId ?? 0;
        }
      },
    );
    const covers: (FrameDock | null)[] = [];
    render(<Opener onCover={(c) => covers.push(c)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open computer' }));
    // 520 wide, 24 from the right edge of a 1440 wide main area.
    expect(covers.at(-1)).toEqual({ side: 'right', width: 544 });
    const band = screen.getByTestId('tool-band');
    fireEvent.pointerDown(band, { button: 0, clientX: 1000, clientY: 100, pointerId: 1 });
    const told = covers.length;
    fireEvent.pointerMove(frame(), { clientX: 400, clientY: 100, pointerId: 1 });
    expect(covers).toHaveLength(told);
    fireEvent.pointerUp(frame(), { clientX: 400, clientY: 100, pointerId: 1 });
    expect(covers.at(-1)).toEqual({ side: 'left', width: 816 });
    fireEvent.click(screen.getByRole('button', { name: /^Close/ }));
    expect(covers.at(-1)).toBeNull();
  });

  it.each(['float', 'dock'] as const)('takes focus as it opens %s, closes on Escape and gives focus back', (mode) => {
    localStorage.setItem(geometryKey('https://c.example/a/scout/'), JSON.stringify({ mode }));
    render(<Opener />);
    const opener = screen.getByRole('button', { name: 'Open computer' });
    opener.focus();
    fireEvent.click(opener);
    expect(frame().contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByTestId('workspace-tools')).toBeNull();
    expect(document.activeElement).toBe(opener);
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
