// The tools the frame's band offers, in order, and the name the frame calls
// the agent by.
import type { ToolKey } from './geometry';

export type BandTool = ToolKey;
export const BAND_TOOLS: readonly { key: BandTool; label: string }[] = [
  { key: 'files', label: 'Files' },
  { key: 'apps', label: 'Apps' },
  { key: 'terminal', label: 'Terminal' },
  { key: 'scheduled', label: 'Tasks' },
  { key: 'work', label: 'Work' },
  { key: 'desktop', label: 'Screen' },
];

/** The coordinator name: the segment after "/a/" at the URL's end, else the card's name. */
export function coordinatorName(url: string, name: string): string {
  const m = /\/a\/([^/]+)\/?$/.exec(url);
  if (!m) return name;
  try {
    return decodeURIComponent(m[1]!);
  } catch {
    return m[1]!;
  }
}
