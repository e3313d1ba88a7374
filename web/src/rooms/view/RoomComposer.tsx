// Writing to the room: the paused banner, the mention list, the input with
// its keys, Send, and the attachment button Rooms do not offer yet.
import { ArrowUp, Paperclip } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MutableRefObject, type ReactNode } from 'react';

import { Button } from '../../components/ui/button';
import { cn } from '../../lib/cn';
import type { RoomTurn } from '../roomLive';
import { activeQuery, insertMention, mentionCandidates, mentionRole, queryKey, type RoomMember } from './mentions';

/** An empty box's placeholder stays on its one line, cut with an ellipsis. */
export const EMPTY_ONE_LINE = 'overflow-hidden text-ellipsis whitespace-nowrap';

export interface RoomComposerProps {
  title: string;
  phone: boolean;
  draft: string;
  setDraft(text: string): void;
  post(): void;
  posting: boolean;
  members: readonly RoomMember[];
  selfId: string;
  speaker: RoomTurn | null;
  presence: ReadonlyMap<string, boolean>;
  paused: boolean;
  resuming: boolean;
  onResume(): void;
  /** Filled with the composer's mention insert, for the strip of members. */
  insertRef?: MutableRefObject<((name: string) => void) | null>;
  /** The voice conversation's entry button, beside Send. */
  voice?: ReactNode;
}

const MAX_HEIGHT = 200;

export function RoomComposer(p: RoomComposerProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [caret, setCaret] = useState(0);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const pendingCaret = useRef<number | null>(null);

  const query = activeQuery(p.draft, caret);
  const candidates = query ? mentionCandidates(p.members, p.selfId, query.query) : [];
  const shown = !!query && candidates.length > 0 && dismissed !== queryKey(query);
  const queryText = query?.query ?? null;

  useEffect(() => setHighlight(0), [queryText]);
  useEffect(() => {
    if (p.draft === '') setDismissed(null);
  }, [p.draft]);
  useEffect(() => {
    if (!p.phone) area.current?.focus();
  }, [p.phone]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    if (p.draft !== '') el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
    if (pendingCaret.current !== null) {
      const at = pendingCaret.current;
      pendingCaret.current = null;
      el.focus();
      el.setSelectionRange(at, at);
    }
  }, [p.draft]);

  const readCaret = () => setCaret(area.current?.selectionStart ?? p.draft.length);

  const insert = (name: string) => {
    const el = area.current;
    const at = el ? (el.selectionStart ?? caret) : caret;
    const next = insertMention(p.draft, at, name);
    pendingCaret.current = next.caret;
    setCaret(next.caret);
    p.setDraft(next.text);
    if (next.text === p.draft) {
      el?.focus();
      el?.setSelectionRange(next.caret, next.caret);
    }
  };
  useLayoutEffect(() => {
    if (!p.insertRef) return;
    p.insertRef.current = insert;
  });

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (shown && query && !e.metaKey && !e.ctrlKey && !e.altKey) {
      if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !e.shiftKey) {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        setHighlight((h) => (h + step + candidates.length) % candidates.length);
        return;
      }
      if ((e.key === 'Enter' || e.key === 'Tab') && !e.shiftKey) {
        e.preventDefault();
        insert(candidates[Math.min(highlight, candidates.length - 1)].display);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setDismissed(queryKey(query));
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !shown) {
      e.preventDefault();
      if (p.draft.trim() !== '') p.post();
    }
  };

  const label = `Message ${p.title || 'the Room'}`;
  const sendable = p.draft.trim() !== '' && !p.posting;

  return (
    <div className="mx-auto w-full max-w-3xl px-4 pb-4 sm:px-6" data-testid="room-composer">
      {p.paused && (
        <div className="mb-2 flex items-center justify-between gap-2 rounded-lg bg-accent px-3 py-2 text-sm">
          <span>Paused. Agents won’t reply, but you can still post.</span>
          <Button type="button" size="sm" variant="outline" disabled={p.resuming} onClick={p.onResume}>
            Resume
          </Button>
        </div>
      )}
      {shown && (
        <div className="mb-2 rounded-lg border border-border bg-popover p-1 text-sm shadow-sm">
          {!p.phone && <p className="px-2 py-1 text-xs text-muted-foreground">{`Mention in ${p.title || 'this Room'}`}</p>}
          <ul role="listbox" aria-label="Mention a member">
            {candidates.map((m, i) => (
              <li
                key={m.id || m.display}
                role="option"
                aria-selected={i === highlight}
                onMouseDown={(e) => {
                  e.preventDefault();
                  insert(m.display);
                }}
                className={cn('flex cursor-pointer items-center justify-between gap-3 rounded-md px-2 py-1.5', i === highlight && 'bg-accent')}
              >
                <span>{m.display}</span>
                {!p.phone && <span className="text-xs text-muted-foreground">{mentionRole(m, p.speaker, p.presence)}</span>}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="flex items-end gap-2 rounded-2xl border border-border bg-card px-2 py-2">
        <Button
          variant="bare"
          disabled
          title="Attachments come to Rooms soon"
          aria-label="Attach files"
          aria-description="Attach files (not available in Rooms yet)"
          className="inline-flex size-9 shrink-0 items-center justify-center rounded-lg text-muted-foreground disabled:opacity-50"
        >
          <Paperclip size={18} aria-hidden />
        </Button>
        <textarea
          ref={area}
          dir="auto"
          rows={1}
          value={p.draft}
          placeholder={label}
          aria-label={label}
          onChange={(e) => {
            setCaret(e.target.selectionStart ?? e.target.value.length);
            p.setDraft(e.target.value);
          }}
          onSelect={readCaret}
          onKeyUp={readCaret}
          onClick={readCaret}
          onKeyDown={onKeyDown}
          // Empty, it shows its placeholder on one line: a long or right-to-left
          // Room name would otherwise wrap onto a second line the box clips.
          className={cn('max-h-[200px] min-h-9 flex-1 resize-none bg-transparent px-1 py-1.5 text-[15px] outline-none', p.draft === '' && EMPTY_ONE_LINE)}
        />
        {p.voice}
        <Button type="button" size="icon" aria-label="Send" aria-description="Send to the Room" title="Send to the Room" disabled={!sendable} onClick={p.post}>
          <ArrowUp aria-hidden />
        </Button>
      </div>
    </div>
  );
}
