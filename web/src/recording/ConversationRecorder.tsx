// The composer's recorder: start a recording with a title and the people
// present's consent, follow its live transcript and uploads, pick up a
// recording an Agent asked for, resume unfinished recordings, and open or
// save a saved one. The panel floats above the page and can be minimised
// while recording goes on; closing it never stops the uploads.
import { Download, Mic, Minus } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

import { errorText } from '../bridge';
import { Button } from '../components/ui/button';
import { Tooltip } from '../components/ui/tooltip';
import { useLatest } from '../lib/useLatest';
import { claimMicrophone } from '../voice/microphone';
import { RecordingSessionController, type ControllerOptions, type RecorderState } from './controller';
import { agentOf, durationMs, filesOf, formatDuration, isObj, partialLines, roomIdOf, sessionId, stateOf, titleOf, transcriptLines, FINAL_STATES, type RecordingSnapshot } from './snapshot';
import type { RecordingTransport } from './transport';

export const REQUEST_POLL_MS = 4_000;
export const DEFAULT_TITLE = 'Conversation recording';
export const MAX_TITLE = 120;
const RECENT_SHOWN = 10;

export interface Speaker {
  id: string;
  name: string;
}

export interface ConversationRecorderProps {
  voiceScope: { room?: string; agent?: string };
  contextKey: string;
  recordingContextId?: string | null;
  speakers?: readonly Speaker[];
  disabled: boolean;
  transport: RecordingTransport;
  /** Tests hand in the controller's browser parts. */
  controllerOptions?: ControllerOptions;
}

function statusLine(s: RecorderState, couldNotStart: boolean, empty: boolean): string {
  if (couldNotStart) return 'Microphone off · No speech was recorded';
  if (s.phase === 'recording') return 'Microphone on';
  if (s.phase === 'saved' && empty) return 'Microphone off · No speech was transcribed';
  if (s.phase === 'saved' && s.error) return 'Microphone off · Only the accepted transcript was saved';
  if (s.phase === 'saved') return 'Microphone off · Saved content is in your Room';
  if (s.phase === 'interrupted') return 'Microphone off · Transcription stopped';
  if (s.phase === 'preparing') return 'Preparing microphone…';
  return 'Microphone off · Finishing transcription and saving';
}

function header(s: RecorderState | null, couldNotStart: boolean): string {
  if (couldNotStart) return 'Recording could not start';
  if (s?.phase === 'recording') return 'Recording conversation';
  if (s?.phase === 'saved') return s.error ? 'Recording ended early' : 'Recording finished';
  return 'Conversation recorder';
}

