// The viewers' chrome: when the pill slides in and out, what its status says,
// how its grip moves things, and the picker's menu holding it open.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import type { WindowInfo } from './controlMessages';
import { DesktopViewContext, pillStatus, RevealPill, SourcePicker, useReveal, type DesktopViewContextValue } from './DesktopChrome';

const CONTEXT: DesktopViewContextValue = { pinned: false, onWindows: () => undefined, tools: [], tool: null, onTool: () => undefined };

function Harness({ enabled, windows = [], context = CONTEXT }: { enabled: boolean; windows?: WindowInfo[]; context?: DesktopViewContextValue }) {
  const reveal = useReveal(enabled);
  return (
    <DesktopViewContext.Provider value={context}>
      <div data-testid="stage" onMouseMove={reveal.onStageMove} />
      <RevealPill revealed={reveal.revealed} handlers={reveal.handlers}>
        <SourcePicker windows={windows} selected={0} onPick={() => undefined} chrome="reveal" onMenu={(open) => (open ? reveal.keepOpen() : reveal.release())} />
        <button type="button">inside</button>
      </RevealPill>
      <button type="button" onClick={reveal.keepOpen}>
        keep
      </button>
      <button type="button" onClick={reveal.release}>
        release
      </button>
      <button type="button">outside</button>
    </DesktopViewContext.Provider>
  );
}

// Found by its label in the document: an open menu hides everything else from the accessibility tree.
const pill = () => document.querySelector<HTMLElement>('[role="toolbar"][aria-label="Agent computer controls"]')!;
const revealed = () => pill().getAttribute('data-revealed') === 'true';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Step = ['move', number] | ['wait', number] | ['enter'] | ['leave'] | ['focus'] | ['blur'] | ['keep'] | ['release'] | ['shown', boolean];

describe('the reveal behaviour', () => {
  const run = (steps: Step[]) => {
    for (const step of steps) {
      const [op] = step;
      act(() => {
        if (op === 'move') fireEvent.mouseMove(screen.getByTestId('stage'), { clientY: step[1] });
        else if (op === 'wait') vi.advanceTimersByTime(step[1]);
        else if (op === 'enter') fireEvent.pointerEnter(pill());
        else if (op === 'leave') fireEvent.pointerLeave(pill());
        else if (op === 'focus') screen.getByRole('button', { name: 'inside' }).focus();
        else if (op === 'blur') screen.getByRole('button', { name: 'outside' }).focus();
        else if (op === 'keep') fireEvent.click(screen.getByRole('button', { name: 'keep' }));
        else if (op === 'release') fireEvent.click(screen.getByRole('button', { name: 'release' }));
      });
      if (op === 'shown') expect(revealed(), JSON.stringify(steps)).toBe(step[1]);
    }
  };

  it.each<[string, Step[]]>([
    [
      'starts shown and hides 2600 ms after mounting',
      [
        ['shown', true],
        ['wait', 2599],
        ['shown', true],
        ['wait', 1],
        ['shown', false],
      ],
    ],
    [
      'shows within 10 px of the top edge, not 11',
      [
        ['wait', 2600],
        ['move', 11],
        ['shown', false],
        ['move', 10],
        ['shown', true],
      ],
    ],
    [
      'hides 900 ms after the pointer moved away',
      [
        ['wait', 2600],
        ['move', 3],
        ['move', 200],
        ['wait', 899],
        ['shown', true],
        ['wait', 1],
        ['shown', false],
      ],
    ],
    [
      'each move away starts the 900 ms again',
      [
        ['move', 200],
        ['wait', 600],
        ['move', 220],
        ['wait', 600],
        ['shown', true],
        ['wait', 300],
        ['shown', false],
      ],
    ],
    [
      'a move away cuts the first 2600 ms short',
      [
        ['move', 300],
        ['wait', 900],
        ['shown', false],
      ],
    ],
    [
      'never hides while hovered; leaving hides it 700 ms later',
      [['enter'], ['move', 300], ['wait', 5000], ['shown', true], ['leave'], ['wait', 699], ['shown', true], ['wait', 1], ['shown', false]],
    ],
    ['a pending hide finding the pill focused leaves it shown', [['move', 300], ['focus'], ['wait', 5000], ['shown', true], ['blur'], ['wait', 700], ['shown', false]]],
    ['the pointer leaving a focused pill does not hide it', [['enter'], ['focus'], ['leave'], ['wait', 5000], ['shown', true]]],
    ['moves on the stage are ignored while hovered', [['wait', 2600], ['move', 0], ['enter'], ['move', 300], ['leave'], ['enter'], ['wait', 5000], ['shown', true]]],
    [
      'kept open through moves away and leaving, then released after 900 ms',
      [['keep'], ['move', 300], ['enter'], ['leave'], ['wait', 5000], ['shown', true], ['release'], ['wait', 899], ['shown', true], ['wait', 1], ['shown', false]],
    ],
    ['keepOpen shows a hidden pill', [['wait', 2600], ['keep'], ['shown', true]]],
  ])('%s', (_name, steps) => {
    render(<Harness enabled />);
    run(steps);
  });

  it('starts hidden and ignores the stage while not enabled, and shows for 2600 ms once enabled', () => {
    const { rerender } = render(<Harness enabled={false} />);
    expect(revealed()).toBe(false);
    fireEvent.mouseMove(screen.getByTestId('stage'), { clientY: 0 });
    expect(revealed()).toBe(false);
    rerender(<Harness enabled />);
    expect(revealed()).toBe(true);
    act(() => void vi.advanceTimersByTime(2600));
    expect(revealed()).toBe(false);
  });

  it('marks a pinned pill, which the view keeps shown', () => {
    render(<Harness enabled={false} context={{ ...CONTEXT, pinned: true }} />);
    expect(pill().getAttribute('data-pinned')).toBe('true');
    expect(pill().className).not.toContain('opacity-0');
  });
});

