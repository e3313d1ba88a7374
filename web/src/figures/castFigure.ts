// An agent's cast figure: a head and shoulders whose colours, face, hair, top
// and glasses follow from a seed text alone, so the same agent looks the same
// in every view and on every computer without a stored picture. The figure is
// SVG markup built as a string; the same inputs always give the same text.

export type CastTheme = 'light' | 'dark';
export type CastMood = 'calm' | 'smile' | 'think' | 'alert' | 'asleep' | 'away';

export const GLAZES = {
  prismatic: ['#17a9a6', '#0b7f7f'],
  sulphur: ['#efc043', '#c9962a'],
  cinnabar: ['#e2703c', '#b8522a'],
  lichen: ['#93a64c', '#68792f'],
  iris: ['#8d82d8', '#5f54b0'],
  celadon: ['#a3c9b6', '#6f9b86'],
  rose: ['#e69aa8', '#c4707f'],
  cobalt: ['#4f80d3', '#3157a3'],
  honey: ['#f0a85a', '#c97f34'],
} as const satisfies Record<string, readonly [string, string]>;
export type Glaze = keyof typeof GLAZES;

const GLAZE_NAMES = Object.keys(GLAZES) as Glaze[];
export const SHAPES = ['round', 'tall', 'square'] as const;
export type Shape = (typeof SHAPES)[number];
export const HAIRS = ['bob', 'curls', 'bun', 'buzz', 'side', 'long', 'bangs', 'puffs'] as const;
export type Hair = (typeof HAIRS)[number];
export const HAIR_COLORS = ['#2b2320', '#4a2f22', '#8b5a2b', '#c98a3f', '#e9dcc3', '#6b6b6b', '#3b2a4a', '#b4453a'] as const;
export const TOPS = ['#efe7d6', '#dfe6df', '#e9dccf', '#d9d2c2', '#ece4d2'] as const;

export const MOOD_WORDS: Readonly<Record<CastMood, string>> = {
  calm: 'free',
  smile: 'here',
  think: 'working',
  alert: 'needs you',
  asleep: 'asleep',
  away: 'offline',
};

export interface CastTraits {
  glaze: Glaze;
  shape: Shape;
  hair: Hair;
  hairColor: string;
  top: string;
  glasses: boolean;
}

/** Overrides of the drawn traits; an invalid one is ignored. */
export interface CastOverrides {
  glaze?: unknown;
  shape?: unknown;
  hair?: unknown;
  hairColor?: unknown;
  top?: unknown;
  glasses?: unknown;
}

export interface CastOptions extends CastOverrides {
  name?: string;
  mood?: string;
  theme?: CastTheme;
}

