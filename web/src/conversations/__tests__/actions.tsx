// Conversation actions for page tests: every action does nothing unless the
// test hands its own.
import type { ReactNode } from 'react';

import { ConversationActionsProvider, type ConversationActions } from '../../chat/actions';
import { draftStore } from '../drafts';

const nothing = () => undefined;

export function testActions(over: Partial<ConversationActions> = {}): ConversationActions {
  return {
    openItem: nothing,
    openAgent: nothing,
    openRoom: nothing,
    openDeck: nothing,
    showNow: nothing,
    toast: nothing,
    setDraft: nothing,
    drafts: draftStore(),
    send: nothing,
    sent: nothing,
    openApp: nothing,
    ...over,
  };
}

export function withActions(ui: ReactNode, over: Partial<ConversationActions> = {}) {
  return <ConversationActionsProvider value={testActions(over)}>{ui}</ConversationActionsProvider>;
}