describe('the pill’s status', () => {
  it.each([
    ['a notice wins while live', { live: true, notice: 'Clipboard access was denied.', shortHint: 'Controlling', status: 'live · H264' }, 'Clipboard access was denied.', 'controlling'],
    ['a notice wins while connecting', { live: false, notice: 'copied', shortHint: 'Click to control', status: 'connecting…' }, 'copied', 'connecting'],
    ['live shows the short hint', { live: true, notice: null, shortHint: 'Click to control', status: 'live · H264' }, 'Click to control', 'idle'],
    ['live and focused', { live: true, notice: null, shortHint: 'Controlling', status: 'live · H264' }, 'Controlling', 'controlling'],
    ['watching is idle', { live: true, notice: null, shortHint: 'Watching', status: 'live · AV1' }, 'Watching', 'idle'],
    ['not live shows the status text', { live: false, notice: null, shortHint: 'Controlling', status: 'waiting for desktop…' }, 'waiting for desktop…', 'connecting'],
    ['an empty notice counts as none', { live: false, notice: '', shortHint: 'Watching', status: 'screen unavailable' }, 'screen unavailable', 'connecting'],
  ])('%s', (_name, input, text, state) => {
    expect(pillStatus(input)).toEqual({ text, state });
  });
});

describe('the pill’s grip', () => {
  const withGrip = (onGrip: () => void, children?: ReactNode) =>
    render(
      <DesktopViewContext.Provider value={{ ...CONTEXT, onGrip }}>
        <RevealPill revealed handlers={{ onPointerEnter() {}, onPointerLeave() {}, onFocus() {}, onBlur() {} }}>
          {children}
        </RevealPill>
      </DesktopViewContext.Provider>,
    );

  it('moves the host panel from the grip (once) and the background, never from a control', () => {
    const onGrip = vi.fn();
    withGrip(onGrip, <button type="button">ctl</button>);
    const grip = document.querySelector('[data-reveal-grip]')!;
    expect(grip.getAttribute('title')).toBe('Drag to move · drag to either side to dock');
    fireEvent.pointerDown(grip, { button: 0 });
    expect(onGrip).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(pill(), { button: 0 });
    expect(onGrip).toHaveBeenCalledTimes(2);
    fireEvent.pointerDown(screen.getByRole('button', { name: 'ctl' }), { button: 0 });
    expect(onGrip).toHaveBeenCalledTimes(2);
    expect(pill().hasAttribute('data-window-drag')).toBe(false);
    expect(fake.callsOf('plugin:window|start_dragging')).toEqual([]);
  });

  it('without a host grip, drags the shell’s window from the pill but not from its controls', async () => {
    render(<Harness enabled />);
    const grip = document.querySelector('[data-reveal-grip]')!;
    expect(grip.getAttribute('title')).toBe('Drag to move · or hold ⌥ and drag anywhere');
    expect(grip.hasAttribute('data-window-drag')).toBe(true);
    expect(pill().hasAttribute('data-window-drag')).toBe(true);
    // This document has no PointerEvent; a mouse event of that type carries the button.
    const press = (el: Element) => el.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 }));
    press(screen.getByRole('button', { name: 'inside' }));
    press(grip);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(fake.callsOf('plugin:window|start_dragging')).toHaveLength(1);
  });
});

const WINDOWS: WindowInfo[] = [
  { id: 4, app: 'Safari', title: 'Docs' },
  { id: 12, app: '', title: '' },
  { id: 7, app: 'Safari', title: 'Mail' },
  { id: 9, app: 'Notes', title: 'Notes' },
] as WindowInfo[];
const TOOLS = [
  { key: 'files', label: 'Files' },
  { key: 'terminal', label: 'Terminal' },
];

