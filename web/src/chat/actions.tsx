// What the user can do with the page's conversations, from wherever the
// control sits: open an agent, a room or the needs-you deck, type and send in
// an agent's conversation. The page root provides these once; the workspaces,
// the open conversation and its chat pane take them from here instead of
// having every layer pass them on.
import { createContext, useContext, type ReactNode } from 'react';

import type { MyAgent } from '../model/account';
import type { WorkspaceTool } from './ChatHeader';
import type { ChatRootHost } from './controller';
import type { AppCardData } from '../messages/reply/ReplyCards';
import type { Invite } from '../messages/reply/replyText';
import type { AgentItem } from '../roster/merge';
import type { Drafts } from '../conversations/drafts';

export interface ConversationActions {
  /** Opens an item of the merged agent list: connects it, or returns to its conversation. */
  openItem(item: AgentItem): void;
  /** Opens a roster agent the user chose (links, command menu, phone list). */
  openAgent(agent: MyAgent): void;
  openRoom(roomId: string): void;
  /** Opens the needs-you deck, on this card first when one is given. */
  openDeck(firstId: string | null): void;
  /** Back to the Now view: no deck, room or conversation. */
  showNow(): void;
  toast(text: string): void;
  /**
   * The root's own handlers of the open conversation (held messages,
   * attachments, Stop); without them a chat pane sends through `send`.
   */
  host?: ChatRootHost;
  /** The user typed in an agent's conversation. */
  setDraft(agentId: string, text: string): void;
  /** What the user has typed in each agent conversation. */
  drafts: Drafts;
  /** A plain send of a text to an agent (no held messages, no attachments). */
  send(agentId: string, text: string): void;
  /** The composer sent through the host: the user stopped typing in that conversation. */
  sent(agentId: string, contextId: string | null): void;
  /** Opens an app card's app in the agent's Apps tool. */
  openApp(agentId: string, card: AppCardData): void;
  /** The phone's way back from the open conversation to its tabs. */
  back?(): void;
  /** Opens the open conversation's settings sheet (workspace agents only). */
  openSettings?(): void;
  /** Opens a tool of the open agent's computer (the conversation menu's tool items). */
  openTool?(tool: WorkspaceTool): void;
  /** "Look over {name}’s shoulder": the open agent's screen. */
  lookOver?(): void;
  /** Pages the open conversation's history older or newer, or back to its latest page. */
  loadHistory?(agentId: string, direction: 'older' | 'newer' | 'latest'): void;
  /** An agent's latest invitation to look at its desktop, an app or a file, with its name in the agent list. */
  invite?: { invite: Invite; label: string } | null;
  inviteOpen?(): void;
  inviteDismiss?(): void;
}

const ConversationActionsContext = createContext<ConversationActions | null>(null);

export function ConversationActionsProvider({ value, children }: { value: ConversationActions; children: ReactNode }) {
  return <ConversationActionsContext.Provider value={value}>{children}</ConversationActionsContext.Provider>;
}

export function useConversationActions(): ConversationActions {
  const actions = useContext(ConversationActionsContext);
  if (!actions) throw new Error('useConversationActions needs a ConversationActionsProvider above it');
  return actions;
}
