// The Markdown renderer itself, loaded on first use. Raw HTML in agent text is
// never rendered, URLs pass through react-markdown's own filter before ours,
// and nothing here can navigate the page.
import { Check, Copy } from 'lucide-react';
import { Children, isValidElement, memo, useEffect, useRef, useState, type ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';

import { absoluteImageSource, openableUrl, openLink } from '../links';
import { splitBlocks } from './blocks';
import './markdown.css';

const COPIED_MS = 1200;

function plainText(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(plainText).join('');
  if (isValidElement<{ children?: ReactNode }>(node)) return plainText(node.props.children);
  return '';
}

function CodeBlock({ children }: { children?: ReactNode }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(plainText(Children.toArray(children)).replace(/\n$/, ''));
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div className="group/code relative my-2">
      <button
        type="button"
        onClick={() => void copy()}
        aria-label="Copy code"
        title="Copy code"
        className="absolute top-1.5 right-1.5 rounded-md bg-background/80 p-1 text-muted-foreground hover:text-foreground"
      >
        {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
      </button>
      <pre className="overflow-x-auto rounded-lg bg-muted p-3 pr-9 text-[13px] leading-snug">{children}</pre>
    </div>
  );
}

const components: Components = {
  pre: ({ children }) => <CodeBlock>{children}</CodeBlock>,
  a: ({ href, children }) => {
    const url = openableUrl(href);
    if (!url) return <span className="underline decoration-dotted">{children}</span>;
    return (
      <a
        href={url}
        rel="noreferrer noopener"
        className="text-primary underline underline-offset-2"
        onClick={(e) => {
          e.preventDefault();
          openLink(url);
        }}
      >
        {children}
      </a>
    );
  },
  img: ({ src, alt }) =>
    typeof src === 'string' && absoluteImageSource(src) ? (
      <img src={src} alt={alt ?? ''} loading="lazy" referrerPolicy="no-referrer" className="max-h-[24rem] max-w-full rounded-md" />
    ) : null,
  table: ({ children }) => (
    <div className="my-2 max-w-full overflow-x-auto">
      <table className="border-collapse text-sm">{children}</table>
    </div>
  ),
};

const remarkPlugins = [remarkGfm];
// Only blocks whose class names a language are highlighted; "no-highlight"
// and unknown languages stay plain.
const rehypePlugins = [[rehypeHighlight, { detect: false }]] as const;

const Block = memo(function Block({ text }: { text: string }) {
  return (
    <ReactMarkdown
      remarkPlugins={remarkPlugins}
      rehypePlugins={rehypePlugins as never}
      components={components}
      skipHtml
    >
      {text}
    </ReactMarkdown>
  );
});

/** Finished blocks keep their rendering; only the last, growing block re-renders. */
export default function MarkdownRenderer({ text }: { text: string }) {
  const blocks = splitBlocks(text);
  return (
    <>
      {blocks.map((block, i) => (
        <Block key={i} text={block} />
      ))}
    </>
  );
}
