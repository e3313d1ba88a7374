import { act, cleanup, render, screen } from '@testing-library/react';
import { useCallback, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake as bridge } from '../test/fakeBridge';
import { DropOverlay } from '../chat/DropOverlay';
import { appendAttachments, DRAG_DROP_EVENT, dropOutcome, inDesktopDropZone, readDragDrop } from './drops';
import { newRecord, type Conversations } from '../model/conversation';
import { useDroppedFiles } from './useDroppedFiles';

vi.mock('../bridge', () => import('../test/fakeBridge'));

const A = 'https://a.example/a/ada';
const B = 'https://a.example/a/bob';

describe('reading a drag phase', () => {
  it.each<[string, unknown, { type: string; paths: string[]; position: { x: number; y: number } | null }]>([
    [
      'a drop with paths and a point',
      { type: 'drop', paths: ['/tmp/a.txt', '/tmp/b c.pdf'], position: { x: 4, y: 9 } },
      { type: 'drop', paths: ['/tmp/a.txt', '/tmp/b c.pdf'], position: { x: 4, y: 9 } },
    ],
    ['paths that are not texts are left out', { type: 'drop', paths: ['/x', 7, null, ''] }, { type: 'drop', paths: ['/x'], position: null }],
    ['a point that is not a number pair', { type: 'over', position: { x: '1', y: 2 } }, { type: 'over', paths: [], position: null }],
    ['no payload at all', null, { type: '', paths: [], position: null }],
  ])('%s', (_name, payload, expected) => {
    expect(readDragDrop(payload)).toEqual(expected);
  });
});

describe('what a drag phase does', () => {
  const nowhere = () => false;
  it.each<[string, Parameters<typeof dropOutcome>[0], boolean, string[]]>([
    ['enter shows the overlay', { type: 'enter', paths: ['/a'], position: null }, true, []],
    ['over shows the overlay', { type: 'over', paths: [], position: { x: 1, y: 1 } }, true, []],
    ['leave hides it', { type: 'leave', paths: [], position: null }, false, []],
    ['an unknown phase hides it', { type: 'cancelled', paths: ['/a'], position: null }, false, []],
    ['a drop hides it and attaches its paths in order', { type: 'drop', paths: ['/b', '/a', '/b'], position: null }, false, ['/b', '/a', '/b']],
    ['a drop without paths attaches nothing', { type: 'drop', paths: [], position: null }, false, []],
  ])('%s', (_name, event, overlay, attach) => {
    expect(dropOutcome(event, nowhere)).toEqual({ overlay, attach });
  });

  it('a drop inside a desktop drop zone attaches nothing', () => {
    const inZone = vi.fn(() => true);
    expect(dropOutcome({ type: 'drop', paths: ['/a'], position: { x: 5, y: 6 } }, inZone)).toEqual({ overlay: false, attach: [] });
    expect(inZone).toHaveBeenCalledWith({ x: 5, y: 6 });
  });
});

describe('desktop drop zones', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  it.each<[string, string, boolean]>([
    ['inside an active zone', '<div data-desktop-drop-zone="active"><span id="hit"></span></div>', true],
    ['inside a zone that is not active', '<div data-desktop-drop-zone="idle"><span id="hit"></span></div>', false],
    ['outside any zone', '<div><span id="hit"></span></div>', false],
  ])('a point %s', (_name, html, expected) => {
    document.body.innerHTML = html;
    document.elementFromPoint = vi.fn(() => document.getElementById('hit'));
    expect(inDesktopDropZone({ x: 1, y: 2 })).toBe(expected);
    expect(document.elementFromPoint).toHaveBeenCalledWith(1, 2);
  });

  it('no point, or nothing under it, is not inside a zone', () => {
    document.elementFromPoint = vi.fn(() => null);
    expect(inDesktopDropZone(null)).toBe(false);
    expect(inDesktopDropZone({ x: 1, y: 2 })).toBe(false);
  });
});

describe('appending attachments', () => {
  const map: Conversations = new Map([[A, { ...newRecord(A, { name: 'Ada' }), attachments: ['/old'] }]]);
  it('adds after the ones already there', () => {
    expect(appendAttachments(map, A, ['/new', '/old']).get(A)!.attachments).toEqual(['/old', '/new', '/old']);
  });
  it.each<[string, string | null, string[]]>([
    ['no paths', A, []],
    ['no selected agent', null, ['/new']],
    ['an agent without a conversation', B, ['/new']],
  ])('changes nothing with %s', (_name, id, paths) => {
    expect(appendAttachments(map, id, paths)).toBe(map);
  });
});

