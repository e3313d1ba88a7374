// The live desktop's buttons, drawn in the status line above the stage or in
// the reveal pill over it: the accessible-controls pane, the on-screen
// keyboard on touch devices, paste from the clipboard, and full screen.
import { ClipboardPaste } from 'lucide-react';

import { Button } from '../components/ui/button';
import type { DesktopViewer } from './viewer';
import type { ViewerState } from './viewerState';

export interface ViewerControlsProps {
  viewer: DesktopViewer | null;
  state: ViewerState;
  live: boolean;
  interactive: boolean;
  /** In the reveal pill, where the paste button is an icon. */
  reveal: boolean;
  keyboard: { offered: boolean; shown: boolean; toggle(): void };
  expand: { offered: boolean; full: boolean; toggle(): void };
}

export function ViewerControls({ viewer, state, live, interactive, reveal, keyboard, expand }: ViewerControlsProps) {
  const pasteFromClipboard = async () => {
    if (!viewer) return;
    const picked = { viewer, selected: state.selected };
    try {
      const text = await navigator.clipboard.readText();
      if (picked.viewer === viewer && viewer.state.selected === picked.selected) viewer.paste(text);
    } catch {
      viewer.setNotice('Clipboard access was denied. Focus the desktop and use your paste shortcut.');
    }
  };

  return (
    <>
      {live && state.inputEnabled && (
        <Button variant="bare" onClick={() => viewer?.toggleAccessibleControls()}>
          {state.pane.open ? 'Hide accessible controls' : 'Accessible controls'}
        </Button>
      )}
      {live && keyboard.offered && (
        <Button variant="bare" onClick={keyboard.toggle}>
          {keyboard.shown ? 'Hide keyboard' : 'Show keyboard'}
        </Button>
      )}
      {live && state.pasteAllowed && (
        <Button
          variant="bare"
          title="Paste text from your clipboard (up to 2 KB)"
          aria-label={reveal ? 'Paste text from your clipboard' : undefined}
          disabled={!interactive || state.controlGranted === false}
          onClick={() => void pasteFromClipboard()}
        >
          {reveal ? <ClipboardPaste aria-hidden className="size-3.5" /> : 'Paste text'}
        </Button>
      )}
      {expand.offered && (
        <Button
          variant="bare"
          title={expand.full ? 'Exit full screen (Esc)' : 'Expand'}
          aria-label={expand.full ? 'Exit remote desktop full screen' : 'Expand remote desktop'}
          onClick={expand.toggle}
        >
          {expand.full ? 'Exit full screen' : 'Expand'}
        </Button>
      )}
    </>
  );
}
