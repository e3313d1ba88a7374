// The settings sheet of the open conversation's workspace agent, as the page
// root mounts it.
import { useEffect, useState } from 'react';

import type { MyAgent } from '../model/account';
import { invoke } from '../bridge';
import type { RowState } from '../roster/availability';
import { AgentSettingsSheet } from './AgentSettingsSheet';

/** A web-console page in the system browser; a failure leaves the page as it was. */
function openConsolePath(path: string) {
  void (async () => {
    const base = await invoke('console_base_url');
    await invoke('plugin:opener|open_url', { url: `${String(base).replace(/\/+$/, '')}${path}` });
  })().catch(() => undefined);
}

/** Whether the sheet is open; another agent's conversation closes it. */
export function useSettingsSheet(agentName: string | undefined): [boolean, (open: boolean) => void] {
  const [open, setOpen] = useState(false);
  useEffect(() => setOpen(false), [agentName]);
  return [open, setOpen];
}

export interface OpenAgentSettingsProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  agent: MyAgent;
  row: RowState | null;
  phoneLayout: boolean;
  onChanged(): void;
}

export function OpenAgentSettings({ open, onOpenChange, agent, row, phoneLayout, onChanged }: OpenAgentSettingsProps) {
  return (
    <AgentSettingsSheet
      open={open}
      onOpenChange={onOpenChange}
      agentName={agent.name}
      shownName={agent.displayName?.trim() || agent.name}
      statusSentence={row?.status.sentence}
      mood={row?.status.mood}
      asleep={row?.availability.kind === 'parked'}
      placementKind={agent.lifecycle?.placement?.desiredKind ?? null}
      phoneLayout={phoneLayout}
      openConsole={openConsolePath}
      onChanged={onChanged}
    />
  );
}
