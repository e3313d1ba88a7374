import { invoke, errorText } from '../bridge';

/** The entry a conversation gains after a stored secret: it names the label, never the value. */
export interface SecretNotice {
  role: 'user';
  text: string;
  /** Seconds since the Unix epoch, with a fraction. */
  ts: number;
  notice: true;
}

export const UNEXPECTED_VAULT_ANSWER = 'the vault gave an unexpected response';
export const VAULT_REFUSED = "the vault couldn't store that secret";

export function secretNotice(label: string, now: number = Date.now()): SecretNotice {
  return { role: 'user', text: `(stored secret: ${label})`, ts: now / 1000, notice: true };
}

/**
 * The store function of one conversation's agent: resolves once the agent confirmed the secret,
 * otherwise throws an Error whose message is meant for the dialog. `appendNotice` is the
 * conversation's own (absent while the page holds no conversation for the agent).
 */
export function vaultStore(agentId: string, appendNotice?: (notice: SecretNotice) => void) {
  return async (label: string, value: string): Promise<void> => {
    let text: unknown;
    try {
      text = await invoke('vault_store_secret', { agentId, label, value });
    } catch (error) {
      throw new Error(errorText(error), { cause: error });
    }
    let answer: unknown;
    try {
      answer = JSON.parse(String(text));
    } catch {
      throw new Error(UNEXPECTED_VAULT_ANSWER);
    }
    const record = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
    if (record.ok !== true) {
      throw new Error(typeof record.error === 'string' && record.error ? record.error : VAULT_REFUSED);
    }
    appendNotice?.(secretNotice(label));
  };
}
