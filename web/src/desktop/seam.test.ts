// The media room client stays behind its one adapter, and the adapter is only
// ever loaded lazily, so the page's first load never carries the client; the
// VNC client likewise stays in the direct view, loaded only by the chooser.
import { describe, expect, it } from 'vitest';

// Every page source, as text, keyed by its path from this folder.
const all = import.meta.glob<string>(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx'], { query: '?raw', import: 'default', eager: true });

describe('the room seam', () => {
  const files = Object.entries(all).map(([path, text]) => ({ path, text }));

  it('reads the page sources', () => {
    expect(files.length).toBeGreaterThan(100);
  });

  it('only the adapter imports the LiveKit client', () => {
    expect(files.filter((f) => /from ['"]livekit-client['"]|import\(['"]livekit-client['"]\)/.test(f.text)).map((f) => f.path)).toEqual(['./livekitRoom.ts']);
  });

  it('the adapter is loaded only through a dynamic import', () => {
    const importers = files.filter((f) => /['"]\.\/livekitRoom['"]|desktop\/livekitRoom['"]/.test(f.text));
    expect(importers.map((f) => f.path)).toEqual(['./LiveKitDesktopView.tsx']);
    expect(importers[0]!.text).not.toMatch(/^import[^;]*livekitRoom/m);
    expect(importers[0]!.text).toMatch(/import\('\.\/livekitRoom'\)/);
  });

  it('only the direct view imports the VNC client, and only the chooser loads it, lazily', () => {
    expect(files.filter((f) => /['"]@novnc\/novnc['"]/.test(f.text) && !f.path.endsWith('.d.ts')).map((f) => f.path)).toEqual(['./LocalDesktopView.tsx']);
    const loaders = files.filter((f) => /import\(['"]\.\/LocalDesktopView['"]\)|^import [^;]*from ['"][./\w]*LocalDesktopView['"]/m.test(f.text));
    expect(loaders.map((f) => f.path)).toEqual(['./RemoteDesktopView.tsx']);
    expect(loaders[0]!.text).not.toMatch(/^import (?!type)[^;]*LocalDesktopView['"]/m);
  });
});
