export { StoreSecretDialog, type StoreSecretDialogProps } from './StoreSecretDialog';
export { secretNotice, vaultStore, type SecretNotice } from './vaultStore';
