import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { pointMessage } from './frameLayout';
import type { BandTool } from './tools';
import { WorkspaceToolsFrame } from './WorkspaceToolsFrame';

const ID = 'https://c.example/a/scout/';

function Host({ phone = false }: { phone?: boolean }) {
  const [tool, setTool] = useState<BandTool>('desktop');
  const [driving, setDriving] = useState(false);
  return (
    <>
      <output data-testid="host-driving">{String(driving)}</output>
      <WorkspaceToolsFrame
        agentId={ID}
        agentName="Scout"
        agentUrl={ID}
        tool={tool}
        onToolChange={setTool}
        onClose={() => {}}
        files={[]}
        onDownload={() => {}}
        phone={phone}
        driving={driving}
        onTakeOver={() => setDriving(true)}
        onGiveBack={() => setDriving(false)}
        onPoint={() => {}}
      />
    </>
  );
}

const hostDriving = () => screen.getByTestId('host-driving').textContent;

beforeEach(() => {
  localStorage.clear();
  fake.reset();
  fake.otherwise(fake.pending);
  Object.defineProperty(window, 'visualViewport', { configurable: true, value: { width: 1440, height: 900, addEventListener() {}, removeEventListener() {} } });
});
afterEach(cleanup);

describe('driving from the Screen tool', () => {
  it('takes over through the bar, gives back by the shortcut, and gives back when Screen is left', () => {
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Take over' }));
    expect(hostDriving()).toBe('true');
    expect(document.querySelector('[data-driving-status]')!.textContent).toContain('You’re driving');
    fireEvent.keyDown(document.body, { code: 'KeyG', ctrlKey: true, altKey: true, shiftKey: true });
    expect(hostDriving()).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'Take over' }));
    expect(hostDriving()).toBe('true');
    act(() => fireEvent.click(screen.getByRole('tab', { name: /^Files/ })));
    expect(hostDriving()).toBe('false');
  });

  it('shows the touch stage on a phone', () => {
    render(<Host phone />);
    const stage = within(document.querySelector<HTMLElement>('[data-touch-stage]')!);
    expect(stage.getByRole('application', { name: 'Watching. Double-tap to zoom, drag to look around.' })).toBeTruthy();
    fireEvent.click(stage.getByRole('button', { name: 'Take over' }));
    expect(screen.getByRole('toolbar', { name: 'Keys' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Give it back to Scout' }));
    expect(hostDriving()).toBe('false');
  });
});

describe('the note for a spot pointed at', () => {
  it.each([
    ['in a named window', { nx: 0.123, ny: 0.5, window: 7, windowTitle: 'main.ts' }, 'Save it\n\n(I pointed at a spot 12% across and 50% down in “main.ts”.)'],
    ['on the whole desktop', { nx: 1, ny: 0.996, window: 0, windowTitle: null }, 'Save it\n\n(I pointed at a spot 100% across and 100% down on your screen.)'],
    ['in a window without a title', { nx: 0.5, ny: 0.5, window: 3, windowTitle: null }, 'Save it\n\n(I pointed at a spot 50% across and 50% down on your screen.)'],
  ])('%s', (_what, spot, want) => expect(pointMessage('Save it', spot)).toBe(want));
});
