// Where the connection a setup works on stands, read now and every few
// seconds while the card shows: the agent's account connection, or the
// workspace's connection with the provider.
import { useCallback, useEffect, useState } from 'react';

import { readAccountStatus, readWorkspaceStatus, type AccountStatus, type WorkspaceStatus } from './status';
import type { SetupTarget } from './targets';

export const POLL_MS = 3_000;

export interface SetupStatus {
  account: AccountStatus | null;
  accountFailed: boolean;
  workspace: WorkspaceStatus | null;
  workspaceFailed: boolean;
  /** The first read has answered, either way. */
  firstRead: boolean;
}

const UNREAD: SetupStatus = { account: null, accountFailed: false, workspace: null, workspaceFailed: false, firstRead: false };

export interface SetupStatusApi extends SetupStatus {
  /** Reads the status again now. */
  read(): Promise<void>;
  /** An action read the account status itself. */
  setAccount(account: AccountStatus): void;
  /** An action read the workspace status itself. */
  setWorkspace(workspace: WorkspaceStatus): void;
}

export function useSetupStatus(agentName: string, target: SetupTarget, alive: () => boolean): SetupStatusApi {
  const [status, setStatus] = useState<SetupStatus>(UNREAD);
  const change = useCallback((fields: Partial<SetupStatus>) => setStatus((s) => ({ ...s, ...fields })), []);

  const read = useCallback(async () => {
    if (target.kind === 'account') {
      try {
        const account = await readAccountStatus(agentName, target.provider);
        if (!alive()) return;
        change({ account, accountFailed: false });
      } catch {
        if (alive()) change({ accountFailed: true });
      }
    } else {
      try {
        const workspace = await readWorkspaceStatus(target.provider);
        if (!alive()) return;
        change({ workspace, workspaceFailed: false });
      } catch {
        if (!alive()) return;
        change({ workspace: null, workspaceFailed: true });
      }
    }
    if (alive()) change({ firstRead: true });
  }, [agentName, target, alive, change]);

  useEffect(() => {
    void read();
    const timer = setInterval(() => void read(), POLL_MS);
    return () => clearInterval(timer);
  }, [read]);

  return {
    ...status,
    read,
    setAccount: useCallback((account: AccountStatus) => change({ account }), [change]),
    setWorkspace: useCallback((workspace: WorkspaceStatus) => change({ workspace }), [change]),
  };
}
