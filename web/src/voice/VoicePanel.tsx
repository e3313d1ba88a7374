// The voice conversation's entry button beside a composer, and while a
// conversation exists its panel: the orb, the status and captions, the
// speaker and language pickers, and the controls to mute, stop speech or end.
import { AudioLines, ChevronDown, Mic, MicOff, PhoneOff, Subtitles, VolumeX } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';

import { Button } from '../components/ui/button';
import { useLatest } from '../lib/useLatest';
import { claimMicrophone, isTouchOnly, onMicrophoneClaimed } from './microphone';
import type { VoiceReply } from './speechCursor';
import { SpokenLanguagePicker } from './SpokenLanguagePicker';
import type { VoiceScope, VoiceTransport } from './transport';
import { VoiceConversation, type ConversationOptions, type VoicePhase, type VoiceSend, type VoiceState } from './VoiceConversation';
import './voice.css';

export interface VoiceSpeaker {
  id: string;
  display: string;
}

export interface VoicePanelProps {
  /** The agent's name, or the room's title or "Room". */
  name: string;
  /** The chat's tab id, a colon and its context id (maybe empty); or the room id. */
  contextKey: string;
  disabled: boolean;
  entryLabel?: string;
  voiceScope: VoiceScope;
  transport: VoiceTransport;
  /** Rooms: a transport whose scope adds the agent the user listens to. */
  transportFor?: (agentId: string) => VoiceTransport;
  replies: readonly VoiceReply[];
  working: boolean;
  progress?: string;
  /** Rooms: the agent members. */
  speakers?: readonly VoiceSpeaker[];
  onSend: VoiceSend;
  /** How conversations are made (tests hand in their own audio). */
  conversation?: ConversationOptions;
}

const STATUS: Record<VoicePhase, string> = {
  connecting: 'Getting ready',
  listening: 'Listening',
  hearing: 'Listening',
  transcribing: 'Transcribing your words',
  working: 'Preparing a reply',
  speaking: 'Speaking',
  paused: 'Voice paused',
};

export const AWAY_TEXT = 'Voice paused while the app was away. Tap Resume to continue.';
const SMALL_SCREEN = '(max-width: 768px)';

function statusLabel(s: VoiceState): string {
  return s.muted ? 'Microphone muted' : STATUS[s.phase];
}

function hint(s: VoiceState): string {
  if (s.phase === 'speaking') return 'You can interrupt me anytime.';
  if (s.phase === 'working') return 'Your Agent is working. You can keep talking or open the chat.';
  if (s.phase === 'paused') return 'Your conversation is still in the chat.';
  return 'Speak naturally. I’ll take it from here.';
}

function useSmallScreen(): boolean {
  const [small, setSmall] = useState(() => typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(SMALL_SCREEN).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(SMALL_SCREEN);
    const follow = () => setSmall(query.matches);
    follow();
    query.addEventListener?.('change', follow);
    return () => query.removeEventListener?.('change', follow);
  }, []);
  return small;
}

const forSpeaker = (replies: readonly VoiceReply[], speaker: string | null) => (speaker === null ? replies : replies.filter((r) => r.speakerId === speaker));

