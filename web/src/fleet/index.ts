export { StoreSecretDialog, type StoreSecretDialogProps } from './StoreSecretDialog';
export { secretNotice, vaultStore, type SecretNotice } from './vaultStore';
export { UNEXPECTED_VAULT_ANSWER, VAULT_REFUSED } from './vaultStore';
