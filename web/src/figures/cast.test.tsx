import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { AgentAvatar, CastFace, CastRing, PersonaAvatar, castRandom, castSeed, castSvg, castTraits, personaInitials, sharedLabels } from './AgentCast';

afterEach(cleanup);

describe('the cast seed', () => {
  it.each([
    ['', 2166136261],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ])('FNV-1a of %j is %i', (text, want) => expect(castSeed(text)).toBe(want));

  it('seeds a missing id with "agent"', () => expect(castSeed(undefined)).toBe(castSeed('agent')));

  it('takes the first UTF-16 unit of each code point', () => {
    // U+1F600 is the pair D83D DE00; only D83D counts, and once.
    expect(castSeed('😀')).toBe(castSeed('\ud83d'));
  });

  it('replaces the seed 0 by 1 in the generator', () => {
    const zero = castRandom(0);
    const one = castRandom(1);
    const first = zero();
    expect(first).toBe(one());
    expect(first).toBe(((1664525 + 1013904223) >>> 0) / 2 ** 32);
    for (let i = 0; i < 100; i++) {
      const v = zero();
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThan(1);
    }
  });
});

describe('the traits', () => {
  const seed = castSeed('scout');
  const drawn = castTraits(seed);

  it.each([
    ['a known glaze', { glaze: 'cobalt' }, { glaze: 'cobalt' }],
    ['an unknown glaze', { glaze: 'gold' }, {}],
    ['a known shape and hair', { shape: 'tall', hair: 'puffs' }, { shape: 'tall', hair: 'puffs' }],
    ['an unknown hair', { hair: 'mohawk' }, {}],
    ['three upper-case digits', { hairColor: '#ABC' }, { hairColor: '#ABC' }],
    ['eight digits', { top: '#11223344' }, { top: '#11223344' }],
    ['a colour name', { hairColor: 'red' }, {}],
    ['two digits', { top: '#ab' }, {}],
    ['glasses as a boolean', { glasses: !drawn.glasses }, { glasses: !drawn.glasses }],
    ['glasses as a text', { glasses: 'yes' }, {}],
  ])('%s', (_what, overrides, changed) => expect(castTraits(seed, overrides)).toEqual({ ...drawn, ...changed }));

  it('are the same for the same cast id in every view', () => expect(castTraits(castSeed('scout'))).toEqual(drawn));
});

describe('the figure', () => {
  const seed = castSeed('scout');
  const elements = (svg: string) => new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;

  it.each([
    ['ada', 'Ada', 'smile', 'light'],
    ['rowan', 'Rowan', 'asleep', 'dark'],
    ['june', 'June', 'away', 'light'],
  ] as const)('%s matches its golden drawing', async (file, name, mood, theme) => {
    await expect(castSvg(castSeed(file), { name, mood, theme })).toMatchFileSnapshot(`./__golden__/cast-${file}.svg`);
  });

  it('is labelled with the name and the mood word, escaped', () => {
    const svg = castSvg(seed, { name: 'A<b>&"c"', mood: 'alert' });
    expect(svg).toContain('aria-label="A&lt;b&gt;&amp;&quot;c&quot;, needs you"');
    expect(elements(svg).getAttribute('aria-label')).toBe('A<b>&"c", needs you');
  });

  it.each([
    [undefined, 'Agent, free', 'calm'],
    ['grumpy', 'Agent, free', 'calm'],
    ['away', 'Agent, offline', 'away'],
  ])('mood %j reads %j', (mood, label, shown) => {
    const svg = elements(castSvg(seed, { mood }));
    expect(svg.getAttribute('aria-label')).toBe(label);
    expect(svg.getAttribute('data-mood')).toBe(shown);
  });

  it('changes only the face and the grey filter with the mood', () => {
    const calm = castSvg(seed, { mood: 'calm', glasses: false });
    const asleep = castSvg(seed, { mood: 'asleep', glasses: false });
    const keep = (svg: string) => [...elements(svg).querySelectorAll('rect, ellipse[rx="7.5"], path[d^="M12 124"], path[d^="M50 88"]')].map((e) => e.outerHTML);
    expect(keep(asleep).filter((e) => !e.includes('7.5'))).toEqual(keep(calm).filter((e) => !e.includes('7.5')));
    expect(asleep).toContain('M39 60q6 5 12 0');
    expect(asleep.match(/>z</g)).toHaveLength(2);
    expect(calm).not.toContain('>z<');
    expect(castSvg(seed, { mood: 'away' })).toMatch(/<g filter="url\(#c[0-9a-z]+l[a-z]{2}g\)">/);
    expect(calm).not.toContain('<g filter');
  });

  it('gives figures of different seeds, and glazes that share a first letter, ids of their own', () => {
    const ids = (svg: string) => [...elements(svg).querySelectorAll('[id]')].map((e) => e.id);
    const a = ids(castSvg(castSeed('a')));
    const b = ids(castSvg(castSeed('b')));
    expect(a.filter((id) => b.includes(id))).toEqual([]);
    const [cinnabar, celadon, cobalt] = ['cinnabar', 'celadon', 'cobalt'].map((glaze) => ids(castSvg(seed, { glaze })));
    expect(new Set([...cinnabar!, ...celadon!, ...cobalt!]).size).toBe(12);
    expect(ids(castSvg(seed, { theme: 'dark' }))).not.toEqual(ids(castSvg(seed, { theme: 'light' })));
  });
});