describe('the source picker outside the shell', () => {
  // The menu's own animations wait on real time.
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fake.setWindowLabel(undefined);
  });

  it('reports its windows and keeps the pill open while its menu is open', async () => {
    const onWindows = vi.fn();
    const onTool = vi.fn();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Harness enabled windows={WINDOWS} context={{ ...CONTEXT, tools: TOOLS, onWindows, onTool }} />);
    expect(onWindows).toHaveBeenLastCalledWith(WINDOWS);
    const button = screen.getByRole('button', { name: /Desktop/ });
    expect(button.getAttribute('title')).toBe('Show the desktop, one app window, or another tool');
    await user.click(button);
    const items = screen.getAllByRole('menuitem').map((i) => i.textContent);
    expect(items).toEqual(['Desktop', 'Notes', 'Other', 'Docs', 'Mail', 'Files', 'Terminal']);
    expect(screen.getByText('Safari (2)')).toBeTruthy();
    // The menu has the pointer and focus now; the pill waits for it.
    act(() => {
      fireEvent.pointerLeave(pill());
      fireEvent.mouseMove(screen.getByTestId('stage'), { clientY: 300 });
      vi.advanceTimersByTime(10_000);
    });
    expect(revealed()).toBe(true);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    act(() => screen.getByRole('button', { name: 'outside' }).focus());
    act(() => void vi.advanceTimersByTime(900));
    expect(revealed()).toBe(false);
  });

  it('a chosen tool is the current source and leaves every window unchecked', async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<Harness enabled windows={WINDOWS} context={{ ...CONTEXT, tools: TOOLS, tool: 'terminal' }} />);
    const button = screen.getByRole('button', { name: /Terminal/ });
    await user.click(button);
    const checked = screen.getAllByRole('menuitem').filter((i) => i.querySelector('svg.lucide-check'));
    expect(checked.map((i) => i.textContent)).toEqual(['Terminal']);
  });

  it('choosing a window picks it, choosing a tool asks the view for it', async () => {
    const onPick = vi.fn();
    const onTool = vi.fn();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(
      <DesktopViewContext.Provider value={{ ...CONTEXT, tools: TOOLS, onTool }}>
        <SourcePicker windows={WINDOWS} selected={7} onPick={onPick} chrome="reveal" />
      </DesktopViewContext.Provider>,
    );
    const button = screen.getByRole('button', { name: /Safari/ });
    expect(button.querySelector('svg.lucide-app-window')).toBeTruthy();
    await user.click(button);
    await user.click(screen.getByRole('menuitem', { name: 'Docs' }));
    expect(onPick).toHaveBeenCalledWith(4);
    await user.click(screen.getByRole('button', { name: /Safari/ }));
    await user.click(screen.getByRole('menuitem', { name: 'Files' }));
    expect(onTool).toHaveBeenCalledWith('files');
  });

  it('without tools, the reveal form is the row of tabs, and a window without names is "Window 12"', () => {
    render(<Harness enabled windows={WINDOWS} />);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Desktop', 'Notes', 'Window 12', 'Safari', 'Safari']);
  });
});

