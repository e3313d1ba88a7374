// The composer dock: held-message chips, attachment chips, the options group,
// the text area, Stop and Send.
import { ArrowUp, Lock, MoreHorizontal, Paperclip, Eye, Square, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';

import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import { cn } from '../lib/cn';
import { chipView, type HeldMessage } from '../conversations/held';
import { canSend, enterSends, fileBaseName } from './view';

export interface ComposerProps {
  name: string;
  draft: string;
  attachments: readonly string[];
  queue: readonly HeldMessage[];
  streaming: boolean;
  stopping: boolean;
  pending: boolean;
  setupBusy: boolean;
  hasComputer: boolean;
  canAttach?: boolean;
  phone: boolean;
  driving?: boolean;
  onGiveBack?(): void;
  onDraft(text: string): void;
  onSend(): void;
  onStop(): void;
  onAttach(): void;
  onRemoveAttachment(index: number): void;
  onRemoveQueued(id: string): void;
  onStoreSecret(): void;
  onLookOver?(): void;
  /** The voice conversation's entry button, beside Send. */
  voice?: ReactNode;
  /** Dictation and the conversation recorder, in the options group. */
  options?: ReactNode;
}

// Items of the options group that leave it open: a dictation or recording
// control is used over several clicks.
const KEEPS_OPTIONS_OPEN = /dictat|voice input|recording and transcribe/i;

/**
 * The collapsible options group. Its items stay mounted while it is closed,
 * so a dictation or a recording under way keeps going when it closes.
 */
function OptionsGroup({ children, attached }: { children: ReactNode; attached: number }) {
  const [open, setOpen] = useState(false);
  // A file that came in (the file dialog answers long after the click) is
  // what the user opened the group for: it closes, off the composer.
  const seen = useRef(attached);
  useEffect(() => {
    if (attached > seen.current) setOpen(false);
    seen.current = attached;
  }, [attached]);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setOpen(false);
      trigger.current?.focus();
    };
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('keydown', escape);
    };
  }, [open]);
  const chosen = (e: MouseEvent) => {
    const item = (e.target as Element).closest('button');
    if (!item || item.disabled) return;
    const name = item.getAttribute('aria-label') ?? item.textContent ?? '';
    if (!KEEPS_OPTIONS_OPEN.test(name)) setOpen(false);
  };
  return (
    <div ref={root} className="relative">
      <Button
        variant="bare"
        ref={trigger}
        aria-label="Message options"
        aria-expanded={open}
        title="Options"
        onClick={() => setOpen((o) => !o)}
        className="rounded-full p-2 text-muted-foreground hover:bg-accent"
      >
        <MoreHorizontal size={18} aria-hidden />
      </Button>
      <div
        role="group"
        aria-label="Message options"
        hidden={!open}
        onClick={chosen}
        className="absolute bottom-full left-0 z-50 mb-2 grid min-w-56 gap-0.5 rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-md"
      >
        {children}
      </div>
    </div>
  );
}

const optionClass = 'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-50';

const MAX_HEIGHT = 200;

