// What a shared file is, judged from its name and type: which preview it gets,
// the language its text is highlighted in, and how the list orders its cards.
import type { FileLink } from '../../a2a/streamMsg';
import { fileKey } from '../../conversations/turns';

export type FileKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'other';

/** A link as records and tools hold it: the agent's fields plus optional identities. */
export type SharedFile = Omit<FileLink, 'mime_type'> & { mime_type?: string | null; artifact_id?: string; ref?: string };

export { fileKey };

export const TEXT_PREVIEW_BYTES = 262_144;

const IMAGE = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'avif', 'ico'];
const VIDEO = ['mp4', 'webm', 'ogv', 'mov', 'm4v', 'mkv'];
const AUDIO = ['mp3', 'wav', 'ogg', 'oga', 'm4a', 'aac', 'flac', 'opus'];
const OFFICE = ['doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'odt', 'ods', 'odp', 'zip'];
const OFFICE_MIME = ['officedocument', 'opendocument', 'msword', 'ms-excel', 'ms-powerpoint'];
const TEXT_MIME = ['json', 'xml', 'yaml', 'javascript', 'typescript', 'x-sh', 'csv'];
const TEXT = (
  'txt text md markdown rst json jsonl yaml yml toml ini cfg conf env properties csv tsv log xml html htm css scss ' +
  'sass less js cjs mjs jsx ts tsx py rb go rs java kt kts c h cpp cc cxx hpp cs php swift m mm sh bash zsh fish sql ' +
  'r lua pl pm dart scala clj cljs edn ex exs erl hs ml fs sol proto graphql gql tf hcl dockerfile makefile cmake ' +
  'gradle bat ps1 vue svelte astro'
).split(' ');

function hasExtension(name: string, list: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return list.some((ext) => lower.endsWith(`.${ext}`));
}

export function fileKind(name: string, mime: string | null | undefined): FileKind {
  const m = (mime ?? '').toLowerCase();
  if (m.startsWith('image/') || hasExtension(name, IMAGE)) return 'image';
  if (m.startsWith('video/') || hasExtension(name, VIDEO)) return 'video';
  if (m.startsWith('audio/') || hasExtension(name, AUDIO)) return 'audio';
  if (m === 'application/pdf' || hasExtension(name, ['pdf'])) return 'pdf';
  if (hasExtension(name, OFFICE) || OFFICE_MIME.some((w) => m.includes(w))) return 'other';
  if (m.startsWith('text/') || TEXT_MIME.some((w) => m.includes(w)) || hasExtension(name, TEXT)) return 'text';
  return 'other';
}

const LANGUAGES: Record<string, string> = {};
for (const [language, exts] of Object.entries({
  javascript: 'js cjs mjs',
  jsx: 'jsx',
  typescript: 'ts',
  tsx: 'tsx',
  python: 'py',
  ruby: 'rb',
  go: 'go',
  rust: 'rs',
  java: 'java',
  kotlin: 'kt',
  c: 'c h',
  cpp: 'cpp cc cxx hpp',
  csharp: 'cs',
  php: 'php',
  swift: 'swift',
  bash: 'sh bash zsh',
  sql: 'sql',
  r: 'r',
  lua: 'lua',
  perl: 'pl',
  dart: 'dart',
  scala: 'scala',
  clojure: 'clj',
  elixir: 'ex exs',
  haskell: 'hs',
  solidity: 'sol',
  yaml: 'yml yaml',
  toml: 'toml',
  ini: 'ini',
  json: 'json jsonl',
  xml: 'xml',
  html: 'html htm',
  css: 'css',
  scss: 'scss',
  less: 'less',
  markdown: 'md markdown',
  hcl: 'tf hcl',
  graphql: 'graphql gql',
  protobuf: 'proto',
  vue: 'vue',
  svelte: 'svelte',
  dockerfile: 'dockerfile',
  makefile: 'makefile',
}))
  for (const ext of exts.split(' ')) LANGUAGES[ext] = language;

/** The highlighting language of a text file. */
export function fileLanguage(name: string): string {
  const base = (name.split('/').pop() ?? '').toLowerCase();
  if (base === 'dockerfile' || base === 'makefile') return base;
  const dot = base.lastIndexOf('.');
  if (dot < 0) return 'text';
  const ext = base.slice(dot + 1);
  if (!ext) return 'text';
  return Object.hasOwn(LANGUAGES, ext) ? LANGUAGES[ext] : ext;
}

/** "PDF file", "NOTES file", "File file" for an empty name. */
export function otherDescription(name: string): string {
  const dot = name.lastIndexOf('.');
  const part = dot < 0 ? name.toUpperCase() : name.slice(dot + 1).toUpperCase();
  return `${part || 'File'} file`;
}

/** The name `download_file` is given: the last part of the link's name. */
export function downloadName(name: string): string {
  return name.split(/[/\\]/).pop() ?? name;
}

/** Repeated links dropped (the first wins); images first, then the rest, each group in list order. */
export function arrangeFiles<T extends SharedFile>(files: readonly T[]): { images: T[]; others: T[] } {
  const seen = new Set<string>();
  const images: T[] = [];
  const others: T[] = [];
  for (const f of files) {
    const key = fileKey(f as FileLink);
    if (seen.has(key)) continue;
    seen.add(key);
    (fileKind(f.name, f.mime_type) === 'image' ? images : others).push(f);
  }
  return { images, others };
}

/** Whether a reported MIME type, cut at ";", is a PDF. */
export function reportedPdf(mime: string | null | undefined): boolean {
  return (mime ?? '').split(';')[0].trim().toLowerCase() === 'application/pdf';
}
