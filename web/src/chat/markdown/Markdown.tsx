// Agent text as Markdown. The renderer is a chunk of its own, loaded the first
// time a reply needs it; until then the text shows plain with its line breaks.
import { lazy, memo, Suspense } from 'react';

import { cn } from '../../lib/cn';

const loadRenderer = () => import('./MarkdownRenderer');
const Renderer = lazy(loadRenderer);

/** Starts loading the renderer ahead of the first reply. */
export function preloadMarkdown(): void {
  void loadRenderer().catch(() => undefined);
}

/** `live`: the text is a reply still being written, growing at its end. */
export const Markdown = memo(function Markdown({ text, className, live }: { text: string; className?: string; live?: boolean }) {
  return (
    <div className={cn('chat-markdown min-w-0 break-words', className)} data-testid="markdown">
      <Suspense fallback={<div className="whitespace-pre-wrap">{text}</div>}>
        <Renderer text={text} live={live} />
      </Suspense>
    </div>
  );
});
