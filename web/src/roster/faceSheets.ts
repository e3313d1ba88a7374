// The agent list's faces drawn from a few shared pictures: each picture (a
// sheet) holds the figures of a run of rows side by side, all in one mood,
// and a row shows its own cell of its mood's sheet as a background. The
// engine keeps one decoded picture per sheet, where a picture of its own per
// row cost a new image for every row that scrolled in, and the row's
// main-thread time again once it had left. A sheet per mood means a status
// change shows a picture drawn before: a sheet of the moods as they were
// made a new picture for every change, and the engine kept each old one.
import { castSeed, castSvg, castMood, type CastTheme } from '../figures/castFigure';

/** Rows whose faces share one sheet. */
export const SHEET_FACES = 64;
/** Cells across a sheet. */
const COLUMNS = 8;
/** A figure's own units (its view box). */
const UNIT = 120;

export interface FaceCell {
  /** The sheet's image address. */
  url: string;
  column: number;
  row: number;
  columns: number;
  rows: number;
}

export interface SheetFigure {
  /** The figure's seed text (the agent's fleet name, else its name). */
  id: string;
  mood: string;
}

/** One sheet's markup: each figure in its cell of a grid COLUMNS wide, in figure units. */
export function sheetSvg(figures: readonly SheetFigure[], theme: CastTheme): string {
  const rows = Math.max(1, Math.ceil(figures.length / COLUMNS));
  const parts = [`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${COLUMNS * UNIT} ${rows * UNIT}" width="${COLUMNS * UNIT}" height="${rows * UNIT}">`];
  figures.forEach((figure, i) => {
    const svg = castSvg(castSeed(figure.id), { mood: castMood(figure.mood), theme });
    // The figure's own content, placed in its cell (a nested viewport keeps its units).
    const inner = svg.slice(svg.indexOf('>') + 1, svg.lastIndexOf('</svg>'));
    parts.push(`<svg x="${(i % COLUMNS) * UNIT}" y="${Math.floor(i / COLUMNS) * UNIT}" width="${UNIT}" height="${UNIT}" viewBox="0 0 ${UNIT} ${UNIT}">${inner}</svg>`);
  });
  parts.push('</svg>');
  return parts.join('');
}

// Sheets by what they show, so a list drawn again (or mounted again) keeps
// the very same address and with it the engine's decoded picture. A sheet is
// drawn as its markup first and as a bitmap once one is made: drawing the
// markup paints every figure's shapes for each row, a bitmap is one copy,
// and the markup is let go once the bitmap is there. Room for every mood of
// a thousand rows, so a long list never drops the sheets it is showing.
const SHEET_LIMIT = 128;
const sheets = new Map<string, { svg: string; bitmap: string | null; faces: string }>();
// The newest bitmap of each run of faces, whatever its mood: a row whose
// mood's sheet is not drawn yet (an agent starting to work for the first
// time) shows its cell of it meanwhile, so a status change never paints a
// whole sheet's markup.
const lastBitmaps = new Map<string, string>();
let version = 0;
const listeners = new Set<() => void>();

/** Calls `listener` whenever a sheet's bitmap is ready; gives the call that stops it. */
export function onSheetsDrawn(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
/** Counts the bitmaps made so far. */
export const sheetsDrawn = () => version;

function rasterize(entry: { svg: string; bitmap: string | null; faces: string }, rows: number, cell: number) {
  if (typeof document === 'undefined' || typeof Image === 'undefined') return;
  const image = new Image();
  // A document with no image decoding (the tests' DOM) keeps the markup.
  if (typeof image.decode !== 'function') return;
  image.src = entry.svg;
  image
    .decode()
    .then(() => {
      const canvas = document.createElement('canvas');
      canvas.width = COLUMNS * cell;
      canvas.height = rows * cell;
      const context = canvas.getContext('2d');
      if (!context) return;
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
      entry.bitmap = canvas.toDataURL('image/png');
      entry.svg = '';
      if (lastBitmaps.size >= SHEET_LIMIT && !lastBitmaps.has(entry.faces)) lastBitmaps.clear();
      lastBitmaps.set(entry.faces, entry.bitmap);
      version += 1;
      for (const listener of listeners) listener();
    })
    .catch(() => undefined);
}

function sheetUrl(ids: readonly string[], mood: string, theme: CastTheme, cell: number): string {
  const faces = `${theme}|${cell}|${ids.join('\u0001')}`;
  const key = `${faces}|${mood}`;
  let entry = sheets.get(key);
  if (entry === undefined) {
    if (sheets.size >= SHEET_LIMIT) sheets.clear();
    const figures = ids.map((id) => ({ id, mood }));
    entry = { svg: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(sheetSvg(figures, theme))}`, bitmap: null, faces };
    sheets.set(key, entry);
    rasterize(entry, Math.max(1, Math.ceil(ids.length / COLUMNS)), cell);
  }
  return entry.bitmap ?? lastBitmaps.get(faces) ?? entry.svg;
}

/**
 * The cells of a list's faces: `cellOf(index)` builds the sheet of that
 * index's run of rows on first use (`figureOf` is asked only for those rows).
 * Make one per change of the list, its moods, the theme or the bitmaps drawn
 * (`sheetsDrawn`).
 */
export function faceCells(
  count: number,
  figureOf: (index: number) => SheetFigure,
  theme: CastTheme,
  /** A cell's side in device pixels, for the bitmap. */
  cell: number,
): (index: number) => FaceCell {
  const runs = new Map<number, SheetFigure[]>();
  const runOf = (sheet: number): SheetFigure[] => {
    let figures = runs.get(sheet);
    if (figures === undefined) {
      const first = sheet * SHEET_FACES;
      figures = Array.from({ length: Math.max(0, Math.min(SHEET_FACES, count - first)) }, (_, k) => figureOf(first + k));
      runs.set(sheet, figures);
    }
    return figures;
  };
  const built = new Map<string, string>();
  const sheetOf = (sheet: number, mood: string): string => {
    const key = `${sheet}|${mood}`;
    let url = built.get(key);
    if (url === undefined) {
      url = sheetUrl(
        runOf(sheet).map((f) => f.id),
        mood,
        theme,
        cell,
      );
      built.set(key, url);
    }
    return url;
  };
  return (index) => {
    const sheet = Math.floor(index / SHEET_FACES);
    const first = sheet * SHEET_FACES;
    const size = Math.min(SHEET_FACES, count - first);
    if (!runs.has(sheet) && first + SHEET_FACES < count && typeof setTimeout !== 'undefined') {
      // The next run's sheets are made ahead, so rows scrolling in find their bitmaps ready.
      setTimeout(() => {
        for (const mood of new Set(runOf(sheet + 1).map((f) => castMood(f.mood)))) sheetOf(sheet + 1, mood);
      }, 0);
    }
    const at = index - first;
    const url = sheetOf(sheet, castMood(runOf(sheet)[at].mood));
    return { url, column: at % COLUMNS, row: Math.floor(at / COLUMNS), columns: COLUMNS, rows: Math.max(1, Math.ceil(size / COLUMNS)) };
  };
}
