import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { RoomComposer, type RoomComposerProps } from './RoomComposer';

afterEach(cleanup);

const props = (over: Partial<RoomComposerProps> = {}): RoomComposerProps => ({
  title: 'فريق الإطلاق والتسويق للربع القادم',
  phone: false,
  draft: '',
  setDraft: () => undefined,
  post: () => undefined,
  posting: false,
  members: [],
  selfId: 'me',
  speaker: null,
  presence: new Map(),
  paused: false,
  resuming: false,
  onResume: () => undefined,
  ...over,
});

describe('the Room composer', () => {
  it('keeps a right-to-left Room’s placeholder on one line while empty, and wraps what is typed', () => {
    const { rerender } = render(<RoomComposer {...props()} />);
    const box = screen.getByRole('textbox', { name: 'Message فريق الإطلاق والتسويق للربع القادم' }) as HTMLTextAreaElement;
    expect(box.placeholder).toBe('Message فريق الإطلاق والتسويق للربع القادم');
    expect(box.className.split(' ')).toEqual(expect.arrayContaining(['whitespace-nowrap', 'overflow-hidden', 'text-ellipsis']));
    rerender(<RoomComposer {...props({ draft: 'مرحبا بالجميع، هذه رسالة طويلة تلتف على عدة أسطر' })} />);
    expect(box.className.split(' ')).not.toContain('whitespace-nowrap');
  });
});
