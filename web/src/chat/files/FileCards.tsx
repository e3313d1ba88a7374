// A column of cards for the files an agent shared: inline previews where they
// are safe, a download everywhere. Previews live in object URLs released as
// soon as the card stops showing them.
import { ChevronDown, ChevronRight, Download, FileText } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import type { Invoke } from '../../bridge';
import { Button } from '../../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../../components/ui/dialog';
import { Markdown } from '../../messages/markdown/Markdown';
import { arrangeFiles, fileKey, fileKind, fileLanguage, otherDescription, reportedPdf, type SharedFile } from './fileKinds';
import { readTextPreview, resolveFile } from './resolve';

type Failure = 'none' | 'unpreviewable' | 'failed';

export interface FileListProps {
  agentId: string;
  files: readonly SharedFile[];
  onDownload(file: SharedFile): void;
  /** For tests; the page's bridge otherwise. */
  invoke?: Invoke;
}

export function FileList({ agentId, files, onDownload, invoke }: FileListProps) {
  if (files.length === 0) return null;
  const { images, others } = arrangeFiles(files);
  return (
    <div className="mt-2 grid gap-2" data-testid="file-list">
      {images.length > 0 && (
        <div className="flex flex-wrap gap-2">
          {images.map((f) => (
            <FileCard key={fileKey(f as never)} agentId={agentId} file={f} onDownload={onDownload} invoke={invoke} />
          ))}
        </div>
      )}
      {others.map((f) => (
        <FileCard key={fileKey(f as never)} agentId={agentId} file={f} onDownload={onDownload} invoke={invoke} />
      ))}
    </div>
  );
}

function DownloadButton({ onClick }: { onClick(): void }) {
  return (
    <Button type="button" variant="outline" size="sm" onClick={onClick}>
      <Download size={14} aria-hidden /> Download file
    </Button>
  );
}

function Recovery({ name, text, retry, download }: { name: string; text: string; retry?(): void; download(): void }) {
  return (
    <div className="rounded-lg border border-border bg-card p-3 text-sm" data-testid="file-recovery">
      <p className="font-medium">{name}</p>
      <p role="alert" className="mt-1 text-muted-foreground">
        {text}
      </p>
      <div className="mt-2 flex gap-2">
        {retry && (
          <Button type="button" variant="outline" size="sm" onClick={retry}>
            Try again
          </Button>
        )}
        <DownloadButton onClick={download} />
      </div>
    </div>
  );
}

