export { AgentSettingsSheet, type AgentSettingsSheetProps, type SettingsAnswer } from './AgentSettingsSheet';
export { CommitNotices, useQueueNotices, type CommitNoticesProps } from './CommitNotices';
export { CommitQueue, settingsCommitQueue, type QueueNotice } from './commitQueue';
export { AllowanceNotice, type AllowanceNoticeProps } from './AllowanceNotice';
export { AiConnectionActions, type AiConnectionActionsProps } from './AiConnectionActions';
export { allowanceNotice, type AllowanceNoticeInfo } from './allowance';
export { useAllowance, type AllowanceWatch } from './useAllowance';
export { ModelOfferCard, ModelOfferCards, type ModelOfferCardProps } from './ModelOfferCard';
export { addPending, offerRef, timelineOffers, validProposalId, type OfferRef } from './modelOffers';
