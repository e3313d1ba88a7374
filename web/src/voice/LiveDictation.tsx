// Dictation that writes into the composer's draft while the user speaks:
// speech is cut into segments of at most 28 seconds, each transcribed live,
// and each finished segment reviewed by the voice service, which may correct
// it or read it as an editing command. Typing in the composer meanwhile ends
// dictation and the typed text is never overwritten.
import { Mic, Square } from 'lucide-react';

import { DictationError, DictationStatus } from './DictationStatus';
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../bridge';
import { Button } from '../components/ui/button';
import { Tooltip } from '../components/ui/tooltip';
import { useLatest } from '../lib/useLatest';
import { LIVE_REVIEW_TIMEOUT_MS, mergeDictation, review, type DictationTurn } from './dictation';
import type { LiveTranscription } from './liveTranscription';
import { claimMicrophone, isTouchOnly, onMicrophoneClaimed } from './microphone';
import type { VoiceTransport } from './transport';
import { VoiceAudio } from './VoiceAudio';

export const DICTATION_LIMIT_MS = 5 * 60_000;
export const SEGMENT_MAX_SAMPLES = 448_000;
export const SEGMENT_QUIET_SAMPLES = 320_000;
export const QUIET_RMS = 0.01;
export const KEPT_TYPED = 'Your typed changes were kept. Review the draft before sending.';

/** The part of the audio engine dictation uses. */
export interface DictationAudio {
  onInput: (pcm: Int16Array) => void;
  onError: (text: string) => void;
  open(): Promise<void>;
  finishCapture(): Promise<void>;
  close(): void;
}

export interface DictationProps {
  draft?: string;
  onDraft?(text: string): void;
  onText(text: string): void;
  transport: VoiceTransport;
  contextKey: string;
  showLabel?: boolean;
  /** Its words beside the icon, as an item of a menu shows them. */
  words?: boolean;
}

export interface LiveDictationProps extends DictationProps {
  audio?: () => DictationAudio;
}

type Status = 'idle' | 'connecting' | 'listening' | 'finishing';

interface Session {
  audio: DictationAudio;
  abort: AbortController;
  timer: ReturnType<typeof setTimeout> | undefined;
  turns: DictationTurn[];
  active: LiveTranscription | null;
  /** One per segment: settles once its final text and its review are in. */
  segments: Array<Promise<void>>;
  samples: number;
  base: string;
  applied: string;
  /** Texts written to the draft that the composer has not shown back yet. */
  written: Set<string>;
  edited: boolean;
  stopping: boolean;
  finished: boolean;
}

function rms(pcm: Int16Array): number {
  let sum = 0;
  for (const v of pcm) sum += (v / 32_768) ** 2;
  return pcm.length ? Math.sqrt(sum / pcm.length) : 0;
}