export function FileCard({ agentId, file, onDownload, invoke }: { agentId: string; file: SharedFile; onDownload(file: SharedFile): void; invoke?: Invoke }) {
  const kind = fileKind(file.name, file.mime_type);
  const [expanded, setExpanded] = useState(kind !== 'pdf' && kind !== 'text');
  const [url, setUrl] = useState<string | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [failure, setFailure] = useState<Failure>('none');
  const [attempt, setAttempt] = useState(0);
  const [lightbox, setLightbox] = useState(false);
  const download = useCallback(() => onDownload(file), [onDownload, file]);
  const held = useRef<string | null>(null);

  const release = () => {
    if (held.current) URL.revokeObjectURL(held.current);
    held.current = null;
  };

  useEffect(() => {
    setUrl(null);
    setText(null);
    setFailure('none');
    if (kind === 'other' || !expanded) return;
    let live = true;
    void (async () => {
      try {
        const got = await resolveFile(agentId, file.uri, file.mime_type, invoke);
        if (!live) {
          URL.revokeObjectURL(got.url);
          return;
        }
        held.current = got.url;
        if (kind === 'text') {
          const body = await readTextPreview(got.url);
          release();
          if (live) setText(body);
          return;
        }
        if (kind === 'pdf' && !reportedPdf(got.reportedMime)) {
          release();
          setFailure('unpreviewable');
          return;
        }
        setUrl(got.url);
      } catch {
        release();
        if (live) setFailure('failed');
      }
    })();
    return () => {
      live = false;
      release();
    };
  }, [agentId, file.uri, file.mime_type, kind, expanded, attempt, invoke]);

  const retry = () => setAttempt((n) => n + 1);
  const broke = () => {
    release();
    setUrl(null);
    setFailure('failed');
  };

  if (failure === 'unpreviewable') return <Recovery name={file.name} text="This file can't be previewed here. Download it to open it." download={download} />;
  if (failure === 'failed') return <Recovery name={file.name} text="Preview unavailable. Try again or download the original file." retry={retry} download={download} />;

  switch (kind) {
    case 'other':
      return (
        <div className="flex items-center justify-between gap-3 rounded-lg border border-border bg-card p-3 text-sm" data-testid="file-card">
          <div className="min-w-0">
            <p className="truncate font-medium">{file.name}</p>
            <p className="text-muted-foreground">{otherDescription(file.name)}</p>
          </div>
          <DownloadButton onClick={download} />
        </div>
      );
    case 'image':
      return (
        <div className="grid justify-items-start gap-1" data-testid="file-card">
          {url ? (
            <Button variant="bare" aria-label={`View image ${file.name}`} onClick={() => setLightbox(true)} className="overflow-hidden rounded-lg border border-border">
              <img src={url} alt={file.name} onError={broke} className="max-h-[14rem] max-w-full object-contain" />
            </Button>
          ) : (
            <div role="img" aria-label={`Loading ${file.name}`} className="size-32 animate-pulse rounded-lg bg-muted" />
          )}
          <DownloadButton onClick={download} />
          <Dialog open={lightbox && !!url} onOpenChange={setLightbox}>
            <DialogContent className="max-w-[90vw]">
              <DialogTitle>{file.name}</DialogTitle>
              <DialogDescription>Image shared in this conversation.</DialogDescription>
              {url && <img src={url} alt={file.name} onError={broke} className="max-h-[75vh] max-w-full object-contain" />}
              <div>
                <DownloadButton onClick={download} />
              </div>
            </DialogContent>
          </Dialog>
        </div>
      );
    case 'video':
    case 'audio':
      return (
        <div className="grid gap-2 rounded-lg border border-border bg-card p-3 text-sm" data-testid="file-card">
          <div>
            <p className="truncate font-medium">{file.name}</p>
            <p className="text-muted-foreground">{kind === 'video' ? 'Video' : 'Audio'}</p>
          </div>
          {url ? (
            kind === 'video' ? (
              <video src={url} controls onError={broke} className="max-h-80 w-full rounded-md" />
            ) : (
              <audio src={url} controls onError={broke} className="w-full" />
            )
          ) : (
            <div className={kind === 'video' ? 'h-40 animate-pulse rounded-md bg-muted' : 'h-8 animate-pulse rounded-md bg-muted'} />
          )}
          <div>
            <DownloadButton onClick={download} />
          </div>
        </div>
      );
    default:
      return (
        <div className="rounded-lg border border-border bg-card text-sm" data-testid="file-card">
          <div className="flex items-center gap-1 p-2">
            <Button variant="bare" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)} className="flex min-w-0 flex-1 items-center gap-1.5 text-left">
              {expanded ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
              <FileText size={14} aria-hidden />
              <span className="truncate font-medium">{file.name}</span>
            </Button>
            <Button
              variant="bare"
              title={`Download ${file.name}`}
              aria-label={`Download ${file.name}`}
              onClick={download}
              className="rounded p-1 text-muted-foreground hover:text-foreground"
            >
              <Download size={14} aria-hidden />
            </Button>
          </div>
          {expanded && kind === 'pdf' && (
            <div className="grid gap-1 px-2 pb-2">
              <p className="text-xs text-muted-foreground">If the preview is blank, use Download to open the file.</p>
              {url ? (
                <iframe src={url} title={file.name} onError={broke} className="h-[min(55vh,32rem)] w-full rounded-md border border-border" />
              ) : (
                <div className="h-40 animate-pulse rounded-md bg-muted" />
              )}
            </div>
          )}
          {expanded && kind === 'text' && (
            <div className="max-h-[60vh] overflow-auto px-2 pb-2">
              {text === null ? <div className="h-24 animate-pulse rounded-md bg-muted" /> : <Markdown text={fence(text, fileLanguage(file.name))} />}
            </div>
          )}
        </div>
      );
  }
}

/** A fenced block whose fence is longer than any run of backticks in the text. */
export function fence(text: string, language: string): string {
  const longest = Math.max(2, ...Array.from(text.matchAll(/`+/g), (m) => m[0].length));
  const bar = '`'.repeat(longest + 1);
  return `${bar}${language}\n${text}\n${bar}`;
}