export function Composer(p: ComposerProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const locked = p.pending || p.setupBusy;

  // The area grows with its text up to MAX_HEIGHT. A text that only grew is
  // measured as it stands; only a shorter one is measured from one line, since
  // collapsing the area lays out the conversation above it again, on every
  // keystroke.
  const sized = useRef('');
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const shrank = !p.draft.startsWith(sized.current);
    sized.current = p.draft;
    if (p.draft === '' || shrank) el.style.height = 'auto';
    if (p.draft === '') return;
    const height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
    if (el.style.height !== height) el.style.height = height;
  }, [p.draft]);

  useEffect(() => {
    if (!p.phone) area.current?.focus();
  }, [p.phone]);

  const sendable = !locked && canSend(p.draft, p.attachments, p.hasComputer);
  const placeholder = !p.hasComputer ? `${p.name} needs a computer before you can chat` : p.streaming ? 'Add a message' : `Message ${p.name}`;

  return (
    <div className="mx-auto w-full max-w-3xl px-4 pb-4 sm:px-6" data-testid="composer">
      {p.driving && (
        <div className="mb-2 flex items-center justify-between gap-2 rounded-lg bg-accent px-3 py-2 text-sm">
          <span>
            You’re driving {p.name}’s computer. Give it back when you’re done so {p.name} can carry on.
          </span>
          <Button variant="bare" className="rounded-md border border-border px-2 py-1" onClick={p.onGiveBack}>
            Give back
          </Button>
        </div>
      )}
      {p.queue.length > 0 && (
        <ul className="mb-2 flex flex-wrap gap-1.5" aria-label="Held messages">
          {p.queue.map((e) => {
            const chip = chipView(e);
            const shown = e.text || (e.attachments ?? []).map(fileBaseName).join(', ');
            return (
              <li
                key={e.id}
                title={chip.title}
                data-status={e.status}
                className={cn(
                  'inline-flex max-w-full items-center gap-1.5 rounded-full px-2.5 py-1 text-xs',
                  chip.tone === 'muted' && 'bg-muted text-muted-foreground',
                  chip.tone === 'warning' && 'bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-100',
                  chip.tone === 'accent' && 'bg-accent text-accent-foreground',
                )}
              >
                {e.status === 'pending_disposition' && <span aria-hidden className="size-1.5 animate-pulse rounded-full bg-current" />}
                <span className="font-medium">
                  {chip.prefix}
                  {chip.label}
                </span>
                <span className="max-w-48 truncate">{shown}</span>
                <Button variant="bare" aria-label={`Remove queued message: ${shown}`} onClick={() => p.onRemoveQueued(e.id)}>
                  <X size={12} aria-hidden />
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {p.attachments.length > 0 && (
        <ul className="mb-2 flex flex-wrap gap-1.5" aria-label="Attachments">
          {p.attachments.map((path, i) => {
            const name = fileBaseName(path);
            return (
              <li key={`${path}:${i}`} className="inline-flex items-center gap-1 rounded-md bg-muted px-2 py-1 text-xs">
                {name}
                <Button variant="bare" aria-label={`Remove attachment ${name}`} disabled={locked} onClick={() => p.onRemoveAttachment(i)}>
                  <X size={12} aria-hidden />
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      <form
        className="flex items-end gap-2 rounded-2xl border border-border bg-background p-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (sendable) p.onSend();
        }}
      >
        <OptionsGroup attached={p.attachments.length}>
          <Button variant="bare" className={optionClass} disabled={p.streaming || locked || !p.hasComputer || p.canAttach === false} onClick={p.onAttach}>
            <Paperclip size={14} aria-hidden /> {p.streaming ? `Attach files once ${p.name} finishes` : 'Attach files'}
          </Button>
          {p.options && <div className="flex flex-wrap items-center gap-1">{p.options}</div>}
          <Button variant="bare" className={optionClass} onClick={p.onStoreSecret}>
            <Lock size={14} aria-hidden /> Store a secret
          </Button>
          {p.hasComputer && p.onLookOver && (
            <Button variant="bare" className={optionClass} onClick={p.onLookOver}>
              <Eye size={14} aria-hidden /> Look over {p.name}’s shoulder
            </Button>
          )}
        </OptionsGroup>
        <textarea
          ref={area}
          dir="auto"
          rows={1}
          value={p.draft}
          readOnly={locked}
          disabled={!p.hasComputer}
          placeholder={placeholder}
          aria-label={`Message ${p.name}`}
          onChange={(e) => p.onDraft(e.target.value)}
          onKeyDown={(e) => {
            if (!enterSends({ key: e.key, shiftKey: e.shiftKey, isComposing: e.nativeEvent.isComposing, keyCode: e.keyCode })) return;
            e.preventDefault();
            if (sendable) p.onSend();
          }}
          className="max-h-[200px] min-h-9 flex-1 resize-none bg-transparent px-2 py-1.5 text-[15px] outline-none"
        />
        {p.voice}
        {p.streaming && (
          <Button
            variant="bare"
            disabled={p.stopping || p.setupBusy}
            title={p.stopping ? 'Stopping' : 'Stop'}
            aria-label={p.stopping ? `Stopping ${p.name}’s reply` : `Stop ${p.name}’s reply`}
            onClick={p.onStop}
            className="inline-flex size-9 items-center justify-center rounded-full border border-border hover:bg-accent disabled:opacity-60"
          >
            {p.stopping ? <Spinner size={14} /> : <Square size={12} aria-hidden fill="currentColor" />}
          </Button>
        )}
        <Button
          variant="bare"
          type="submit"
          disabled={!sendable}
          title={p.streaming ? 'Send (queue or interrupt)' : 'Send'}
          aria-label={p.streaming ? 'Send, queue, or interrupt' : `Send message to ${p.name}`}
          className="inline-flex size-9 items-center justify-center rounded-full bg-primary text-primary-foreground disabled:opacity-40"
        >
          <ArrowUp size={18} aria-hidden />
        </Button>
      </form>
    </div>
  );
}