function Harness({ initial }: { initial: string | null }) {
  const [selected, setSelected] = useState(initial);
  const [records, setRecords] = useState<Conversations>(
    () =>
      new Map([
        [A, newRecord(A, { name: 'Ada' })],
        [B, newRecord(B, { name: 'Bob' })],
      ]),
  );
  const update = useCallback((change: (old: Conversations) => Conversations) => setRecords(change), []);
  const { overlay } = useDroppedFiles(selected, update);
  return (
    <>
      {overlay && <DropOverlay />}
      <output data-testid="a">{records.get(A)!.attachments.join('|')}</output>
      <output data-testid="b">{records.get(B)!.attachments.join('|')}</output>
      <button type="button" onClick={() => setSelected(B)}>
        bob
      </button>
    </>
  );
}

describe('drops on the main window', () => {
  beforeEach(() => bridge.reset());
  afterEach(() => {
    cleanup();
    document.elementFromPoint = undefined as unknown as typeof document.elementFromPoint;
  });

  const fire = (payload: unknown) => act(() => bridge.fire(DRAG_DROP_EVENT, payload));
  const text = (id: string) => screen.getByTestId(id).textContent;
  const listening = () => act(async () => void (await Promise.resolve()));

  it('shows the overlay during a drag and adds the drop to the selected agent', async () => {
    render(<Harness initial={A} />);
    await listening();
    expect(bridge.listening(DRAG_DROP_EVENT)).toBe(true);

    await fire({ type: 'enter', paths: [] });
    expect(screen.getByText('Drop files to attach them')).toBeTruthy();
    await fire({ type: 'over', position: { x: 3, y: 3 } });
    expect(screen.queryByTestId('drop-overlay')).not.toBeNull();
    await fire({ type: 'drop', paths: ['/home/u/a.txt', '/home/u/b.png'], position: { x: 3, y: 3 } });
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    expect(text('a')).toBe('/home/u/a.txt|/home/u/b.png');
    expect(text('b')).toBe('');

    // The agent selected at the time of the drop takes it.
    act(() => screen.getByRole('button', { name: 'bob' }).click());
    await fire({ type: 'drop', paths: ['/home/u/c.md'] });
    expect(text('a')).toBe('/home/u/a.txt|/home/u/b.png');
    expect(text('b')).toBe('/home/u/c.md');
  });

  it('a drag that leaves hides the overlay and attaches nothing', async () => {
    render(<Harness initial={A} />);
    await listening();
    await fire({ type: 'enter' });
    await fire({ type: 'leave' });
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    expect(text('a')).toBe('');
  });

  it('a drop onto a desktop viewer that takes files itself is left to it', async () => {
    const zone = document.createElement('div');
    zone.setAttribute('data-desktop-drop-zone', 'active');
    document.body.append(zone);
    document.elementFromPoint = vi.fn(() => zone);
    render(<Harness initial={A} />);
    await listening();
    await fire({ type: 'over', position: { x: 10, y: 10 } });
    await fire({ type: 'drop', paths: ['/home/u/a.txt'], position: { x: 10, y: 10 } });
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    expect(text('a')).toBe('');
    zone.remove();
  });

  it('with no agent open a drop only hides the overlay', async () => {
    render(<Harness initial={null} />);
    await listening();
    await fire({ type: 'enter' });
    await fire({ type: 'drop', paths: ['/home/u/a.txt'] });
    expect(screen.queryByTestId('drop-overlay')).toBeNull();
    expect(text('a')).toBe('');
    expect(text('b')).toBe('');
  });

  it('stops listening when unmounted', async () => {
    const { unmount } = render(<Harness initial={A} />);
    await listening();
    unmount();
    expect(bridge.listening(DRAG_DROP_EVENT)).toBe(false);
  });

  it('keeps a file dragged over the page from replacing the page', async () => {
    render(<Harness initial={A} />);
    const drag = (type: string, types: string[]) => {
      const event = new Event(type, { cancelable: true, bubbles: true }) as DragEvent;
      Object.defineProperty(event, 'dataTransfer', { value: { types } });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(drag('dragover', ['Files'])).toBe(true);
    expect(drag('drop', ['Files'])).toBe(true);
    expect(drag('dragover', ['text/plain'])).toBe(false);
  });
});
