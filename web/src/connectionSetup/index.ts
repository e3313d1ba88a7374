// The connection-setup flow of a conversation. The chat view mounts the card
// (as the transcript's last turn) and the bar from one controller per open
// conversation; capability help cards sit under the replies that carry them.
export { useSetupController, NO_VIEWER, type SetupController, type ControllerInput, type ViewerState } from './controller';
export { SetupCard, SETUP_CARD_PREFIX, type SetupCardProps } from './SetupCard';
export { SetupBar, type SetupBarProps } from './SetupBar';
export { CapabilityHelpCard, type CapabilityHelpCardProps } from './CapabilityHelpCard';
export { rootPause, type PauseHost } from './pause';
export { readSetupPresence, setSetupPresence, SETUP_PRESENCE_EVENT, type SetupPresence } from './presence';
export { isSetupInProgress } from './storage';
export { capabilityTarget, type SetupTarget } from './targets';
export type { CapabilityHelpRef, SetupMessage } from './invitations';
