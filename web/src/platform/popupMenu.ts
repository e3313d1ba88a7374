// The shell's popup menu: a native menu at a point of this window's page,
// answered with the id of the item the user chose, or null.
import { invoke, type PopupMenuItem } from '../bridge';

export type { PopupMenuItem };

export function popupMenu(items: PopupMenuItem[], at: { x: number; y: number }): Promise<string | null> {
  return invoke('plugin:menu|popup', { items, x: at.x, y: at.y });
}
