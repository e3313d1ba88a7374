import { afterEach, describe, expect, it, vi } from 'vitest';

import { castSeed, castSvg } from '../figures/castFigure';
import { faceCells, SHEET_FACES, sheetSvg } from './faceSheets';

const figure = (i: number) => ({ id: `agent-${i}`, mood: i % 4 === 0 ? 'away' : 'calm' });
const markupOf = (url: string) => decodeURIComponent(url.slice('data:image/svg+xml;charset=utf-8,'.length));

describe('face sheets', () => {
  it('draw each figure in its own cell, eight across, with the figure’s own content', () => {
    const figures = Array.from({ length: 10 }, (_, i) => figure(i));
    const doc = new DOMParser().parseFromString(sheetSvg(figures, 'light'), 'image/svg+xml').documentElement;
    expect(doc.getAttribute('viewBox')).toBe('0 0 960 240');
    const cells = [...doc.children];
    expect(cells).toHaveLength(10);
    expect(cells.map((c) => [c.getAttribute('x'), c.getAttribute('y')])).toEqual(Array.from({ length: 10 }, (_, i) => [String((i % 8) * 120), String(Math.floor(i / 8) * 120)]));
    // The "away" grey and everything else of a figure come along unchanged.
    const own = new DOMParser().parseFromString(castSvg(castSeed('agent-8'), { mood: 'away', theme: 'light' }), 'image/svg+xml').documentElement;
    expect(cells[8].innerHTML).toBe(own.innerHTML);
  });

  it.each([
    [0, 0, 0, 8],
    [7, 7, 0, 8],
    [8, 0, 1, 8],
    [SHEET_FACES - 1, 7, 7, 8],
    [SHEET_FACES, 0, 0, 8],
    [2 * SHEET_FACES + 3, 3, 0, 2],
  ])('place row %i at column %i, row %i of a sheet %i rows high (of 140 rows)', (index, column, row, rows) => {
    const cell = faceCells(140, figure, 'light', 32)(index);
    expect([cell.column, cell.row, cell.columns, cell.rows]).toEqual([column, row, 8, rows]);
  });

  it('read only the figures of the sheets asked for, however long the list', () => {
    let asked = 0;
    const cellOf = faceCells(
      100_000,
      (i) => {
        asked += 1;
        return figure(i);
      },
      'light',
      32,
    );
    for (let i = 500; i < 530; i++) cellOf(i);
    // Rows 500–529 lie in the sheets of rows 448–511 and 512–575.
    expect(asked).toBe(2 * SHEET_FACES);
  });

  it('keep one address for the same faces in the same mood, and another for another mood or theme', () => {
    const a = faceCells(20, figure, 'light', 32)(3).url;
    expect(faceCells(20, figure, 'light', 32)(3).url).toBe(a);
    expect(faceCells(20, figure, 'light', 32)(15).url).toBe(a);
    expect(faceCells(20, figure, 'light', 32)(4).url).not.toBe(a);
    expect(faceCells(20, figure, 'dark', 32)(3).url).not.toBe(a);
    // One row starting to work takes its cell of the working sheet; the others keep theirs.
    const working = faceCells(20, (i) => ({ ...figure(i), mood: i === 3 ? 'think' : figure(i).mood }), 'light', 32);
    expect(working(3).url).not.toBe(a);
    expect(working(2).url).toBe(a);
    expect(markupOf(a)).toBe(
      sheetSvg(
        Array.from({ length: 20 }, (_, i) => ({ id: `agent-${i}`, mood: 'calm' })),
        'light',
      ),
    );
    expect(markupOf(working(3).url)).toBe(
      sheetSvg(
        Array.from({ length: 20 }, (_, i) => ({ id: `agent-${i}`, mood: 'think' })),
        'light',
      ),
    );
  });

  describe('drawn as bitmaps', () => {
    afterEach(() => vi.restoreAllMocks());

    it('draw each mood of a run of faces once: status changes show pictures drawn before, never markup', async () => {
      // A module of its own: the sheets the other cases made stay out of the count.
      vi.resetModules();
      const { faceCells, onSheetsDrawn, sheetsDrawn } = await import('./faceSheets');
      // The test document decodes no image and has no canvas: both stand in.
      let made = 0;
      Object.defineProperty(HTMLImageElement.prototype, 'decode', { value: () => Promise.resolve(), configurable: true });
      vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage: () => undefined } as unknown as CanvasRenderingContext2D);
      vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(() => `data:image/png;base64,bitmap${++made}`);
      const drawn = () =>
        new Promise<void>((resolve) => {
          const stop = onSheetsDrawn(() => {
            stop();
            resolve();
          });
        });
      const own = (i: number) => ({ id: `drawn-${i}`, mood: 'calm' });
      const working = (i: number) => ({ ...own(i), mood: i === 3 ? 'think' : 'calm' });

      const first = drawn();
      expect(faceCells(10, own, 'light', 32)(2).url).toMatch(/^data:image\/svg\+xml/);
      await first;
      const calm = faceCells(10, own, 'light', 32)(2).url;
      expect(calm).toMatch(/^data:image\/png/);

      // The first time row 3 works, it shows the calm picture until the working one is drawn.
      const second = drawn();
      expect(faceCells(10, working, 'light', 32)(3).url).toBe(calm);
      await second;
      const think = faceCells(10, working, 'light', 32)(3).url;
      expect(think).toMatch(/^data:image\/png/);
      expect(think).not.toBe(calm);
      expect(faceCells(10, working, 'light', 32)(2).url).toBe(calm);

      // Turns that come and go draw nothing more.
      for (let turn = 0; turn < 5; turn++) {
        expect(faceCells(10, own, 'light', 32)(3).url).toBe(calm);
        expect(faceCells(10, working, 'light', 32)(3).url).toBe(think);
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(sheetsDrawn()).toBe(2);
      // Other faces are other sheets: they never borrow this one's picture.
      expect(faceCells(10, (i) => ({ id: `other-${i}`, mood: 'calm' }), 'light', 32)(2).url).toMatch(/^data:image\/svg\+xml/);
      Reflect.deleteProperty(HTMLImageElement.prototype, 'decode');
    });
  });
});