export function ConversationRecorder(p: ConversationRecorderProps) {
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState(DEFAULT_TITLE);
  const [consent, setConsent] = useState(false);
  const [requestId, setRequestId] = useState('');
  const [requestRoom, setRequestRoom] = useState<string | null>(null);
  const [chosenAgent, setChosenAgent] = useState('');
  const [state, setState] = useState<RecorderState | null>(null);
  const [recordings, setRecordings] = useState<RecordingSnapshot[]>([]);
  const [loading, setLoading] = useState(false);
  const [refresh, setRefresh] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const controller = useRef<RecordingSessionController | null>(null);
  const seen = useRef(new Set<string>());
  const generation = useRef(0);
  const latest = useLatest(p);

  const room = p.voiceScope.room;
  const agent = p.voiceScope.agent ?? (chosenAgent || p.speakers?.[0]?.id || '');
  const contextId = p.recordingContextId || room || '';
  const saved = state?.phase === 'saved';
  const recording = state?.phase === 'recording';
  const active = !!state && !saved;
  const interruptedBare = state?.phase === 'interrupted' && !state.snapshot;
  const idle = !state || saved || interruptedBare;
  const couldNotStart = !!state && !!state.error && !state.captureStarted;
  const empty = saved && transcriptLines(state?.snapshot).length === 0;
  const savedHere = saved ? sessionId(state?.snapshot) : '';
  const unfinished = recordings.filter((r) => !FINAL_STATES.has(stateOf(r)) && sessionId(r) !== savedHere);

  const attach = useCallback((make: () => RecordingSessionController) => {
    controller.current?.dispose();
    const c = make();
    controller.current = c;
    return c;
  }, []);

  // A change of conversation starts the panel afresh; the old controller keeps uploading on its own.
  useEffect(() => {
    const counter = generation;
    return () => {
      controller.current?.dispose();
      controller.current = null;
      counter.current++;
      setState(null);
      setOpen(false);
      setRecordings([]);
      setBusy(false);
      setConfirming(false);
    };
  }, [p.contextKey]);

  // An Agent asking for a recording opens the panel with its title and room.
  useEffect(() => {
    if (!agent || p.disabled) return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const reply = await latest.current.transport.request('requests', { agent, context_id: contextId });
        const first = Array.isArray(reply.requests) ? reply.requests.find(isObj) : undefined;
        if (alive && first && typeof first.id === 'string' && first.id !== '' && !seen.current.has(first.id)) {
          seen.current.add(first.id);
          setRequestId(first.id);
          if (typeof first.title === 'string' && first.title !== '') setTitle(first.title.slice(0, MAX_TITLE));
          setRequestRoom(typeof first.room_id === 'string' && first.room_id !== '' ? first.room_id : null);
          setOpen(true);
        }
      } catch {
        // The next poll asks again.
      }
      if (alive) timer = setTimeout(() => void poll(), REQUEST_POLL_MS);
    };
    void poll();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [agent, contextId, p.disabled, latest]);

  useEffect(() => {
    if (!open) return;
    let alive = true;
    setLoading(true);
    latest.current.transport
      .request('list', {})
      .then(
        (reply) => alive && setRecordings(Array.isArray(reply.recordings) ? reply.recordings.filter(isObj) : []),
        (e: unknown) => alive && setError(errorText(e)),
      )
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, [open, p.contextKey, refresh, saved, interruptedBare, latest]);

  const startRecording = async () => {
    if (!agent || busy || loading || unfinished.length > 0) return;
    setBusy(true);
    setError(null);
    setConfirming(false);
    claimMicrophone();
    const scope = room ? { agent, room } : { agent };
    const c = attach(() => new RecordingSessionController(p.transport, scope, setState, p.controllerOptions));
    const id = requestId || crypto.randomUUID();
    await c.start({ request_id: id, agent, context_id: contextId, room_id: room ?? requestRoom ?? null, title, recording_mode: 'off', consent });
    setRequestId('');
    setBusy(false);
  };

  const resume = async (item: RecordingSnapshot) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    setConfirming(false);
    const mine = generation.current;
    const scope = { agent: agentOf(item) ?? agent, room: roomIdOf(item) };
    try {
      const snapshot = await p.transport.request('get', { session_id: sessionId(item) }, scope);
      if (generation.current !== mine) return;
      const c = attach(() => new RecordingSessionController(p.transport, scope, setState, p.controllerOptions));
      await c.recover(snapshot);
    } catch (e) {
      if (generation.current === mine) setError(errorText(e));
    }
    if (generation.current === mine) setBusy(false);
  };

  const finishAccepted = async () => {
    setConfirming(false);
    try {
      await controller.current?.finishAccepted();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const snapshot = state?.snapshot ?? null;
  const intro = room ? 'this Room' : requestRoom ? 'the requested Room' : 'a private Room with you and this Agent';
  const note = p.speakers && p.speakers.length > 0 ? p.speakers : null;

  const panel = (
    <section
      role="dialog"
      aria-label="Conversation recorder"
      className="fixed bottom-24 right-6 z-50 grid w-96 max-w-[calc(100vw-2rem)] gap-3 rounded-xl border border-border bg-popover p-4 text-sm shadow-xl"
    >
      <header className="flex items-start justify-between gap-2">
        <div>
          <h2 className="font-semibold">{header(state, couldNotStart)}</h2>
          <p className="text-xs text-muted-foreground">{titleOf(snapshot) || (state ? title : 'Listen and transcribe continuously')}</p>
        </div>
        <Tooltip content="Minimize recorder">
          <Button variant="bare" aria-label="Minimize recorder" onClick={() => setOpen(false)} className="rounded-full p-1 hover:bg-accent">
            <Minus size={14} aria-hidden />
          </Button>
        </Tooltip>
      </header>

      {!active && !saved && (
        <div className="grid gap-2">
          <p>{`Your Agent listens quietly. The transcript goes into ${intro}.`}</p>
          {note && (
            <label className="grid gap-1">
              Agent
              <select value={agent} onChange={(e) => setChosenAgent(e.target.value)} className="rounded-md border border-border bg-background px-2 py-1">
                {note.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          {!room && requestRoom && (
            <Button variant="bare" onClick={() => setRequestRoom(null)} className="justify-self-start text-xs underline">
              Use a new private Room
            </Button>
          )}
          <label className="grid gap-1">
            Title
            <input value={title} maxLength={MAX_TITLE} onChange={(e) => setTitle(e.target.value.slice(0, MAX_TITLE))} className="rounded-md border border-border bg-background px-2 py-1" />
          </label>
          <p className="text-xs text-muted-foreground">
            Only the transcript is saved. Audio is held in a short memory window for live recognition and review, then discarded. No audio recording is saved.
          </p>
          <label className="flex items-start gap-2">
            <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} className="mt-0.5 size-4 shrink-0 accent-[var(--color-primary)]" />
            The people present know and agree to this recording or transcription.
          </label>
          <Button size="sm" disabled={!consent || !agent || busy || loading || unfinished.length > 0} onClick={() => void startRecording()}>
            Start transcribing
          </Button>
        </div>
      )}

      {state && (
        <div className="grid gap-2" data-phase={state.phase}>
          <p className="font-mono text-lg">
            {recording && <span aria-hidden className="mr-2 inline-block size-2 animate-pulse rounded-full bg-red-500" />}
            {formatDuration(state.duration)}
          </p>
          <p role="status">{statusLine(state, couldNotStart, empty)}</p>
          {active && !couldNotStart && state.phase !== 'interrupted' && (
            <p className="text-xs text-muted-foreground">
              {(state.native
                ? 'Transcription continues with the screen locked. Closing the app discards any speech still waiting to be transcribed.'
                : 'Keep this page open (on a phone, keep it on screen). Closing it discards any speech still waiting to be transcribed.') +
                ' Transcription pauses capture if the connection falls behind.'}
            </p>
          )}
          {state.pending > 0 && <p className="text-xs">{`${state.pending} audio ${state.pending === 1 ? 'chunk' : 'chunks'} waiting to transcribe.`}</p>}
          <ol className="grid max-h-48 gap-1 overflow-y-auto" aria-label="Live transcript">
            {transcriptLines(snapshot).map((l) => (
              <li key={l.key}>
                <span className="mr-1 font-mono text-xs text-muted-foreground">{formatDuration(l.startedAt ?? 0)}</span>
                {l.speaker && `${l.speaker}: `}
                {l.text}
              </li>
            ))}
            {partialLines(snapshot).map((l) => (
              <li key={`p:${l.key}`} className="text-muted-foreground">{`${l.speaker}: ${l.text} · Live`}</li>
            ))}
          </ol>
          {recording && (
            <Button variant="outline" size="sm" onClick={() => void controller.current?.stop()}>
              Stop and save
            </Button>
          )}
          {state.error && <p className="text-xs text-destructive">{state.error}</p>}
          {state.note && <p className="text-xs text-muted-foreground">{state.note}</p>}
          {state.phase === 'interrupted' && state.retryable && !(idle && unfinished.length > 0) && (
            <Button variant="outline" size="sm" disabled={busy || loading} onClick={() => void controller.current?.pump()}>
              {snapshot ? 'Retry saving' : 'Retry starting'}
            </Button>
          )}
          {state.phase === 'interrupted' && snapshot && !confirming && (
            <Button variant="outline" size="sm" onClick={() => setConfirming(true)}>
              Finish saved transcript…
            </Button>
          )}
          {state.phase === 'interrupted' && snapshot && confirming && (
            <div className="grid gap-2 rounded-md bg-muted p-2">
              <p>End this recording and keep the transcript already saved in your Room? Any untranscribed speech will be discarded, including on another device still recording.</p>
              <div className="flex gap-2">
                <Button variant="bare" onClick={() => void finishAccepted()} className="rounded-md bg-destructive px-3 py-1.5 text-white">
                  Discard pending audio and finish
                </Button>
                <Button variant="bare" onClick={() => setConfirming(false)} className="rounded-md border border-border px-3 py-1.5">
                  Keep waiting
                </Button>
              </div>
            </div>
          )}
          {saved && snapshot && (
            <div className="flex flex-wrap gap-2">
              {!empty && roomIdOf(snapshot) && (
                <Button variant="outline" size="sm" onClick={() => p.transport.openRoom(roomIdOf(snapshot)!)}>
                  Open transcript in its Room
                </Button>
              )}
              {!empty &&
                filesOf(snapshot)
                  .filter((f) => f.kind === 'transcript')
                  .map((f) => (
                    <Button variant="outline" size="sm" key={f.ref} onClick={() => void p.transport.download(snapshot, f).catch((e: unknown) => setError(errorText(e)))}>
                      <Download size={16} aria-hidden /> Transcript (.md)
                    </Button>
                  ))}
              <Button
                variant="outline"
                size="sm"
                onClick={() => {
                  controller.current?.dispose();
                  controller.current = null;
                  setState(null);
                  setError(null);
                }}
              >
                Record another conversation
              </Button>
            </div>
          )}
        </div>
      )}

      {error && (
        <p role="alert" className="text-xs text-destructive">
          {error}
        </p>
      )}

      {idle && unfinished.length > 0 && (
        <div className="grid gap-1" aria-label="Unfinished recordings" role="group">
          <h3 className="font-medium">Unfinished recordings</h3>
          <p className="text-xs text-muted-foreground">Finish saving your existing recording before starting another. If another device is still transcribing, return to it.</p>
          {unfinished.map((r) => (
            <Button variant="bare" key={sessionId(r)} disabled={busy || loading} onClick={() => void resume(r)} className="justify-self-start text-left underline disabled:opacity-50">
              {`Resume saving: ${titleOf(r)} (${formatDuration(durationMs(r))})`}
            </Button>
          ))}
          <Button variant="bare" disabled={busy || loading} onClick={() => setRefresh((n) => n + 1)} className="justify-self-start text-xs underline disabled:opacity-50">
            Refresh recordings
          </Button>
        </div>
      )}

      {idle && recordings.length > 0 && (
        <details>
          <summary>Recent recordings</summary>
          <ul className="grid gap-1">
            {recordings.slice(0, RECENT_SHOWN).map((r) => (
              <li key={sessionId(r)}>
                <Button variant="bare" disabled={busy} onClick={() => void resume(r)} className="text-left">
                  {titleOf(r)} <span className="text-xs text-muted-foreground">{`${stateOf(r)} · ${formatDuration(durationMs(r))}`}</span>
                </Button>
              </li>
            ))}
          </ul>
        </details>
      )}
    </section>
  );

  return (
    <>
      <Button
        variant="bare"
        aria-label="Record a conversation"
        disabled={p.disabled || !agent}
        onClick={() => setOpen(true)}
        className="inline-flex items-center gap-1 rounded-full p-2 text-muted-foreground hover:bg-accent disabled:opacity-50"
      >
        <Mic size={16} aria-hidden />
        <span className="text-sm">Transcribe a conversation</span>
      </Button>
      {/* The minimised panel: where the panel was, outside the options group, so it shows while that group is closed. */}
      {!open &&
        recording &&
        createPortal(
          <Button variant="bare" onClick={() => setOpen(true)} className="fixed right-6 bottom-24 z-50 rounded-full bg-red-500/10 px-3 py-1.5 text-xs text-red-600 shadow-md">
            {`Recording ${formatDuration(state.duration)}`}
          </Button>,
          document.body,
        )}
      {open && createPortal(panel, document.body)}
    </>
  );
}
