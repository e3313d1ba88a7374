import { describe, expect, it } from 'vitest';

import { statusLabel, widgetSnapshot, wholeCount } from './widget';

describe('the widget rows', () => {
  it('puts the Agent waiting on the user first, then the working one, then the first free one', () => {
    const snapshot = widgetSnapshot(
      [
        { name: 'Ada', state: 'free', needsYou: 0 },
        { name: 'Bo', state: 'working', needsYou: 0 },
        { name: 'Cy', state: 'free', needsYou: 0 },
        { name: 'Di', state: 'free', needsYou: 2 },
        { name: '  ', state: 'needs-you', needsYou: 9 },
      ],
      2,
    );
    expect(snapshot).toEqual({
      rows: [
        { agent: 'Di', status: 'Needs you', needsYou: 2 },
        { agent: 'Bo', status: 'Working', needsYou: 0 },
        { agent: 'Ada', status: 'Free', needsYou: 0 },
      ],
      needsYou: 2,
    });
  });

  it('cuts a long name to 40, rounds counts down, and labels unknown states Free', () => {
    const snapshot = widgetSnapshot([{ name: ` ${'n'.repeat(45)} `, state: 'dreaming', needsYou: 2.7 }], 3.9);
    expect(snapshot.rows).toEqual([{ agent: 'n'.repeat(40), status: 'Needs you', needsYou: 2 }]);
    expect(snapshot.needsYou).toBe(3);
    expect(statusLabel('dreaming', 0)).toBe('Free');
  });

  it.each([
    [-1, 0],
    ['3', 0],
    [null, 0],
    [Number.NaN, 0],
    [4.99, 4],
  ])('reads the count %s as %s', (value, want) => expect(wholeCount(value)).toBe(want));

  it.each([
    ['needs-you', 'Needs you'],
    ['working', 'Working'],
    ['free', 'Free'],
    ['asleep', 'Asleep'],
    ['offline', 'Offline'],
    ['starting', 'Starting'],
  ])('labels %s as %s', (state, label) => expect(statusLabel(state, 0)).toBe(label));
});
