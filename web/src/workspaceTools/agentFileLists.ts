// The page's agent file lists: each agent's own list of files as last read.
// An agent has no entry until a read succeeds; a read that fails, or whose
// answer is not JSON, leaves what was there, so a flaky file endpoint never
// empties the Files tool.
import { invoke, type Invoke } from '../bridge';
import { snapshotStore } from '../lib/snapshotStore';
import { agentFileLinks, type FileLink } from './FilesTool';

export const agentFileLists = snapshotStore<ReadonlyMap<string, readonly FileLink[]>>(new Map());

/** Keeps an `agent_files` answer (text or value) as the agent's list, when it is one. */
export function keepAgentFiles(agentId: string, answer: unknown): void {
  let value = answer;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return;
    }
  }
  const files = agentFileLinks(value);
  if (files) agentFileLists.set(new Map(agentFileLists.get()).set(agentId, files));
}

/** Reads an agent's list again; failures are silent. */
export async function refreshAgentFiles(agentId: string, call: Invoke = invoke): Promise<void> {
  try {
    keepAgentFiles(agentId, await call<unknown>('agent_files', { agentId, sessionId: null }));
  } catch {
    // The list stays as it was.
  }
}
