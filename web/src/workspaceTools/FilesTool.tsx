// Every file the agent has shared: its own list first, then the files of the
// conversation's messages and of the live turn; a repeated link shows once,
// where it first appeared.
import { Download, FileText } from 'lucide-react';

import { Button } from '../components/ui/button';
import { type FileLink } from '../conversations/agentFileLists';

const digest = (uri: string) => /sha256[:=/-]([0-9a-f]{64})/i.exec(uri)?.[1]?.toLowerCase();

/** The agent's list, then the messages' files, then the live turn's; first occurrence wins. */
export function listedFiles(agentFiles: readonly FileLink[], messageFiles: readonly FileLink[], liveFiles: readonly FileLink[]): FileLink[] {
  const seen = new Set<string>();
  const out: FileLink[] = [];
  for (const f of [...agentFiles, ...messageFiles, ...liveFiles]) {
    const keys = [
      f.artifact_id ? `artifact:${f.artifact_id}` : null,
      f.ref ? `ref:${f.ref}` : null,
      f.ref_id ? `ref:${f.ref_id}` : null,
      digest(f.uri) ? `sha:${digest(f.uri)}` : null,
      `uri:${f.uri}`,
    ].filter((k): k is string => !!k);
    if (keys.some((k) => seen.has(k))) continue;
    keys.forEach((k) => seen.add(k));
    out.push(f);
  }
  return out;
}

export function FilesTool({ name, files, onDownload }: { name: string; files: readonly FileLink[]; onDownload(file: FileLink): void }) {
  if (files.length === 0)
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm text-muted-foreground" data-testid="files-tool">
        <FileText size={28} aria-hidden />
        No files yet. Anything {name} makes shows up here.
      </div>
    );
  return (
    // One column as wide as the panel: a long name is cut, never the Download button.
    <ul className="grid h-full min-w-0 grid-cols-[minmax(0,1fr)] content-start gap-1 overflow-y-auto p-2" data-testid="files-tool">
      {files.map((f) => (
        <li key={f.uri} className="flex min-w-0 items-center gap-2 rounded px-2 py-1.5 hover:bg-accent">
          <FileText size={16} aria-hidden className="shrink-0" />
          <span dir="auto" title={f.name || f.uri} className="min-w-0 flex-1 truncate text-sm">
            {f.name || f.uri}
          </span>
          <Button variant="bare" className="shrink-0" title={`Download ${f.name}`} aria-label={`Download ${f.name}`} onClick={() => onDownload(f)}>
            <Download size={15} />
          </Button>
        </li>
      ))}
    </ul>
  );
}
