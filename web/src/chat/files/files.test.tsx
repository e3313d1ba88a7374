import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { fake, invoke } from '../../test/fakeBridge';
import { FileList } from './FileCards';
import { arrangeFiles, downloadName, fileKey, fileKind, fileLanguage, otherDescription } from './fileKinds';
import { downloadSharedFile } from './resolve';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});

const TEXT_TRUNCATED_NOTE = '… (truncated — download for the full file)';

const b64 = (s: string) => btoa(s);
const DIGEST = 'ab'.repeat(32);

describe('file key', () => {
  it.each([
    [{ name: 'a', uri: 'u', mime_type: null, artifact_id: 'art', ref: 'r' }, 'art'],
    [{ name: 'a', uri: 'u', mime_type: null, ref: 'r' }, 'r'],
    [{ name: 'a', uri: `https://x/artifacts/sha256:${DIGEST.toUpperCase()}/a.png`, mime_type: null }, `sha256:${DIGEST}`],
    [{ name: 'a', uri: `https://x/artifacts/SHA256%3a${DIGEST}`, mime_type: null }, `sha256:${DIGEST}`],
    [{ name: 'a', uri: `https://x/artifacts/sha256:${DIGEST}x`, mime_type: null }, `https://x/artifacts/sha256:${DIGEST}x`],
    [{ name: 'a', uri: 'file:///w/a.txt', mime_type: null }, 'file:///w/a.txt'],
    [{ name: 'a', uri: '', mime_type: 'text/plain' }, 'a\u0000text/plain'],
    [{ name: 'a', uri: '', mime_type: null }, 'a\u0000'],
  ])('%j → %s', (link, key) => expect(fileKey(link)).toBe(key));
});

describe('file kind', () => {
  it.each([
    ['x', 'image/png', 'image'],
    ['photo.JPG', null, 'image'],
    ['clip.mkv', null, 'video'],
    ['clip', 'video/mp4', 'video'],
    ['song.opus', null, 'audio'],
    ['report.PDF', null, 'pdf'],
    ['x', 'Application/PDF', 'pdf'],
    ['sheet.xlsx', null, 'other'],
    ['x', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'other'],
    ['notes.json', 'application/vnd.ms-excel', 'other'],
    ['x', 'text/plain', 'text'],
    ['x', 'application/ld+json', 'text'],
    ['x', 'application/x-sh', 'text'],
    ['run.ps1', null, 'text'],
    ['Dockerfile', null, 'other'],
    ['a.dockerfile', null, 'text'],
    ['archive.tar.gz', null, 'other'],
    ['notes', null, 'other'],
  ])('%s (%s) is %s', (name, mime, kind) => expect(fileKind(name, mime)).toBe(kind));

  it.each([
    ['Dockerfile', 'dockerfile'],
    ['src/Makefile', 'makefile'],
    ['notes', 'text'],
    ['a.tsx', 'tsx'],
    ['a.H', 'c'],
    ['lib.exs', 'elixir'],
    ['main.tf', 'hcl'],
    ['data.jsonl', 'json'],
    ['x.weird', 'weird'],
    ['trailing.', 'text'],
    ['dir.v2/readme', 'text'],
  ])('%s highlights as %s', (name, language) => expect(fileLanguage(name)).toBe(language));

  it.each([
    ['notes', 'NOTES file'],
    ['sheet.xlsx', 'XLSX file'],
    ['', 'File file'],
  ])('%s is described as %s', (name, text) => expect(otherDescription(name)).toBe(text));

  it.each([
    ['out/report.pdf', 'report.pdf'],
    ['C:\\x\\y.txt', 'y.txt'],
    ['plain', 'plain'],
  ])('download name of %s is %s', (name, out) => expect(downloadName(name)).toBe(out));

  it('drops repeated digests and puts images first', () => {
    const files = [
      { name: 'a.txt', uri: 'u1', mime_type: null },
      { name: 'p.png', uri: `https://x/artifacts/sha256:${DIGEST}`, mime_type: null },
      { name: 'p2.png', uri: `https://y/artifacts/sha256:${DIGEST}/`, mime_type: null },
      { name: 'b.zip', uri: 'u2', mime_type: null },
      { name: 'q.gif', uri: 'u3', mime_type: null },
    ];
    const { images, others } = arrangeFiles(files);
    expect(images.map((f) => f.name)).toEqual(['p.png', 'q.gif']);
    expect(others.map((f) => f.name)).toEqual(['a.txt', 'b.zip']);
  });
});