export function VoicePanel(p: VoicePanelProps) {
  const conv = useRef<VoiceConversation | null>(null);
  const [state, setState] = useState<VoiceState | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [captions, setCaptions] = useState(true);
  const [chosen, setChosen] = useState<string | null>(null);
  const small = useSmallScreen();
  const panelId = useId();
  const entry = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLElement>(null);
  const speakers = p.speakers;
  const speaker = speakers ? (chosen && speakers.some((s) => s.id === chosen) ? chosen : (speakers[0]?.id ?? null)) : null;

  // What the conversation reads when it starts and on every change.
  const latest = useLatest(p);

  const closeConversation = useCallback(() => {
    conv.current?.close();
    conv.current = null;
  }, []);

  const end = useCallback(() => {
    closeConversation();
    setState(null);
    entry.current?.focus();
  }, [closeConversation]);

  const start = (who: string | null = speaker) => {
    closeConversation();
    claimMicrophone();
    const now = latest.current;
    const transport = who !== null && now.transportFor ? now.transportFor(who) : now.transport;
    const replies = now.speakers ? forSpeaker(now.replies, who) : now.replies;
    const c = new VoiceConversation(
      transport,
      (text, context) => latest.current.onSend(text, context),
      (s) => {
        if (conv.current === c) setState(s);
      },
      replies,
      now.conversation,
    );
    conv.current = c;
    setState(c.state);
    setExpanded(true);
    c.update(replies, now.working, now.progress ?? '');
    void c.open();
  };

  // Another voice feature takes the microphone; a phone hiding the app pauses; leaving the page ends.
  useEffect(() => {
    const stopClaim = onMicrophoneClaimed(() => {
      closeConversation();
      setState(null);
    });
    const hidden = () => {
      if (document.visibilityState !== 'hidden' || !isTouchOnly() || !conv.current) return;
      const last = conv.current.state;
      closeConversation();
      setState({ ...last, phase: 'paused', level: 0, error: AWAY_TEXT });
    };
    const leave = () => {
      closeConversation();
      setState(null);
    };
    document.addEventListener('visibilitychange', hidden);
    window.addEventListener('pagehide', leave);
    return () => {
      stopClaim();
      document.removeEventListener('visibilitychange', hidden);
      window.removeEventListener('pagehide', leave);
      closeConversation();
    };
  }, [closeConversation]);

  // Another chat or room ends the conversation; the same chat receiving its context id does not.
  const [seenKey, setSeenKey] = useState(p.contextKey);
  if (seenKey !== p.contextKey) {
    const same = seenKey.endsWith(':') && p.contextKey.startsWith(seenKey);
    setSeenKey(p.contextKey);
    if (!same) {
      setChosen(null);
      setState(null);
    }
  }
  useEffect(() => {
    if (state === null) closeConversation();
  }, [state, closeConversation]);

  useEffect(() => {
    if (p.disabled && conv.current) end();
  }, [p.disabled, end]);

  const open = state !== null;
  const { replies, working, progress } = p;
  useEffect(() => {
    const c = conv.current;
    if (!c) return;
    c.update(speakers ? forSpeaker(replies, speaker) : replies, working, progress ?? '');
  }, [replies, working, progress, speaker, speakers, open]);
  useEffect(() => {
    if (open && expanded) panel.current?.focus();
  }, [open, expanded]);

  // The page's layout leaves room for an expanded panel on a large screen.
  useEffect(() => {
    if (!open || !expanded || small) return;
    const body = document.body;
    body.dataset.voiceLayoutOwner = panelId;
    body.classList.add('voice-conversation-expanded');
    return () => {
      if (body.dataset.voiceLayoutOwner !== panelId) return;
      delete body.dataset.voiceLayoutOwner;
      body.classList.remove('voice-conversation-expanded');
    };
  }, [open, expanded, small, panelId]);

  const collapse = () => {
    setExpanded(false);
    entry.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      collapse();
      return;
    }
    if (e.key !== 'Tab' || !small || !expanded || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>('button:not([disabled]), select:not([disabled])')];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
    e.preventDefault();
    items[next].focus();
  };

  const label = p.entryLabel ?? `Talk to ${p.name}`;
  const entryButton = (
    <Button
      ref={entry}
      variant="bare"
      className={p.entryLabel ? 'voice-entry voice-entry-labeled' : 'voice-entry'}
      title={label}
      aria-label={label}
      disabled={p.disabled && !open}
      onClick={() => (open ? setExpanded(true) : start())}
    >
      <AudioLines size={16} aria-hidden />
      <span className="voice-entry-label">{p.entryLabel ?? 'Talk with Agent'}</span>
    </Button>
  );

  if (!state) return entryButton;

  const paused = state.phase === 'paused';
  const modal = expanded && small;
  const transport = speaker !== null && p.transportFor ? p.transportFor(speaker) : p.transport;
  const level = { '--voice-level': String(state.level) } as CSSProperties;

  const section = (
    <section
      ref={panel}
      tabIndex={-1}
      className={`voice-panel ${expanded ? 'voice-expanded' : 'voice-compact'}`}
      data-phase={state.phase}
      role={modal ? 'dialog' : 'region'}
      aria-modal={modal ? true : undefined}
      aria-label={`Voice conversation with ${p.name}`}
      onKeyDown={onKeyDown}
    >
      <header className="voice-header">
        <Button variant="bare" className="voice-identity" aria-label={expanded ? 'Show chat and artifacts' : 'Expand voice conversation'} onClick={() => setExpanded((x) => !x)}>
          <span className="voice-avatar" aria-hidden data-mood={p.working ? 'thinking' : 'calm'}>
            {Array.from(p.name.trim())[0]?.toUpperCase() ?? '?'}
          </span>
          <span className="voice-name">{p.name}</span>
          <span className="voice-status">{statusLabel(state)}</span>
        </Button>
        {expanded && (
          <Button variant="bare" className="voice-collapse" aria-label="Show chat and artifacts" title="Show chat and artifacts" onClick={collapse}>
            <ChevronDown size={16} aria-hidden />
          </Button>
        )}
      </header>
      {expanded && (
        <div className="voice-stage">
          {speakers && speakers.length > 0 && (
            <label className="voice-speaker">
              <span>Listen to </span>
              <select
                aria-label="Agent to hear in this Room"
                value={speaker ?? ''}
                onChange={(e) => {
                  setChosen(e.target.value);
                  if (conv.current) start(e.target.value);
                }}
              >
                {speakers.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.display}
                  </option>
                ))}
              </select>
            </label>
          )}
          <SpokenLanguagePicker transport={transport} />
          <div className="voice-orb" aria-hidden style={level} />
          <h2 className="voice-heading">{statusLabel(state)}</h2>
          <p className="voice-hint">{hint(state)}</p>
          {captions && (
            <p className="voice-caption" aria-live="polite">
              {state.caption || 'Your words and responses appear here.'}
            </p>
          )}
          {state.error && (
            <p className="voice-error" role="alert">
              {state.error}
            </p>
          )}
          {paused && (
            <Button variant="bare" className="voice-resume" onClick={() => start()}>
              Resume voice
            </Button>
          )}
          <Button variant="bare" className="voice-open-chat" onClick={collapse}>
            Open chat &amp; artifacts
          </Button>
        </div>
      )}
      <footer className="voice-footer">
        <Button
          variant="bare"
          aria-label={state.muted ? 'Unmute microphone' : 'Mute microphone'}
          title={state.muted ? 'Unmute microphone' : 'Mute microphone'}
          disabled={paused}
          onClick={() => conv.current?.mute()}
        >
          {state.muted ? <MicOff size={16} aria-hidden /> : <Mic size={16} aria-hidden />}
        </Button>
        {expanded && (
          <Button variant="bare" aria-label="Toggle captions" title="Toggle captions" aria-pressed={captions} onClick={() => setCaptions((x) => !x)}>
            <Subtitles size={16} aria-hidden />
          </Button>
        )}
        <Button variant="bare" aria-label="Stop speaking; keep Agent working" title="Stop speaking; keep Agent working" onClick={() => conv.current?.stopTalking()}>
          <VolumeX size={16} aria-hidden />
        </Button>
        <Button variant="bare" className="voice-end" aria-label="End voice conversation" title="End voice conversation. Ongoing Agent work continues." onClick={end}>
          <PhoneOff size={16} aria-hidden />
        </Button>
      </footer>
    </section>
  );

  return (
    <>
      {entryButton}
      {createPortal(section, document.body)}
    </>
  );
}
