// The voice buttons the two composers place: one for an agent conversation,
// which sends what the user said as a chat message with its voice context,
// and one for a room, which posts it as a room message.
import { useMemo } from 'react';

import { useLatest } from '../lib/useLatest';
import { chatReplies, roomReplies, type ChatMessageLike, type LiveLike, type RoomMessageLike } from './speechCursor';
import { voiceTransport } from './transport';
import type { VoiceContext } from './VoiceConversation';
import { VoicePanel, type VoiceSpeaker } from './VoicePanel';

export const NOT_PREPARED = 'Your message couldn’t be sent. If you’re still in this conversation, it’s kept in the composer. Try again when setup is ready.';
export const CONVERSATION_CHANGED = 'The conversation changed before your message could be sent.';

export interface ChatVoiceProps {
  /** The conversation's id (its tab) and current context id. */
  agentId: string;
  contextId: string | null;
  name: string;
  /** The agent's gateway name, else its card's name. */
  agent: string;
  messages: readonly ChatMessageLike[];
  live: LiveLike & { voice?: string };
  /** The chat streams a turn or mirrors a running task. */
  working: boolean;
  disabled: boolean;
  draft: string;
  setDraft(text: string): void;
  prepare?(text: string): Promise<boolean>;
  send(text: string, voiceContext: VoiceContext): void;
}

type ChatSendSide = Pick<ChatVoiceProps, 'agentId' | 'contextId' | 'draft' | 'setDraft' | 'prepare' | 'send'>;

/**
 * What the voice conversation of a chat does with what the user said: the
 * composer's preparation first; a refused one keeps the words in the draft,
 * and a chat switched meanwhile gets nothing.
 */
export async function sendSpoken(current: () => ChatSendSide, text: string, voiceContext: VoiceContext): Promise<void> {
  const identity = (p: ChatSendSide) => `${p.agentId}:${p.contextId ?? ''}`;
  const before = identity(current());
  const prepare = current().prepare;
  const ok = prepare ? await prepare(text) : true;
  const now = current();
  if (!ok) {
    now.setDraft(now.draft.trim() === '' ? text : `${now.draft} ${text}`);
    throw new Error(NOT_PREPARED);
  }
  if (identity(now) !== before) throw new Error(CONVERSATION_CHANGED);
  now.send(text, voiceContext);
}

export function ChatVoiceButton(p: ChatVoiceProps) {
  const transport = useMemo(() => voiceTransport({ agent: p.agent }), [p.agent]);
  const replies = useMemo(() => chatReplies(p.messages, p.live), [p.messages, p.live]);
  const latest = useLatest(p);
  const onSend = (text: string, voiceContext: VoiceContext) => sendSpoken(() => latest.current, text, voiceContext);
  return (
    <VoicePanel
      name={p.name}
      contextKey={`${p.agentId}:${p.contextId ?? ''}`}
      disabled={p.disabled}
      voiceScope={transport.scope}
      transport={transport}
      replies={replies}
      working={p.working}
      progress={p.live.voice ?? ''}
      onSend={onSend}
    />
  );
}

export interface RoomVoiceProps {
  roomId: string;
  title: string;
  /** The room's agent messages, oldest first. */
  agentMessages: readonly RoomMessageLike[];
  speakers: readonly VoiceSpeaker[];
  /** At least one agent turn is live. */
  working: boolean;
  paused: boolean;
  /** Posts the text as a room message; the room's new messages join its timeline; a failure is thrown on. */
  say(text: string): Promise<void>;
}

export function RoomVoiceButton(p: RoomVoiceProps) {
  const { roomId } = p;
  const transport = useMemo(() => voiceTransport({ room: roomId }), [roomId]);
  const transportFor = useMemo(() => {
    const made = new Map<string, ReturnType<typeof voiceTransport>>();
    return (agentId: string) => {
      let t = made.get(agentId);
      if (!t) made.set(agentId, (t = voiceTransport({ room: roomId, agent: agentId })));
      return t;
    };
  }, [roomId]);
  const replies = useMemo(() => roomReplies(p.agentMessages), [p.agentMessages]);
  return (
    <VoicePanel
      name={p.title || 'Room'}
      contextKey={roomId}
      disabled={p.paused || p.speakers.length === 0}
      voiceScope={transport.scope}
      transport={transport}
      transportFor={transportFor}
      replies={replies}
      working={p.working}
      speakers={p.speakers}
      onSend={(text) => p.say(text)}
    />
  );
}