describe('the faces', () => {
  it('CastFace: a seed number wins over the id', () => {
    const { container } = render(
      <>
        <CastFace id="scout" seed={7} name="Scout" size={40} />
        <CastFace seed={7} name="Scout" size={40} />
      </>,
    );
    const [a, b] = [...container.querySelectorAll<HTMLElement>('.corvane-cast')];
    expect(a!.innerHTML).toBe(b!.innerHTML);
    expect(a!.title).toBe('Scout');
    expect(a!.style.width).toBe('40px');
  });

  it('CastFace as an image: the same figure, in the same frame, as one image element', () => {
    const { container } = render(
      <>
        <CastFace id="scout" name="Scout" mood="away" size={40} />
        <CastFace id="scout" name="Scout" mood="away" size={40} asImage />
      </>,
    );
    const [inline, image] = [...container.querySelectorAll<HTMLElement>('.corvane-cast')];
    const img = image!.querySelector('img')!;
    expect(image!.children).toHaveLength(1);
    expect(img.getAttribute('alt')).toBe('');
    const prefix = 'data:image/svg+xml;charset=utf-8,';
    expect(img.getAttribute('src')!.startsWith(prefix)).toBe(true);
    const decoded = document.createElement('span');
    decoded.innerHTML = decodeURIComponent(img.getAttribute('src')!.slice(prefix.length));
    expect(decoded.innerHTML).toBe(inline!.innerHTML);
    for (const f of [inline!, image!]) expect([f.title, f.dataset.mood, f.style.width]).toEqual(['Scout', 'away', '40px']);
  });

  it('CastFace: is drawn again in the page theme when it changes', () => {
    const appearance = window.__corvaneAppearance!;
    act(() => appearance.setPreference('light'));
    const { container } = render(<CastFace id="scout" />);
    const ids = () => container.querySelector('linearGradient')!.id;
    expect(ids()).toMatch(/^c[0-9a-z]+l/);
    act(() => appearance.setPreference('dark'));
    expect(ids()).toMatch(/^c[0-9a-z]+d/);
    act(() => appearance.setPreference('system'));
  });

  it('AgentAvatar: labelled with its label, else the name', () => {
    const { getByRole } = render(<AgentAvatar id="scout" name="Scout" label="Scout (busy)" mood="think" />);
    expect(getByRole('img', { name: 'Scout (busy)' }).querySelector('.corvane-cast')!.getAttribute('data-mood')).toBe('think');
  });

  it.each([
    ['Ada Lovelace', 'AL'],
    ['ada_lovelace-king', 'AL'],
    ['q', 'Q'],
    ['   rowan', 'RO'],
  ])('PersonaAvatar of %j shows %j', (name, initials) => {
    expect(personaInitials(name)).toBe(initials);
    const { container } = render(<PersonaAvatar name={name} size={40} />);
    const badge = container.firstElementChild as HTMLElement;
    expect(badge.textContent).toBe(initials);
    expect(badge.getAttribute('aria-hidden')).toBe('true');
    expect(badge.style.fontSize).toBe('16px');
    expect(badge.style.getPropertyValue('--avatar-tone')).toMatch(/^#[0-9a-f]{6}$/);
  });

  it('CastRing: eight figures on the circle, each starting 0.7 s after the one before', () => {
    const { container } = render(<CastRing size={220} faceSize={44} />);
    const faces = [...container.querySelectorAll<HTMLElement>('.corvane-cast')];
    expect(faces.map((f) => f.title)).toEqual(['Ada', 'Rowan', 'June', 'Sol', 'Wren', 'Ines', 'Kai', 'Mara']);
    expect(faces.map((f) => f.dataset.mood)).toEqual(['smile', 'calm', 'calm', 'smile', 'calm', 'calm', 'smile', 'calm']);
    // The first sits at the top: centre 110, radius 88, less half a face.
    expect([faces[0]!.style.left, faces[0]!.style.top]).toEqual(['88px', '0px']);
    expect(faces[3]!.style.animationDelay).toBe('2100ms');
  });
});

describe('the shared labels', () => {
  it('are the fixed delivery and voice words, the uncertain one whole', () => {
    expect(sharedLabels()).toEqual({
      queued: 'Waiting to send',
      reconnecting: 'Reconnecting — checking whether your message arrived',
      uncertain: 'Delivery not confirmed. Your Agent may already be working.',
      listening: 'Listening',
      muted: 'Microphone muted',
      processing: 'Preparing a reply',
      speaking: 'Speaking',
      endVoice: 'End voice conversation',
    });
  });
});
