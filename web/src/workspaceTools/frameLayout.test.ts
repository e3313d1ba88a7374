import { describe, expect, it } from 'vitest';

import { STOPPING } from '../conversations/mirror';
import { appQuestion, currentTurn, doingLines, effectiveLayout, layoutParts, nextTab, placementText, takeOverChoice } from './frameLayout';

describe('the frame layout', () => {
  it.each([
    ['float', false, null, false, 'float'],
    ['dock', true, null, false, 'phone'],
    ['full', true, null, false, 'full'],
    ['float', false, 'spread', false, 'spread'],
    ['full', true, 'tall', false, 'tall'],
    // A setup puts the page layout aside and the frame follows its mode.
    ['dock', false, 'laptop', true, 'dock'],
    ['dock', true, 'tall', true, 'phone'],
  ] as const)('mode %s, phone %s, page %s, setup %s → %s', (mode, phone, page, setup, want) => expect(effectiveLayout(mode, phone, page, setup)).toBe(want));

  it.each([
    ['tall', false, false, { kind: 'page', titleBar: true, tabs: true, doing: true, band: false }],
    ['phone', true, false, { kind: 'drawer', titleBar: true, tabs: true, doing: true, band: false }],
    ['phone', true, true, { kind: 'bare', titleBar: true, tabs: false, doing: false, band: false }],
    ['full', true, false, { kind: 'panel', titleBar: true, tabs: false, doing: false, band: true }],
    ['float', false, false, { kind: 'panel', titleBar: false, tabs: false, doing: false, band: true }],
  ] as const)('layout %s (phone %s, setup %s) shows its parts', (layout, phone, setup, want) => expect(layoutParts(layout, phone, setup)).toEqual(want));
});

describe('the title and doing texts', () => {
  it.each([
    [{ state: 'free', sentence: 'Free' }, false, 'Ready · Free'],
    [{ state: 'free', sentence: 'Free' }, true, 'In use · Free'],
    [{ state: 'working', sentence: 'On it' }, false, 'In use · On it'],
    [{ state: 'offline', sentence: 'Offline' }, false, 'Off · Offline'],
    [{ state: 'asleep', sentence: 'No computer yet' }, false, 'Asleep · No computer yet'],
    [null, false, 'Ready'],
  ])('%j working %s → %s', (status, working, want) => expect(placementText(status, working)).toBe(want));

  it('shows the last six steps, else one sentence', () => {
    expect(doingLines(['1', '2', '3', '4', '5', '6', '7', '8'], 'Scout', true)).toEqual({ steps: ['3', '4', '5', '6', '7', '8'] });
    expect(doingLines([], 'Scout', true)).toEqual({ sentence: 'Scout is working' });
    expect(doingLines([], 'Scout', false)).toEqual({ sentence: 'Scout isn’t doing anything right now.' });
  });

  it('asks about the app after a blank line', () => expect(appQuestion('Why is it slow?', 'hello')).toBe('Why is it slow?\n\n(About your app “hello”, which I have open.)'));
});

describe('the tab keys', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowDown', 4, 0],
    ['ArrowLeft', 0, 4],
    ['ArrowUp', 3, 2],
    ['Home', 3, 0],
    ['End', 1, 4],
    ['Enter', 1, null],
    ['a', 1, null],
  ])('%s from %i of five → %s', (key, from, want) => expect(nextTab(key, from, 5)).toBe(want));

  it('does nothing without tabs', () => expect(nextTab('End', 0, 0)).toBeNull());
});

describe('take over', () => {
  const setup = (over: object = {}) => ({ controlling: false, pausing: false, busy: false, ...over });
  it.each([
    [setup(), true, { action: 'take-control', disabled: false, title: 'Take control of the screen; the Agent pauses' }],
    [setup({ pausing: true }), false, { action: 'take-control', disabled: true, title: 'Take control of the screen; the Agent pauses' }],
    [setup({ controlling: true, busy: true }), true, { action: 'take-over', disabled: true, title: 'Take control of the screen; the Agent pauses' }],
    [null, true, { action: 'take-over', disabled: false, title: 'Open the screen and take over' }],
    [null, false, { action: 'screen', disabled: false, title: 'Open the screen and take over' }],
  ])('setup %j, offered %s', (s, offered, want) => expect(takeOverChoice(s, offered)).toEqual(want));
});

describe('the current turn', () => {
  const base = { live: { streaming: false, stopping: false, steps: [] as string[] }, mirror: null as unknown };
  it('reads the live turn first, then a mirrored one', () => {
    expect(currentTurn(undefined)).toEqual({ steps: [], working: false, stopping: false, mirrored: false });
    expect(currentTurn(base)).toEqual({ steps: [], working: false, stopping: false, mirrored: false });
    expect(currentTurn({ live: { streaming: true, stopping: true, steps: ['a'] }, mirror: { steps: ['m'] } })).toEqual({
      steps: ['a'],
      working: true,
      stopping: true,
      mirrored: false,
    });
    expect(currentTurn({ ...base, mirror: { steps: ['m', 3], status: STOPPING } })).toEqual({ steps: ['m'], working: true, stopping: true, mirrored: true });
  });
});
