// The viewers' source picker: the whole desktop or one app window of the
// remote computer, as a row of tabs grouped by app.
import type { WindowInfo } from './controlMessages';

/** The picker's label of a window: its app, else its title, else "Window" and its id. */
export function pickerLabel(w: Pick<WindowInfo, 'id' | 'app' | 'title'>): string {
  return w.app || w.title || `Window ${w.id}`;
}

/** Windows grouped by app (else title, else "Other"), groups sorted by name, windows in their order. */
export function groupWindows(windows: readonly WindowInfo[]): { name: string; windows: WindowInfo[] }[] {
  const groups = new Map<string, WindowInfo[]>();
  for (const w of windows) {
    const name = w.app || w.title || 'Other';
    const list = groups.get(name) ?? [];
    list.push(w);
    groups.set(name, list);
  }
  return [...groups.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([name, list]) => ({ name, windows: list }));
}

export interface SourcePickerProps {
  windows: readonly WindowInfo[];
  selected: number;
  onPick(id: number): void;
}

export function SourcePicker({ windows, selected, onPick }: SourcePickerProps) {
  if (windows.length === 0) return null;
  const ordered = groupWindows(windows).flatMap((g) => g.windows);
  return (
    <div role="tablist" aria-label="Desktop or one app window" className="flex flex-wrap gap-1">
      <button type="button" role="tab" aria-selected={selected === 0} onClick={() => onPick(0)}>
        Desktop
      </button>
      {ordered.map((w) => (
        <button key={w.id} type="button" role="tab" aria-selected={selected === w.id} title={w.title || w.app} onClick={() => onPick(w.id)}>
          {pickerLabel(w)}
        </button>
      ))}
    </div>
  );
}
