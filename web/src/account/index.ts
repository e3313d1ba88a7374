export { AccountProvider, useAccount, useOptionalAccount, type AccountProviderProps } from './AccountProvider';
export { parseLink, isAgentName, linkTexts, LinkIntake, LAUNCH_LINK_KEY, type ParsedLink, type NavigationTarget } from './links';
export { useLinkIntake, DEEP_LINK_EVENT, SECOND_LAUNCH_EVENT, type LinkIntakeState, type LinkIntakeActions } from './useLinkIntake';
export { SignInScreen } from './SignInScreen';
export { AccountArea, type AccountAreaProps } from './AccountArea';
export { MoreMenu } from './MoreMenu';
export { AgentRing } from './AgentRing';
export { KeyringNotice } from './KeyringNotice';
export { AccountWaiting, SignedOutView } from './SignedOutView';
