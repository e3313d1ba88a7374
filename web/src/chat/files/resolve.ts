// Bytes of a shared file for an inline preview, and the download action.
import { invoke as bridgeInvoke, errorText, type Invoke } from '../../bridge';
import { downloadName, TEXT_PREVIEW_BYTES, type SharedFile } from './fileKinds';

export interface Resolved {
  url: string;
  mime: string;
  reportedMime: string | null;
}

function decode(b64: string): Uint8Array<ArrayBuffer> {
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

/** `read_file_b64`, wrapped as an in-memory blob; the caller revokes the URL. */
export async function resolveFile(agentId: string, uri: string, linkMime: string | null | undefined, invoke: Invoke = bridgeInvoke): Promise<Resolved> {
  const answer = await invoke('read_file_b64', { agentId, uri });
  if (!answer || typeof answer.b64 !== 'string') throw new Error('no file');
  const reported = typeof answer.mime === 'string' && answer.mime ? answer.mime : null;
  const mime = reported ?? (linkMime || 'application/octet-stream');
  const url = URL.createObjectURL(new Blob([decode(answer.b64)], { type: mime }));
  return { url, mime, reportedMime: reported };
}

/** The first 256 KiB of a text preview, decoded as UTF-8, with a note when cut. */
export async function readTextPreview(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`File request returned HTTP ${response.status}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const text = new TextDecoder('utf-8').decode(bytes.subarray(0, TEXT_PREVIEW_BYTES));
  return bytes.length > TEXT_PREVIEW_BYTES ? `${text}\n… (truncated — download for the full file)` : text;
}

/** `download_file` with the save dialog; null (cancelled) says nothing. */
export async function downloadSharedFile(agentId: string, file: SharedFile, toast: (text: string) => void, invoke: Invoke = bridgeInvoke): Promise<void> {
  const name = downloadName(file.name);
  try {
    const n = await invoke('download_file', { agentId, uri: file.uri, name });
    if (typeof n === 'number') toast(`Saved ${name} (${n} bytes)`);
  } catch (failure) {
    toast(`Download failed: ${errorText(failure)}`);
  }
}
