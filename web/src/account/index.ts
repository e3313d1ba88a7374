export * from './types';
export { AccountProvider, useAccount, useOptionalAccount, type AccountState, type AccountProviderProps } from './AccountProvider';
export { identityKey, settingsScope, clearConversationKeys, CONVERSATION_KEY_PREFIXES } from './identity';
export { parseLink, isAgentName, linkTexts, LinkIntake, LAUNCH_LINK_KEY, type ParsedLink, type NavigationTarget } from './links';
export { noteAgentConnected, connectedAgentIds, onSignedOut, onIdentityChange } from './lifecycle';
export {
  useLinkIntake,
  DEEP_LINK_EVENT,
  SECOND_LAUNCH_EVENT,
  type LinkIntakeState,
  type LinkIntakeActions,
} from './useLinkIntake';
export { SignInScreen } from './SignInScreen';
export { AccountArea, type AccountAreaProps } from './AccountArea';
export { MoreMenu } from './MoreMenu';
export { AgentRing } from './AgentRing';
