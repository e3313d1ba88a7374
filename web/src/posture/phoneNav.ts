import { useCallback, useReducer } from 'react';

export type PhoneTab = 'now' | 'chats' | 'rooms' | 'team' | 'you';
export const PHONE_TABS: readonly PhoneTab[] = ['now', 'chats', 'rooms', 'team', 'you'];

export interface ConversationTarget {
  kind: 'agent' | 'room';
  id: string;
}

export interface PhoneNavState {
  tab: PhoneTab;
  /** The conversation open over the tab, if any. */
  conversation: ConversationTarget | null;
}

export const INITIAL_PHONE_NAV: PhoneNavState = { tab: 'now', conversation: null };

export type PhoneNavAction = { type: 'select'; tab: PhoneTab } | { type: 'open'; target: ConversationTarget } | { type: 'close' };

export function phoneNavReducer(state: PhoneNavState, action: PhoneNavAction): PhoneNavState {
  switch (action.type) {
    case 'select':
      if (action.tab === state.tab) return state.conversation ? { ...state, conversation: null } : state;
      return { tab: action.tab, conversation: null };
    case 'open': {
      // The "you" tab has no list to go back to: land where such a conversation lives.
      const tab = state.tab === 'you' ? (action.target.kind === 'room' ? 'rooms' : 'chats') : state.tab;
      return { tab, conversation: action.target };
    }
    case 'close':
      return state.conversation ? { ...state, conversation: null } : state;
  }
}

export interface PhoneNav extends PhoneNavState {
  selectTab(tab: PhoneTab): void;
  openConversation(target: ConversationTarget): void;
  /** Back, or the conversation closing. */
  closeConversation(): void;
}

export function usePhoneNav(): PhoneNav {
  const [state, dispatch] = useReducer(phoneNavReducer, INITIAL_PHONE_NAV);
  const selectTab = useCallback((tab: PhoneTab) => dispatch({ type: 'select', tab }), []);
  const openConversation = useCallback((target: ConversationTarget) => dispatch({ type: 'open', target }), []);
  const closeConversation = useCallback(() => dispatch({ type: 'close' }), []);
  return { ...state, selectTab, openConversation, closeConversation };
}
