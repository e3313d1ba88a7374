// The user's input on the live desktop's stage, as the viewer takes it: keys,
// paste and focus on the stage, presses and moves on the picture, touches and
// the wheel (whose listeners are not passive, so they can keep the page from
// scrolling), the on-screen keyboard's hidden field on touch devices, and the
// shell's file drops. Beside the input go the marks it leaves: the click echo
// that stands in for the user's hidden cursor, and the moment the user's own
// mouse moved, which keeps the drawn remote pointer out of its way.
import { useEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';

import { listen } from '../bridge';
import { DRAG_DROP_EVENT } from '../conversations/drops';
import { useLatest } from '../lib/useLatest';
import { picturePosition } from './geometry';
import type { Position } from './remoteInput';
import { ClickEcho, POINTER_QUIET_MS, type EchoMark } from './stageMarks';
import { attachTextEntry } from './textEntry';
import { useFramesPresented } from './videoSink';
import type { DesktopViewer } from './viewer';
import type { ViewerState } from './viewerState';

export interface StageInput {
  /** Spread on the stage element. */
  stage: {
    onFocus(): void;
    onBlur(): void;
    onMouseLeave(): void;
    onKeyDown(e: KeyboardEvent): void;
    onKeyUp(e: KeyboardEvent): void;
    onPaste(e: ClipboardEvent): void;
  };
  /** Spread on the video element. */
  picture: {
    onMouseDown(e: MouseEvent): void;
    onMouseUp(e: MouseEvent): void;
    onMouseMove(e: MouseEvent): void;
    onContextMenu(e: MouseEvent): void;
  };
  echoMark: EchoMark | null;
  /** Files are dragged over the stage, which takes drops. */
  dragOver: boolean;
  dropZone: boolean;
  /** Whether the on-screen keyboard's field is offered (a touch device). */
  touchDevice: boolean;
  entry: RefObject<HTMLTextAreaElement | null>;
  keyboard: boolean;
  toggleKeyboard(): void;
  keyboardClosed(): void;
  /** When the user's own mouse last moved over the picture (the page clock), null before it did. */
  userMovedAt: RefObject<number | null>;
}

export function useStageInput(o: {
  viewer: DesktopViewer | null;
  state: ViewerState;
  stage: RefObject<HTMLDivElement | null>;
  video: RefObject<HTMLVideoElement | null>;
  interactionEnabled: boolean;
}): StageInput {
  const { viewer, state, stage, video, interactionEnabled } = o;

  // Losing the window or the page lets go of everything held on the far side.
  useEffect(() => {
    if (!viewer) return;
    const blur = () => viewer.input.release('window_blur');
    const hidden = () => document.hidden && viewer.input.release('document_hidden');
    window.addEventListener('blur', blur);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('blur', blur);
      document.removeEventListener('visibilitychange', hidden);
    };
  }, [viewer]);
  const wasEnabled = useRef(interactionEnabled);
  useEffect(() => {
    if (wasEnabled.current && !interactionEnabled) viewer?.input.release('setup_control_released');
    wasEnabled.current = interactionEnabled;
  }, [interactionEnabled, viewer]);

  // Drops arrive as the shell's drag-and-drop events, in window coordinates.
  const dropZone = viewer?.dropZone ?? false;
  const [dragOver, setDragOver] = useState(false);
  useEffect(() => {
    if (!viewer || !dropZone) return;
    let stop: (() => void) | null = null;
    let gone = false;
    const inStage = (x: number, y: number) => {
      const r = stage.current?.getBoundingClientRect();
      return !!r && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    void listen<{ type: string; position?: { x: number; y: number } }>(DRAG_DROP_EVENT, (e) => {
      const { type, position } = e.payload ?? {};
      const x = position?.x ?? -1;
      const y = position?.y ?? -1;
      if (type === 'leave') return setDragOver(false);
      if (type === 'enter' || type === 'over') return setDragOver(inStage(x, y));
      if (type !== 'drop') return;
      setDragOver(false);
      if (!inStage(x, y)) return;
      // The picture's size as it is now: the drop zone may have opened
      // before the first frame told it.
      const r = video.current?.getBoundingClientRect();
      viewer.dropAt(r ? picturePosition({ left: r.left, top: r.top, width: r.width, height: r.height }, viewer.state.videoSize, x, y) : null);
    }).then((un) => (gone ? un() : (stop = un)));
    const move = (e: globalThis.MouseEvent) => {
      if (e.clientX < 0 || e.clientY < 0 || e.clientX >= window.innerWidth || e.clientY >= window.innerHeight) void viewer.pointerOutside();
    };
    window.addEventListener('mousemove', move);
    return () => {
      gone = true;
      stop?.();
      window.removeEventListener('mousemove', move);
    };
  }, [viewer, dropZone, stage, video]);

  // The click echo stands in for the user's cursor, which is hidden over the
  // picture unless the far side draws it locally.
  const [echoMark, setEchoMark] = useState<EchoMark | null>(null);
  const echo = useMemo(() => new ClickEcho({ now: () => performance.now(), onChange: setEchoMark }), []);
  useEffect(() => () => echo.dispose(), [echo]);
  const showEcho = (e: { clientX: number; clientY: number }, touch = false) => {
    if (!viewer) return;
    if (viewer.localCursorShown) return echo.hide();
    const r = stage.current?.getBoundingClientRect();
    echo.show(e.clientX - (r?.left ?? 0), e.clientY - (r?.top ?? 0), viewer.state.selected !== 0, touch);
  };
  const showEchoRef = useLatest(showEcho);
  // While the echo waits on the picture, it hears of every presented frame.
  useFramesPresented(video, echoMark !== null && echoMark.fadeMs === null && echo.wantsFrames, echo);

  // The user's own mouse over the picture hides the drawn remote pointer for a moment.
  const userMovedAt = useRef<number | null>(null);
  const [, setQuietTick] = useState(0);
  const quietTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const userMoved = () => {
    userMovedAt.current = performance.now();
    if (quietTimer.current) clearTimeout(quietTimer.current);
    quietTimer.current = setTimeout(() => setQuietTick((n) => n + 1), POINTER_QUIET_MS);
  };
  useEffect(
    () => () => {
      if (quietTimer.current) clearTimeout(quietTimer.current);
    },
    [],
  );

  const at = (e: { clientX: number; clientY: number }): Position | null => {
    const v = video.current;
    if (!v) return null;
    const r = v.getBoundingClientRect();
    return picturePosition({ left: r.left, top: r.top, width: r.width, height: r.height }, state.videoSize, e.clientX, e.clientY);
  };
  const atRef = useLatest(at);

  // Touch and wheel listeners are not passive, so they can keep the page from scrolling.
  useEffect(() => {
    const v = video.current;
    if (!v || !viewer) return;
    const points = (list: TouchList) => [...list].map((t) => ({ id: t.identifier, x: t.clientX, y: t.clientY, at: atRef.current({ clientX: t.clientX, clientY: t.clientY }) }));
    const mid = (list: TouchList) => (list.length >= 2 ? atRef.current({ clientX: (list[0]!.clientX + list[1]!.clientX) / 2, clientY: (list[0]!.clientY + list[1]!.clientY) / 2 }) : null);
    const start = (e: TouchEvent) => {
      e.preventDefault();
      stage.current?.focus();
      const fingers = points(e.touches);
      viewer.input.touchStart(fingers);
      if (fingers.length === 1 && fingers[0]!.at && viewer.interactive) showEchoRef.current({ clientX: fingers[0]!.x, clientY: fingers[0]!.y }, true);
    };
    const move = (e: TouchEvent) => {
      e.preventDefault();
      const fingers = points(e.touches);
      viewer.input.touchMove(fingers, mid(e.touches));
      const f = fingers[0];
      if (viewer.input.touchDragging && f?.at) showEchoRef.current({ clientX: f.x, clientY: f.y });
    };
    const end = (e: TouchEvent) => viewer.input.touchEnd(points(e.touches));
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      viewer.input.wheelBy(e.deltaX, e.deltaY, e.deltaMode, atRef.current(e));
    };
    v.addEventListener('touchstart', start, { passive: false });
    v.addEventListener('touchmove', move, { passive: false });
    v.addEventListener('touchend', end);
    v.addEventListener('touchcancel', end);
    v.addEventListener('wheel', wheel, { passive: false });
    return () => {
      v.removeEventListener('touchstart', start);
      v.removeEventListener('touchmove', move);
      v.removeEventListener('touchend', end);
      v.removeEventListener('touchcancel', end);
      v.removeEventListener('wheel', wheel);
    };
  }, [viewer, stage, video, showEchoRef, atRef]);

  // On touch devices a hidden field takes the on-screen keyboard's typing.
  const touchDevice = typeof navigator !== 'undefined' && navigator.maxTouchPoints > 0;
  const entry = useRef<HTMLTextAreaElement | null>(null);
  const [keyboard, setKeyboard] = useState(false);
  const entryActive = touchDevice && (viewer?.interactive ?? false);
  useEffect(() => {
    const field = entry.current;
    if (!entryActive || !field || !viewer) return;
    return attachTextEntry(field, (key, code, action) => viewer.send({ kind: 'key', action, key, code }));
  }, [entryActive, viewer]);

  return {
    stage: {
      onFocus: () => viewer?.setFocused(true),
      onBlur: () => {
        echo.hide();
        viewer?.setFocused(false);
      },
      onMouseLeave: () => echo.hide(),
      onKeyDown: (e) => {
        if (!viewer) return;
        if (viewer.canPaste && (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'v') {
          viewer.input.release('paste_shortcut');
          return;
        }
        if (viewer.input.keyDown(e.key, e.code)) {
          e.preventDefault();
          e.stopPropagation();
        }
      },
      onKeyUp: (e) => {
        e.preventDefault();
        e.stopPropagation();
        viewer?.input.keyUp(e.key, e.code);
      },
      onPaste: (e) => {
        if (!viewer?.canPaste) return;
        e.preventDefault();
        viewer.paste(e.clipboardData.getData('text/plain'));
      },
    },
    picture: {
      onMouseDown: (e) => {
        stage.current?.focus();
        if (viewer?.input.mouseDown(e.button, at(e))) showEcho(e);
      },
      onMouseUp: (e) => viewer?.input.mouseUp(e.button, at(e)),
      onMouseMove: (e) => {
        userMoved();
        const p = at(e);
        if (p) showEcho(e);
        else echo.hide();
        viewer?.input.mouseMove(p);
      },
      onContextMenu: (e) => e.preventDefault(),
    },
    echoMark,
    dragOver,
    dropZone,
    touchDevice,
    entry,
    keyboard,
    toggleKeyboard: () => {
      if (keyboard) entry.current?.blur();
      else entry.current?.focus();
      setKeyboard(!keyboard);
    },
    keyboardClosed: () => setKeyboard(false),
    userMovedAt,
  };
}