describe('the source picker in the shell', () => {
  const at = { left: 40, top: 10, width: 120, height: 24, right: 160, bottom: 34, x: 40, y: 10, toJSON: () => ({}) };
  beforeEach(() => {
    vi.useRealTimers();
    vi.spyOn(HTMLButtonElement.prototype, 'getBoundingClientRect').mockReturnValue(at);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    Object.defineProperty(navigator, 'maxTouchPoints', { configurable: true, value: 0 });
  });

  function mount(props: { windows?: WindowInfo[]; selected?: number; chrome?: 'reveal' | 'inline'; tool?: string | null; tools?: DesktopViewContextValue['tools'] } = {}) {
    const onPick = vi.fn();
    const onTool = vi.fn();
    const onMenu = vi.fn();
    render(
      <DesktopViewContext.Provider value={{ ...CONTEXT, tools: props.tools ?? TOOLS, tool: props.tool ?? null, onTool }}>
        <SourcePicker windows={props.windows ?? WINDOWS} selected={props.selected ?? 7} onPick={onPick} chrome={props.chrome ?? 'reveal'} onMenu={onMenu} />
      </DesktopViewContext.Provider>,
    );
    return { onPick, onTool, onMenu };
  }
  const open = async (name: RegExp) => {
    await act(async () => screen.getByRole('button', { name }).click());
  };

  it('opens the native menu 4 px below the button, grouped, with the selection and the tools', async () => {
    let menuOpenWhenAsked = false;
    const { onMenu } = mount();
    fake.answer('plugin:menu|popup', () => {
      menuOpenWhenAsked = onMenu.mock.calls.at(-1)?.[0] === true;
      return null;
    });
    await open(/Safari/);
    expect(fake.callsOf('plugin:menu|popup')).toEqual([
      {
        x: 40,
        y: 38,
        items: [
          { id: 'w:0', text: 'Desktop', checked: false },
          { separator: true },
          { id: 'w:9', text: 'Notes', checked: false },
          { id: 'w:12', text: 'Other', checked: false },
          {
            text: '✓ Safari (2)',
            items: [
              { id: 'w:4', text: 'Docs', checked: false },
              { id: 'w:7', text: 'Mail', checked: true },
            ],
          },
          { separator: true },
          { id: 't:files', text: 'Files', checked: false },
          { id: 't:terminal', text: 'Terminal', checked: false },
        ],
      },
    ]);
    expect(menuOpenWhenAsked).toBe(true);
    expect(onMenu.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ['a window', 'w:4', [4], []],
    ['a tool', 't:terminal', [], ['terminal']],
    ['nothing', null, [], []],
  ])('choosing %s', async (_n, answer, picks, tools) => {
    const { onPick, onTool, onMenu } = mount();
    fake.answer('plugin:menu|popup', answer);
    await open(/Safari/);
    expect(onPick.mock.calls.map((c) => c[0])).toEqual(picks);
    expect(onTool.mock.calls.map((c) => c[0])).toEqual(tools);
    expect(onMenu).toHaveBeenLastCalledWith(false);
  });

  it('a menu that fails still lets the pill go', async () => {
    const { onMenu } = mount();
    fake.fail('plugin:menu|popup', 'no menu');
    await open(/Safari/);
    expect(onMenu.mock.calls).toEqual([[true], [false]]);
  });

  it('while a tool is shown no window is checked, and long names are cut to 64 characters', async () => {
    const long = 'T'.repeat(100);
    mount({
      windows: [
        { id: 3, app: 'Editor', title: long },
        { id: 5, app: 'Mail', title: 'a' },
        { id: 6, app: 'Mail', title: 'b' },
      ] as WindowInfo[],
      selected: 5,
      tool: 'files',
    });
    fake.answer('plugin:menu|popup', null);
    await open(/Files/);
    const items = fake.callsOf('plugin:menu|popup')[0]!.items as Array<{ text?: string; checked?: boolean; items?: unknown[] }>;
    expect(items[2]!.text).toBe(`Editor — ${'T'.repeat(54)}…`);
    expect(items[2]!.text).toHaveLength(64);
    expect(items[3]!.text).toBe('Mail (2)');
    expect(JSON.stringify(items.slice(0, 4))).not.toContain('"checked":true');
    expect(items.at(-2)).toEqual({ id: 't:files', text: 'Files', checked: true });
  });

  it('without tools the reveal button still opens the menu of windows', async () => {
    mount({ tools: [] });
    fake.answer('plugin:menu|popup', null);
    const button = screen.getByRole('button', { name: /Safari/ });
    expect(button.getAttribute('title')).toBe('Show the whole desktop or one app window');
    await open(/Safari/);
    expect((fake.callsOf('plugin:menu|popup')[0]!.items as unknown[]).some((i) => JSON.stringify(i).includes('t:'))).toBe(false);
  });

  it('inline, six windows show the chosen one’s tab and "All windows (6)"; five show every tab', async () => {
    const six = [...WINDOWS, { id: 20, app: 'Term', title: 'x' }, { id: 21, app: 'Zed', title: 'y' }] as WindowInfo[];
    const { onPick } = mount({ windows: six, chrome: 'inline' });
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Desktop', 'Safari']);
    const all = screen.getByRole('button', { name: /All windows \(6\)/ });
    expect(all.getAttribute('title')).toBe('Choose any open app window');
    fake.answer('plugin:menu|popup', 'w:21');
    await open(/All windows/);
    expect(onPick).toHaveBeenCalledWith(21);
    cleanup();
    mount({ windows: six.slice(0, 5), chrome: 'inline' });
    expect(screen.getAllByRole('tab')).toHaveLength(6);
    expect(screen.queryByRole('button', { name: /All windows/ })).toBeNull();
  });

  it('on a touch screen the page’s own menu opens instead', async () => {
    Object.defineProperty(navigator, 'maxTouchPoints', { configurable: true, value: 5 });
    mount();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Safari/ }));
    expect(screen.getAllByRole('menuitem').length).toBeGreaterThan(0);
    expect(fake.callsOf('plugin:menu|popup')).toEqual([]);
  });
});
