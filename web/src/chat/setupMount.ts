// The root's connection setup for the open conversation: one controller, its
// pause carried out on the root's records and held messages, and what the chat
// view needs to draw the setup card, the setup bar and the help cards.
import { useEffect, useMemo } from 'react';

import { invoke } from '../bridge';
import { rootPause, useSetupController, type SetupCardProps, type SetupController } from '../connectionSetup';
import type { Conversations, ConversationRecord } from '../model/conversation';
import type { HeldMessages } from '../conversations/held';
import { useLatest } from '../lib/useLatest';

export interface SetupMount {
  controller: SetupController;
  /** Everything the card takes besides the controller and its target. */
  card: Omit<SetupCardProps, 'controller' | 'target'>;
  /** Opens a link in the system browser. */
  openLink(url: string): void;
}

export interface RootSetupInput {
  scope: string | null;
  /** The open conversation, if any. */
  record: ConversationRecord | undefined;
  /** The fleet name for the conversation's URL, else the card name. */
  agentName: string;
  shownName: string;
  ready: boolean;
  screenVisible: boolean;
  platform: string;
  showScreen(): void;
  /** The records as they are now (render state may lag). */
  records(): Conversations;
  held: HeldMessages;
  hold: { hold(id: string): void; release(id: string): void };
}

function openUrl(url: string): void {
  void invoke('plugin:opener|open_url', { url }).catch(() => undefined);
}

function openConsole(path: string): void {
  void invoke('console_base_url')
    .then((base) => openUrl(`${String(base).replace(/\/$/, '')}${path}`))
    .catch(() => undefined);
}

export function useRootSetup(input: RootSetupInput): SetupMount {
  const latest = useLatest(input);
  const r = input.record;
  const id = r?.id ?? null;
  const recordMessages = r?.messages;
  const recordTail = r?.historyTail;
  const messages = useMemo(() => [...(recordMessages ?? []), ...(recordTail ?? [])], [recordMessages, recordTail]);
  const working = !!r && (r.live.streaming || !!r.mirror);
  const ready = !!r && input.ready;

  const send = (text: string) => {
    if (id) latest.current.held.send(id, text);
  };

  const controller = useSetupController({
    scope: input.scope,
    agentName: input.agentName,
    shownName: input.shownName,
    contextId: r?.contextId ?? null,
    messages,
    ready,
    working,
    screenVisible: input.screenVisible,
    showScreen: () => latest.current.showScreen(),
    send,
    pause: () => {
      const at = latest.current;
      const agentId = at.record?.id;
      if (!agentId) return Promise.resolve(false);
      const fresh = () => latest.current.records().get(agentId);
      return rootPause({
        scope: at.scope,
        context: at.record?.contextId ?? null,
        agentName: at.agentName,
        unchanged: (scope, context) => latest.current.scope === scope && latest.current.record?.id === agentId && fresh()?.contextId === context,
        hold: () => latest.current.hold.hold(agentId),
        taskId: () => fresh()?.live.taskId ?? fresh()?.mirrorTaskId ?? null,
        streamingWithoutId: () => !!fresh()?.live.streaming && !fresh()?.live.taskId,
      });
    },
    releaseHold: () => {
      if (id) latest.current.hold.release(id);
    },
  });

  // Once no setup is open here, queued messages may go out again.
  const open = !!controller.target;
  useEffect(() => {
    if (id && !open) latest.current.hold.release(id);
  }, [id, open, latest]);

  return {
    controller,
    card: {
      agentName: input.agentName,
      shownName: input.shownName,
      contextId: r?.contextId ?? null,
      ready,
      working,
      screenVisible: input.screenVisible,
      platform: input.platform,
      showScreen: () => latest.current.showScreen(),
      send,
      openConsole,
    },
    openLink: openUrl,
  };
}
