// What the desktop viewer shows, as one plain value: the session, the inbox
// of the publisher's messages and the view all read it, and only the session
// and the inbox write it, through the session's one setter.
import type { FilesOffer, WindowInfo } from './controlMessages';
import type { Notice } from './fileTransfer';
import type { PointerShape } from './pointerShapes';

export interface SemanticNode {
  id: string | number;
  parent: string | number | null;
  name: string;
  description: string;
  role: string;
  value: unknown;
  states: string[];
  actions: string[];
}

export interface SemanticSnapshot {
  generation: unknown;
  window: number;
  truncated: boolean;
  nodes: SemanticNode[];
}

export const PANE_START = 'Select one app window to request its accessible controls.';

export interface ViewerState {
  status: string;
  stalled: boolean;
  codecLabel: string;
  windows: WindowInfo[];
  selected: number;
  notice: string | null;
  inputEnabled: boolean;
  pasteAllowed: boolean;
  accessibility: boolean | null;
  controlGranted: boolean | null;
  driving: boolean;
  focused: boolean;
  captureMode: boolean;
  localCursor: boolean;
  videoSize: { width: number; height: number } | null;
  filesOffer: FilesOffer | null;
  interactionSeq: number;
  publisher: string | null;
  fileNotice: Notice | null;
  /** The CSS cursor the remote pointer asks for. */
  cursor: string;
  /** The publisher's pointer on the shown picture, `x` and `y` from 0 to 1; null while it is not to be drawn. */
  remotePointer: { x: number; y: number; visible: boolean; shape: PointerShape } | null;
  /** The rendered window's own size, from the window list when its first frame came; null for the whole desktop. */
  renderedSize: { width: number; height: number } | null;
  pane: { open: boolean; status: string; snapshot: SemanticSnapshot | null };
  /** The agent's own latest action on the shown window, while it lasts. */
  agentFeedback: { event: string; nx: number | null; ny: number | null; generation: number } | null;
}

/** The state of a viewer before its attempt has learned anything. */
export function blankState(): ViewerState {
  return {
    status: 'connecting…',
    stalled: false,
    codecLabel: '',
    windows: [],
    selected: 0,
    notice: null,
    inputEnabled: true,
    pasteAllowed: false,
    accessibility: null,
    controlGranted: null,
    driving: false,
    focused: false,
    captureMode: false,
    localCursor: false,
    videoSize: null,
    filesOffer: null,
    interactionSeq: 0,
    publisher: null,
    fileNotice: null,
    cursor: 'default',
    remotePointer: null,
    renderedSize: null,
    pane: { open: false, status: PANE_START, snapshot: null },
    agentFeedback: null,
  };
}
