import { beforeEach, describe, expect, it } from 'vitest';

import { defaultToolRect } from './geometry';
import { geometryKey, loadGeometry, saveGeometry } from './storedGeometry';

const vp = { width: 1440, height: 900 };
const id = 'https://c.example/a/scout/';
const put = (v: unknown) => localStorage.setItem(geometryKey(id), typeof v === 'string' ? v : JSON.stringify(v));

describe('stored frame geometry', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['nothing stored', undefined, { mode: 'float', restoreMode: 'float', dockWidth: 480, dockSide: 'right' }],
    ['not JSON', '{oops', { mode: 'float', restoreMode: 'float', dockWidth: 480, dockSide: 'right' }],
    ['mode full', { mode: 'full' }, { mode: 'float', restoreMode: 'float' }],
    ['docked left', { mode: 'dock', dockSide: 'left', dockWidth: 600 }, { mode: 'dock', restoreMode: 'dock', dockSide: 'left', dockWidth: 600 }],
    ['dock width 2000', { dockWidth: 2000 }, { dockWidth: 900 }],
    ['dock width 100', { dockWidth: 100 }, { dockWidth: 340 }],
    ['dock width "abc"', { dockWidth: 'abc' }, { dockWidth: 480 }],
    ['dock width 0', { dockWidth: 0 }, { dockWidth: 480 }],
    ['restore dock while floating', { mode: 'float', restoreMode: 'dock' }, { mode: 'float', restoreMode: 'dock' }],
    ['odd side', { dockSide: 'top' }, { dockSide: 'right' }],
  ])('%s', (_name, stored, want) => {
    if (stored !== undefined) put(stored);
    const g = loadGeometry(id, 'terminal', vp);
    expect(g).toMatchObject(want);
  });

  it('opens at the default rectangle without a stored one, and clamps a stored one', () => {
    expect(loadGeometry(id, 'terminal', vp).rect).toEqual(defaultToolRect('terminal', vp));
    put({ rect: { x: 5000, y: -40, width: 100, height: 5000 } });
    expect(loadGeometry(id, 'terminal', vp).rect).toEqual({ x: 1084, y: 16, width: 340, height: 868 });
    put({ rect: { x: 1, y: 2, width: 'wide', height: 3 } });
    expect(loadGeometry(id, 'files', vp).rect).toEqual(defaultToolRect('files', vp));
  });

  it('writes full screen as its restore mode and a rectangle clamped to 200 × 120', () => {
    saveGeometry(id, { mode: 'full', restoreMode: 'dock', rect: { x: 40, y: 50, width: 150, height: 90 }, dockWidth: 500, dockSide: 'left' }, vp);
    expect(JSON.parse(localStorage.getItem(geometryKey(id))!)).toEqual({
      mode: 'dock',
      restoreMode: 'dock',
      rect: { x: 40, y: 50, width: 200, height: 120 },
      dockWidth: 500,
      dockSide: 'left',
    });
    // And it reads back as it was left.
    expect(loadGeometry(id, 'files', vp)).toMatchObject({ mode: 'dock', dockSide: 'left', dockWidth: 500 });
  });

  it('keeps one placement per agent', () => {
    saveGeometry('a', { mode: 'dock', restoreMode: 'dock', rect: { x: 40, y: 50, width: 400, height: 300 }, dockWidth: 700, dockSide: 'right' }, vp);
    expect(loadGeometry('b', 'files', vp).mode).toBe('float');
    expect(loadGeometry('a', 'files', vp).dockWidth).toBe(700);
  });
});
