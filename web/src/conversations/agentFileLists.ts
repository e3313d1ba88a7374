// The page's agent file lists: each agent's own list of files as last read.
// An agent has no entry until a read succeeds; a read that fails, or whose
// answer is not JSON, leaves what was there, so a flaky file endpoint never
// empties the Files tool.
import { invoke, type Invoke } from '../bridge';
import { snapshotStore } from '../lib/snapshotStore';

/** One file an agent shared, as the Files tool lists it. */
export interface FileLink {
  name: string;
  uri: string;
  mime_type?: string | null;
  ref_id?: string | null;
  artifact_id?: string | null;
  ref?: string | null;
}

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
    keepAgentFiles(agentId, await call('agent_files', { agentId, sessionId: null }));
  } catch {
    // The list stays as it was.
  }
}

/** The entries of an `agent_files` answer (already parsed) as file links; anything but an object gives none. */
export function agentFileLinks(answer: unknown): FileLink[] | null {
  if (!answer || typeof answer !== 'object') return null;
  const v = answer as { files?: unknown };
  const files = Array.isArray(v.files) ? v.files : [];
  return files
    .filter((f): f is Record<string, unknown> => !!f && typeof f === 'object' && typeof (f as { uri?: unknown }).uri === 'string')
    .map((f) => ({ name: String(f.name ?? ''), uri: f.uri as string, mime_type: typeof f.mime === 'string' ? f.mime : null }));
}

/** `agent_files` as file links; a failure or an answer that is not JSON gives none. */
export async function fetchAgentFiles(agentId: string, call: Invoke = invoke): Promise<FileLink[] | null> {
  try {
    const text = await call('agent_files', { agentId, sessionId: null });
    return agentFileLinks(typeof text === 'string' ? JSON.parse(text) : text);
  } catch {
    return null;
  }
}
