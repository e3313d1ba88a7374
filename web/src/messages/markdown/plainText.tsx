// Text shown as it is, drawn in pieces so that its layout costs what is seen:
// the renderer's way for text past its bounds, and the way any reply shows
// before the renderer has loaded, however long it is.
import { memo, type CSSProperties } from 'react';

import { useLaidOut } from './layOutLater';

/** Plain text is drawn in pieces of about this size, so growing text redraws only its last piece. */
const PIECE_CHARS = 4 * 1024;

/** Where `code` last occurs in `text` from `from` to `to`, both included; -1 if nowhere there. */
function lastWithin(text: string, code: number, from: number, to: number): number {
  for (let i = to; i >= from; i--) if (text.charCodeAt(i) === code) return i;
  return -1;
}

/**
 * Cuts plain text into pieces at line ends (else spaces) near every PIECE_CHARS, never inside a surrogate pair.
 * Each cut looks back over half a piece only, so a text without line ends costs its length, not its length
 * for every piece.
 */
export function pieces(text: string): string[] {
  if (text.length <= PIECE_CHARS) return [text];
  const out: string[] = [];
  let start = 0;
  while (text.length - start > PIECE_CHARS) {
    const from = start + PIECE_CHARS / 2 + 1;
    let cut = lastWithin(text, 10, from, start + PIECE_CHARS);
    if (cut < 0) cut = lastWithin(text, 32, from, start + PIECE_CHARS);
    if (cut < 0) {
      cut = start + PIECE_CHARS;
      const c = text.charCodeAt(cut - 1);
      if (c >= 0xd800 && c <= 0xdbff) cut -= 1;
    } else cut += 1;
    out.push(text.slice(start, cut));
    start = cut;
  }
  out.push(text.slice(start));
  return out;
}

// A piece that ends a line is a block of its own, so the engine lays out and
// paints the growing last piece alone instead of every line of the text; a
// line's final newline draws no empty line, so the text looks as one run.
// In a text of several pieces, a block piece out of view is not laid out at
// all until it comes near (standing in at its lines' height), so a long
// text that arrives at once costs the layout of what is seen; once the text
// is finished, it is laid out in the background (./layOutLater).
function pieceProps(text: string, stands: boolean): { className?: string; style?: CSSProperties } {
  if (!text.endsWith('\n')) return {};
  if (!stands) return { className: 'block' };
  let lines = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines += 1;
  return { className: 'block', style: { contentVisibility: 'auto', containIntrinsicSize: `auto calc(${lines} * 1lh)` } };
}

// The text is the element's children, which the copy button reads.
export const Piece = memo(function Piece({ children, several }: { children: string; several: boolean }) {
  const stands = several && children.endsWith('\n');
  const laidOut = useLaidOut(children.length, stands);
  return <span {...pieceProps(children, stands && !laidOut)}>{children}</span>;
});

/** Text shown as it is, with its line breaks; selectable and copyable like any text. */
export function PlainText({ text }: { text: string }) {
  const all = pieces(text);
  return (
    <div className="whitespace-pre-wrap" data-plain="true">
      {all.map((piece, i) => (
        <Piece key={i} several={all.length > 1}>
          {piece}
        </Piece>
      ))}
    </div>
  );
}