/** 32-bit FNV-1a over the text's code points (the first UTF-16 unit of each); the same as over the bytes for ASCII. */
export function castSeed(text: string | null | undefined): number {
  let hash = 2166136261;
  for (const ch of text ?? 'agent') {
    hash ^= ch.charCodeAt(0);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** The figure's generator: a 32-bit linear congruential sequence of numbers in [0, 1). */
export function castRandom(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

const COLOR = /^#[0-9a-f]{3,8}$/i;
const pick = <T>(table: readonly T[], draw: number): T => table[Math.floor(draw * table.length)]!;

export function castTraits(seed: number, overrides: CastOverrides = {}): CastTraits {
  const next = castRandom(seed);
  const traits: CastTraits = {
    glaze: pick(GLAZE_NAMES, next()),
    shape: pick(SHAPES, next()),
    hair: pick(HAIRS, next()),
    hairColor: pick(HAIR_COLORS, next()),
    top: pick(TOPS, next()),
    glasses: next() < 0.28,
  };
  const { glaze, shape, hair, hairColor, top, glasses } = overrides;
  if (typeof glaze === 'string' && Object.hasOwn(GLAZES, glaze)) traits.glaze = glaze as Glaze;
  if ((SHAPES as readonly unknown[]).includes(shape)) traits.shape = shape as Shape;
  if ((HAIRS as readonly unknown[]).includes(hair)) traits.hair = hair as Hair;
  if (typeof hairColor === 'string' && COLOR.test(hairColor)) traits.hairColor = hairColor;
  if (typeof top === 'string' && COLOR.test(top)) traits.top = top;
  if (typeof glasses === 'boolean') traits.glasses = glasses;
  return traits;
}

export function castMood(mood: unknown): CastMood {
  return typeof mood === 'string' && Object.hasOwn(MOOD_WORDS, mood) ? (mood as CastMood) : 'calm';
}

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const num = (n: number) => String(+n.toFixed(2));

const INK = '#22201e';
const EYE_WHITE = '#fffdf7';
const GLASSES = '#2a2622';
const COLLAR = '#c9bfae';
const BACKGROUNDS: Readonly<Record<CastTheme, readonly [string, string]>> = {
  light: ['#efe6d3', '#e2d6bd'],
  dark: ['#3a3f3c', '#262a28'],
};
const HEADS: Readonly<Record<Shape, readonly [number, number]>> = { round: [35, 36], tall: [32, 38], square: [35, 34] };

// Drawn over the head in the 120 × 120 frame.
function hairMarkup(hair: Hair, color: string): string {
  const path = (d: string) => `<path d="${d}" fill="${color}"/>`;
  const circle = (cx: number, cy: number, r: number) => `<circle cx="${cx}" cy="${cy}" r="${r}" fill="${color}"/>`;
  const cap = path('M26 46C27 27 43 18 60 18 77 18 93 27 94 46 86 35 75 31 60 31 45 31 34 35 26 46Z');
  switch (hair) {
    case 'curls':
      return [
        [29, 44, 8],
        [34, 31, 9],
        [45, 22, 9.5],
        [60, 18, 10],
        [75, 22, 9.5],
        [86, 31, 9],
        [91, 44, 8],
      ]
        .map(([cx, cy, r]) => circle(cx!, cy!, r!))
        .join('');
    case 'bun':
      return circle(60, 18, 13) + cap;
    case 'buzz':
      return path('M28 42C30 27 44 20 60 20 76 20 90 27 92 42 84 32 74 28 60 28 46 28 36 32 28 42Z');
    case 'side':
      return path('M24 52C21 28 40 15 62 17 84 18 98 31 96 50 90 38 80 33 70 33 58 33 46 36 38 40 31 44 27 48 24 52Z');
    case 'long':
      return path('M22 46C22 22 42 14 60 18 80 14 100 22 98 46L100 100 88 100C92 82 93 62 88 44 76 34 44 34 32 44 27 62 28 82 32 100L20 100Z');
    case 'bangs':
      return path('M24 52C22 26 42 15 60 17 78 15 98 26 96 52L91 42 85 37 80 43 74 35 68 41 62 33 56 41 50 35 44 43 38 37 33 45 28 41Z');
    case 'puffs':
      return circle(30, 32, 14) + circle(90, 32, 14) + cap;
    case 'bob':
    default:
      return path('M22 46C22 22 42 14 60 18 80 14 100 22 98 48L98 60C96 46 90 40 84 38 70 32 46 32 32 42 26 46 24 52 24 62Z');
  }
}

function eyesMarkup(mood: CastMood): string {
  if (mood === 'asleep') return ['M39 60q6 5 12 0', 'M69 60q6 5 12 0'].map((d) => `<path d="${d}" fill="none" stroke="${INK}" stroke-width="2.4" stroke-linecap="round"/>`).join('');
  const [px, py] = mood === 'think' ? [-2, -2] : [2, 1];
  return [45, 75]
    .map((cx) => {
      const x = cx + px;
      const y = 58 + py;
      return (
        `<ellipse cx="${cx}" cy="58" rx="7.5" ry="8.5" fill="${EYE_WHITE}"/>` +
        `<circle cx="${num(x)}" cy="${num(y)}" r="3.7" fill="${INK}"/>` +
        `<circle cx="${num(x + 1.4)}" cy="${num(y - 1.6)}" r="1.2" fill="#fff"/>`
      );
    })
    .join('');
}

function mouthMarkup(mood: CastMood, color: string): string {
  const line = (d: string, width: number) => `<path d="${d}" fill="none" stroke="${color}" stroke-width="${width}" stroke-linecap="round"/>`;
  switch (mood) {
    case 'smile':
      return line('M52 75Q60 82 68 75', 2.6);
    case 'think':
      return line('M55 77Q60 75 65 77', 2.4);
    case 'alert':
      return `<ellipse cx="60" cy="77" rx="3" ry="3.6" fill="${color}"/>`;
    case 'asleep':
      return line('M56 77q4 2 8 0', 2.2);
    default:
      return `<circle cx="60" cy="76" r="2.4" fill="${color}"/>`;
  }
}

function buildSvg(seed: number, options: CastOptions): string {
  const traits = castTraits(seed, options);
  const mood = castMood(options.mood);
  const theme: CastTheme = options.theme === 'dark' ? 'dark' : 'light';
  const [light, dark] = GLAZES[traits.glaze];
  const [bgTop, bgBottom] = BACKGROUNDS[theme];
  const [rx, ry] = HEADS[traits.shape];
  // Ids are unique per seed, theme and glaze, so figures side by side never
  // borrow each other's gradients. Two letters of the glaze tell the three
  // glazes that start with "c" apart.
  const id = `c${seed.toString(36)}${theme === 'dark' ? 'd' : 'l'}${traits.glaze.slice(0, 2)}`;
  const label = escapeText(`${options.name || 'Agent'}, ${MOOD_WORDS[mood]}`);
  const parts: string[] = [
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120" width="100%" height="100%" role="img" aria-label="${label}" data-mood="${mood}">`,
    '<defs>',
    `<linearGradient id="${id}b" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${bgTop}"/><stop offset="1" stop-color="${bgBottom}"/></linearGradient>`,
    `<radialGradient id="${id}s" cx="38%" cy="30%" r="80%"><stop offset="0" stop-color="${light}"/><stop offset="1" stop-color="${dark}"/></radialGradient>`,
    `<radialGradient id="${id}h" cx="30%" cy="24%" r="70%"><stop offset="0" stop-color="#fff" stop-opacity="0.5"/><stop offset="0.55" stop-color="#fff" stop-opacity="0"/></radialGradient>`,
    `<filter id="${id}g"><feColorMatrix type="saturate" values="0.3"/></filter>`,
    '</defs>',
    `<rect width="120" height="120" fill="url(#${id}b)"/>`,
    mood === 'away' ? `<g filter="url(#${id}g)">` : '<g>',
    `<path d="M12 124C12 96 34 86 60 86 86 86 108 96 108 124Z" fill="${traits.top}"/>`,
    `<path d="M50 88L60 100 70 88" fill="none" stroke="${COLLAR}" stroke-width="1.5"/>`,
    `<rect x="50" y="72" width="20" height="20" rx="8" fill="${dark}"/>`,
    `<ellipse cx="60" cy="54" rx="${rx}" ry="${ry}" fill="url(#${id}s)"/>`,
    `<ellipse cx="60" cy="54" rx="${rx}" ry="${ry}" fill="url(#${id}h)"/>`,
    eyesMarkup(mood),
  ];
  if (mood === 'alert') parts.push(['M38 44l14-3', 'M82 44l-14-3'].map((d) => `<path d="${d}" fill="none" stroke="${INK}" stroke-width="2.2" stroke-linecap="round"/>`).join(''));
  if (traits.glasses)
    parts.push(
      `<circle cx="45" cy="58" r="10.5" fill="none" stroke="${GLASSES}" stroke-width="2"/>`,
      `<circle cx="75" cy="58" r="10.5" fill="none" stroke="${GLASSES}" stroke-width="2"/>`,
      `<path d="M55.5 58L64.5 58" fill="none" stroke="${GLASSES}" stroke-width="2"/>`,
    );
  parts.push(
    mouthMarkup(mood, dark),
    '<circle cx="37" cy="67" r="4" fill="#fff" opacity="0.16"/><circle cx="83" cy="67" r="4" fill="#fff" opacity="0.16"/>',
    hairMarkup(traits.hair, traits.hairColor),
  );
  if (mood === 'asleep') {
    const face = `font-family="Bricolage Grotesque Variable, Bricolage Grotesque, sans-serif" font-weight="700" fill="${dark}"`;
    parts.push(`<text x="88" y="30" font-size="13" opacity="0.8" ${face}>z</text>`, `<text x="96" y="20" font-size="9" opacity="0.6" ${face}>z</text>`);
  }
  parts.push('</g></svg>');
  return parts.join('');
}

// Hundreds of figures (the sidebar, the chat, the rings) share a few inputs;
// each distinct one is built once. The cache is dropped when it grows large.
const CACHE_LIMIT = 512;
const cache = new Map<string, string>();

export function castSvg(seed: number, options: CastOptions = {}): string {
  const { name, mood, theme, glaze, shape, hair, hairColor, top, glasses } = options;
  const key = JSON.stringify([seed >>> 0, name ?? null, mood ?? null, theme ?? null, glaze, shape, hair, hairColor, top, glasses]);
  let svg = cache.get(key);
  if (svg === undefined) {
    if (cache.size >= CACHE_LIMIT) cache.clear();
    svg = buildSvg(seed >>> 0, options);
    cache.set(key, svg);
  }
  return svg;
}

// The same figure's image address, kept beside its markup so a row mounted
// again reuses the string (and with it the engine's decoded image).
const urls = new Map<string, string>();

/** A figure's markup as an image address of its own. */
export function castImageUrl(svg: string): string {
  let url = urls.get(svg);
  if (url === undefined) {
    if (urls.size >= CACHE_LIMIT) urls.clear();
    url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
    urls.set(svg, url);
  }
  return url;
}

const PERSONA_TONES = ['#a6635c', '#5f79a8', '#5f8b72', '#a27b4f', '#77699b', '#9b687f', '#4f858b', '#8f735f'] as const;

/** Initials of a person's name: the first letters of its first two parts, else its first two characters. */
export function personaInitials(name: string): string {
  const trimmed = name.trim();
  const parts = trimmed.split(/[\s_-]+/).filter(Boolean);
  const letters = parts.length >= 2 ? Array.from(parts[0]!)[0]! + Array.from(parts[1]!)[0]! : Array.from(trimmed).slice(0, 2).join('');
  return letters.toUpperCase();
}

export function personaTone(name: string): string {
  return PERSONA_TONES[castSeed(name) % PERSONA_TONES.length]!;
}