export function LiveDictation(p: LiveDictationProps) {
  const [status, setStatus] = useState<Status>('idle');
  const [message, setMessage] = useState<string | null>(null);
  const [preview, setPreview] = useState('');
  const session = useRef<Session | null>(null);
  const latest = useLatest(p);

  const release = useCallback((s: Session) => {
    s.abort.abort();
    s.audio.close();
    clearTimeout(s.timer);
    if (session.current === s) {
      session.current = null;
      setStatus('idle');
    }
  }, []);

  const render = useCallback(
    (s: Session) => {
      if (session.current !== s) return;
      const text = mergeDictation(s.base, s.turns);
      setPreview(text);
      if (s.edited) return;
      s.applied = text;
      s.written.add(text);
      latest.current.onDraft?.(text);
    },
    [latest],
  );

  const finish = useCallback(
    async (s: Session) => {
      if (s.stopping) return;
      s.stopping = true;
      clearTimeout(s.timer);
      if (session.current === s) setStatus('finishing');
      try {
        await s.audio.finishCapture();
        s.audio.close();
        void s.active?.finish();
        await Promise.all(s.segments);
        if (session.current === s) {
          render(s);
          if (!latest.current.onDraft) latest.current.onText(mergeDictation(s.base, s.turns));
          if (s.edited) setMessage(KEPT_TYPED);
        }
      } catch (error) {
        if (session.current === s) setMessage(errorText(error));
      } finally {
        s.finished = true;
        release(s);
      }
    },
    [release, render, latest],
  );

  const startSegment = useCallback(
    (s: Session) => {
      const transport = latest.current.transport;
      const index = s.turns.push({ text: '', final: false }) - 1;
      s.samples = 0;
      const stream = transport.startTranscription!((text) => {
        if (session.current !== s || s.turns[index].final) return;
        s.turns[index] = { text, final: false };
        render(s);
      }, s.abort.signal);
      s.active = stream;
      const segment = stream.result.then(
        async ({ text }) => {
          if (session.current !== s) return;
          s.turns[index] = { text, final: true };
          render(s);
          const preceding = mergeDictation(s.base, s.turns.slice(0, index));
          const reviewed = await review(transport, text, 'dictation', preceding, s.abort.signal, LIVE_REVIEW_TIMEOUT_MS);
          if (session.current !== s || s.edited) return;
          s.turns[index] = reviewed.edit ? { text, final: true, edit: reviewed.edit } : { text: reviewed.text, final: true };
          render(s);
        },
        (error: unknown) => {
          if (session.current !== s || s.stopping) return;
          setMessage(errorText(error));
          s.finished = true;
          release(s);
        },
      );
      s.segments.push(segment);
    },
    [release, render, latest],
  );

  const start = useCallback(async () => {
    claimMicrophone();
    setMessage(null);
    setPreview('');
    setStatus('connecting');
    const draft = latest.current.draft ?? '';
    const audio = (latest.current.audio ?? (() => new VoiceAudio()))();
    const s: Session = {
      audio,
      abort: new AbortController(),
      timer: undefined,
      turns: [],
      active: null,
      segments: [],
      samples: 0,
      base: draft,
      applied: draft,
      written: new Set([draft]),
      edited: false,
      stopping: false,
      finished: false,
    };
    session.current = s;
    try {
      await audio.open();
    } catch (error) {
      if (session.current === s) setMessage(errorText(error));
      release(s);
      return;
    }
    if (session.current !== s) {
      audio.close();
      return;
    }
    audio.onInput = (pcm) => {
      if (session.current !== s) return;
      s.active?.push(pcm);
      s.samples += pcm.length;
      if (s.stopping) return;
      if (s.samples >= SEGMENT_MAX_SAMPLES || (s.samples >= SEGMENT_QUIET_SAMPLES && rms(pcm) < QUIET_RMS)) {
        void s.active?.finish();
        startSegment(s);
      }
    };
    audio.onError = (text) => {
      if (session.current !== s) return;
      setMessage(text);
      void finish(s);
    };
    startSegment(s);
    setStatus('listening');
    s.timer = setTimeout(() => void finish(s), DICTATION_LIMIT_MS);
  }, [finish, release, startSegment, latest]);

  const cancel = useCallback(() => {
    const s = session.current;
    if (!s) return;
    const restore = !s.edited && latest.current.draft === s.applied;
    release(s);
    if (restore) latest.current.onDraft?.(s.base);
  }, [release, latest]);

  // The user typing: dictation ends and never writes over the typed text.
  useEffect(() => {
    const s = session.current;
    if (!s || s.finished || p.draft === undefined) return;
    if (s.written.has(p.draft)) {
      s.written = new Set([p.draft, s.applied]);
      return;
    }
    s.edited = true;
    void finish(s);
  }, [p.draft, finish]);

  useEffect(() => {
    const stopActive = () => {
      const s = session.current;
      if (s) void finish(s);
    };
    const off = onMicrophoneClaimed(stopActive);
    const onHidden = () => {
      if (document.visibilityState === 'hidden' && isTouchOnly()) stopActive();
    };
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      off();
      document.removeEventListener('visibilitychange', onHidden);
      const s = session.current;
      if (s) release(s);
      setMessage(null);
      setPreview('');
    };
  }, [p.contextKey, finish, release]);

  const listening = status === 'listening';
  const label = listening ? 'Stop dictation' : 'Dictate a message';
  return (
    <div className="inline-flex flex-col items-start gap-1" data-testid="live-dictation">
      {!p.onDraft && preview && <p className="max-w-xs text-sm text-muted-foreground">{preview}</p>}
      <div className="inline-flex items-center gap-1">
        <Tooltip content="Dictate a message">
          <Button
            variant="bare"
            aria-label={label}
            disabled={status === 'connecting' || status === 'finishing'}
            onClick={() => {
              const s = session.current;
              if (listening && s) void finish(s);
              else if (!s) void start();
            }}
            className="inline-flex items-center gap-1 rounded-full p-2 text-muted-foreground hover:bg-accent disabled:opacity-50"
          >
            {listening ? <Square size={14} aria-hidden /> : <Mic size={16} aria-hidden />}
            {(p.showLabel || p.words) && <span className="text-sm">{p.words && listening ? 'Stop dictation' : 'Dictate a message'}</span>}
          </Button>
        </Tooltip>
        {p.showLabel && <span className="text-xs text-muted-foreground">Live dictation</span>}
        <DictationStatus
          text={status === 'idle' ? null : listening ? 'Listening live…' : status === 'connecting' ? 'Connecting…' : 'Finishing…'}
          cancelLabel="Cancel dictation"
          onCancel={cancel}
        />
      </div>
      <DictationError message={message} />
    </div>
  );
}
