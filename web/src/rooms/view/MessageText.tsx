// A message's words. Most messages in a room are one short line that
// Markdown would only wrap in a paragraph: those are drawn as that paragraph
// straight away, so a row scrolling into view costs its elements and not a
// run of the parser. Anything Markdown could read otherwise goes through the
// renderer as before.
import { memo } from 'react';

import { Markdown } from '../../messages/markdown/Markdown';

/** Longer text goes through the renderer, which keeps its blocks for reuse. */
export const PLAIN_MAX_CHARS = 2000;

// Characters that may start inline syntax (emphasis, code, links, images,
// HTML, entities, escapes, strikethrough, tables) or a second line, and the
// starts of the literal links GitHub's extension finds on its own.
const INLINE = /[\\`*_[\]<>&~|\n\r@]|:\/\/|www\./i;
// A line that opens with these may be a heading, quote, list, rule, setext
// underline or indented code; leading white space is trimmed too.
const LEAD = /^[\s#>+\-=*0-9]/;

/** Whether `text` is one paragraph of only its own characters to the Markdown renderer. */
export function isPlainParagraph(text: string): boolean {
  return text.length > 0 && text.length <= PLAIN_MAX_CHARS && !LEAD.test(text) && !/\s$/.test(text) && !INLINE.test(text);
}

export const MessageText = memo(function MessageText({ text }: { text: string }) {
  if (!isPlainParagraph(text)) return <Markdown text={text} />;
  // The element and classes the renderer gives a paragraph of its own.
  return (
    <div className="chat-markdown min-w-0 break-words" data-testid="markdown">
      <p>{text}</p>
    </div>
  );
});
