import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

// Screen without a viewer: the test plays what the viewer reports.
const screenTool = vi.hoisted(() => ({ report: null as null | { source(s: object): void; video(w: number, h: number): void } }));
vi.mock('./ScreenTool', () => ({
  ScreenTool: (p: { visible: boolean; onSourceChange?(s: object): void; onVideoSize?(w: number, h: number): void }) => {
    screenTool.report = p.visible ? { source: (s) => p.onSourceChange?.(s), video: (w, h) => p.onVideoSize?.(w, h) } : null;
    return null;
  },
}));

import { fake } from '../test/fakeBridge';
import type { BandTool } from './tools';
import { WorkspaceToolsFrame } from './WorkspaceToolsFrame';

const ID = 'https://c.example/a/scout/';
let pick: (tool: BandTool) => void = () => undefined;

function Host() {
  const [tool, setTool] = useState<BandTool>('files');
  pick = setTool;
  return <WorkspaceToolsFrame agentId={ID} agentName="Scout" agentUrl={ID} tool={tool} onToolChange={setTool} onClose={() => {}} files={[]} onDownload={() => {}} />;
}

const rect = () => {
  const s = screen.getByTestId('workspace-tools').style;
  return [s.left, s.top, s.width, s.height].map((v) => parseFloat(v));
};
const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name: new RegExp(`^${name}`) }));
const windowSource = { kind: 'window', id: 7, label: 'Editor', width: 1000, height: 600, aspect: 1000 / 600 };
const desktopSource = { kind: 'desktop', id: 0, label: 'Desktop', width: 1920, height: 1080, aspect: 16 / 9 };

// jsdom has no pointer events; a mouse event with a pointer id plays one.
class FakePointerEvent extends MouseEvent {
  pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 0;
  }
}

beforeEach(() => {
  vi.stubGlobal('PointerEvent', FakePointerEvent);
  localStorage.clear();
  fake.reset();
  fake.otherwise(fake.pending);
  Object.defineProperty(window, 'visualViewport', { configurable: true, value: { width: 1440, height: 900, addEventListener() {}, removeEventListener() {} } });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('a floating panel follows what Screen shows', () => {
  it('fits an agent window, takes the desktop’s shape with the earlier width, and goes back to the tool size', () => {
    render(<Host />);
    expect(rect()).toEqual([896, 75, 520, 560]);
    act(() => pick('desktop'));
    // Pick goes around the frame; the band's own switch is what resizes.
    act(() => pick('files'));
    tab('Screen');
    expect(rect()).toEqual([656, 75, 760, 560]);
    act(() => screenTool.report!.source(windowSource));
    expect(rect()).toEqual([416, 75, 1000, 600]);
    act(() => screenTool.report!.video(1000, 600));
    expect(rect()).toEqual([416, 75, 1000, 600]);
    act(() => screenTool.report!.source(desktopSource));
    expect(rect()).toEqual([416, 75, 760, 427.5]);
    tab('Files');
    expect(rect()).toEqual([656, 75, 520, 560]);
  });

  it('takes the video’s shape when it differs from the panel’s, and resizes Screen in that shape down to 240 × 150', () => {
    render(<Host />);
    tab('Screen');
    act(() => screenTool.report!.source(desktopSource));
    act(() => screenTool.report!.video(1600, 1000));
    expect(rect()).toEqual([656, 75, 760, 475]);
    const edge = screen.getByTestId('workspace-tools').querySelector('[data-edge="w"]')!;
    fireEvent.pointerDown(edge, { button: 0, clientX: 656, clientY: 300, pointerId: 1 });
    fireEvent.pointerMove(edge, { clientX: 1200, clientY: 300, pointerId: 1 });
    fireEvent.pointerUp(edge, { clientX: 1200, clientY: 300, pointerId: 1 });
    // Far past the minimum: 240 wide, and 150 tall in the video's 16:10.
    expect(rect()).toEqual([1176, 75, 240, 150]);
  });
});