describe('file cards', () => {
  const created: string[] = [];
  const revoked: string[] = [];
  beforeEach(() => {
    created.length = 0;
    revoked.length = 0;
    let n = 0;
    const blobs = new Map<string, Blob>();
    URL.createObjectURL = vi.fn((b: Blob) => {
      const u = `blob:test/${++n}`;
      blobs.set(u, b);
      created.push(u);
      return u;
    });
    URL.revokeObjectURL = vi.fn((u: string) => void revoked.push(u));
    globalThis.fetch = vi.fn(async (u: string | URL | Request) => {
      const blob = blobs.get(String(u));
      if (!blob) return new Response('', { status: 404 });
      const bytes = await new Promise<ArrayBuffer>((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result as ArrayBuffer);
        reader.readAsArrayBuffer(blob);
      });
      return new Response(bytes);
    }) as typeof fetch;
  });
  afterEach(cleanup);

  it('renders nothing for an empty list', () => {
    const { container } = render(<FileList agentId="a" files={[]} onDownload={() => undefined} />);
    expect(container.innerHTML).toBe('');
  });

  it('a pdf served as html is unpreviewable once expanded, and never loads while collapsed', async () => {
    fake.answer('read_file_b64', { mime: 'text/html', b64: b64('<script>x</script>') });
    const onDownload = vi.fn();
    render(<FileList agentId="a" files={[{ name: 'report.PDF', uri: 'file:///w/r', mime_type: null }]} onDownload={onDownload} invoke={invoke} />);
    expect(invoke).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'report.PDF' }));
    await screen.findByText("This file can't be previewed here. Download it to open it.");
    expect(invoke).toHaveBeenCalledWith('read_file_b64', { agentId: 'a', uri: 'file:///w/r' });
    expect(revoked).toEqual(created);
    fireEvent.click(screen.getByRole('button', { name: 'Download file' }));
    expect(onDownload).toHaveBeenCalledTimes(1);
  });

  it('a long log shows its first 256 KiB and the truncation line; its URL is released', async () => {
    const body = 'x'.repeat(300 * 1024);
    fake.answer('read_file_b64', { mime: 'text/plain', b64: b64(body) });
    const { container } = render(<FileList agentId="a" files={[{ name: 'run.log', uri: 'u', mime_type: null }]} onDownload={() => undefined} invoke={invoke} />);
    fireEvent.click(screen.getByRole('button', { name: 'run.log' }));
    await waitFor(() => expect(container.querySelector('code')).not.toBeNull());
    const code = container.querySelector('code')!.textContent!;
    expect(code.startsWith('x'.repeat(262_144) + '\n')).toBe(true);
    expect(code).toContain(TEXT_TRUNCATED_NOTE);
    expect(code.length).toBeLessThan(262_144 + 100);
    expect(revoked).toEqual(created);
  });

  it('an image outside the workspace fails with retry and download; retry reloads', async () => {
    fake.fail('read_file_b64', new Error('file is outside the agent workspace'));
    render(<FileList agentId="a" files={[{ name: 'p.png', uri: 'file:///etc/p.png', mime_type: null }]} onDownload={() => undefined} invoke={invoke} />);
    await screen.findByText('Preview unavailable. Try again or download the original file.');
    expect(screen.queryByText(/outside/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Download file' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
  });

  it('an image loads into a thumbnail and is released when the card goes', async () => {
    fake.answer('read_file_b64', { mime: 'image/png', b64: b64('png') });
    const { unmount } = render(<FileList agentId="a" files={[{ name: 'p.png', uri: 'u', mime_type: null }]} onDownload={() => undefined} invoke={invoke} />);
    expect(screen.getByRole('img', { name: 'Loading p.png' })).toBeTruthy();
    await screen.findByRole('button', { name: 'View image p.png' });
    expect(revoked).toEqual([]);
    unmount();
    expect(revoked).toEqual(created);
  });
});

describe('download', () => {
  it.each([
    [null, []],
    [1234, ['Saved y.txt (1234 bytes)']],
  ])('answer %j toasts %j', async (answer, toasts) => {
    const toast = vi.fn();
    fake.answer('download_file', answer);
    await downloadSharedFile('a', { name: 'x/y.txt', uri: 'u' }, toast, invoke);
    expect(invoke).toHaveBeenCalledWith('download_file', { agentId: 'a', uri: 'u', name: 'y.txt' });
    expect(toast.mock.calls.map((c) => c[0])).toEqual(toasts);
  });

  it('a failure toasts the native text', async () => {
    const toast = vi.fn();
    fake.fail('download_file', new Error('disk full'));
    await downloadSharedFile('a', { name: 'y', uri: 'u' }, toast, invoke);
    expect(toast).toHaveBeenCalledWith('Download failed: disk full');
  });
});
