// One code highlighter for the page. It starts empty and takes in a language
// the first time a code block names it (with the languages that grammar
// embeds), so no render pays for grammars it never uses.
import type { Element, ElementContent, Root } from 'hast';
import { toText } from 'hast-util-to-text';
import HighlightJs from 'highlight.js/lib/core';
import { common, createLowlight } from 'lowlight';
import { visit } from 'unist-util-visit';

import { markdownWork } from './work';

type Grammar = (typeof common)[string];
type Lowlight = ReturnType<typeof createLowlight>;

let lowlight: Lowlight | null = null;
let aliases: Map<string, string> | null = null;
const unknown = new Set<string>();

function highlighter(): Lowlight {
  if (!lowlight) {
    lowlight = createLowlight();
    markdownWork.highlighters += 1;
  }
  return lowlight;
}

/** The grammar's definition, read without registering it. */
function definition(grammar: Grammar): Record<string, unknown> {
  return grammar(HighlightJs) as unknown as Record<string, unknown>;
}

/** Grammar name of a language name or alias; later grammars win an alias, as when all are registered in order. */
function grammarName(name: string): string | null {
  const lower = name.toLowerCase();
  if (Object.hasOwn(common, lower)) return lower;
  if (!aliases) {
    aliases = new Map();
    for (const [key, grammar] of Object.entries(common)) {
      const list = definition(grammar).aliases;
      if (Array.isArray(list)) for (const alias of list) aliases.set(String(alias).toLowerCase(), key);
    }
  }
  return aliases.get(lower) ?? null;
}

/** Languages a grammar hands parts of its text to (HTML to CSS and JavaScript, say). */
function embedded(grammar: Grammar): string[] {
  const found = new Set<string>();
  const seen = new Set<unknown>();
  const walk = (value: unknown) => {
    if (!value || typeof value !== 'object' || seen.has(value)) return;
    seen.add(value);
    if (Array.isArray(value)) {
      value.forEach(walk);
      return;
    }
    for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
      if (key === 'subLanguage') for (const sub of [item].flat()) found.add(String(sub));
      else walk(item);
    }
  };
  walk(definition(grammar));
  return [...found];
}

function register(key: string): void {
  const hl = highlighter();
  if (hl.registered(key)) return;
  hl.register(key, common[key]);
  markdownWork.languages += 1;
  for (const sub of embedded(common[key])) {
    const name = grammarName(sub);
    if (name) register(name);
  }
}

/** Whether `language` can be highlighted, taking its grammar in on first sight. */
function ready(language: string): boolean {
  const hl = highlighter();
  if (hl.registered(language)) return true;
  if (unknown.has(language)) return false;
  const key = grammarName(language);
  if (key) register(key);
  if (hl.registered(language)) return true;
  unknown.add(language);
  return false;
}

/** The language a code element's classes name: undefined for none, false for "no-highlight". */
function language(node: Element): string | false | undefined {
  const list = node.properties.className;
  if (!Array.isArray(list)) return undefined;
  let name: string | undefined;
  for (const item of list) {
    const value = String(item);
    if (value === 'no-highlight' || value === 'nohighlight') return false;
    if (!name && value.startsWith('lang-')) name = value.slice(5);
    if (!name && value.startsWith('language-')) name = value.slice(9);
  }
  return name;
}

/**
 * The highlighting step of the pipeline: code blocks whose class names a
 * language get the "hljs" class and, when the language is known, its marks;
 * an unknown language leaves the block plain.
 */
export function rehypeCodeHighlight() {
  return (tree: Root) => {
    visit(tree, 'element', (node, _index, parent) => {
      if (node.tagName !== 'code' || !parent || parent.type !== 'element' || parent.tagName !== 'pre') return;
      const lang = language(node);
      if (!lang) return;
      if (!Array.isArray(node.properties.className)) node.properties.className = [];
      const classes = node.properties.className as Array<string | number>;
      if (!classes.includes('hljs')) classes.unshift('hljs');
      if (!ready(lang)) return;
      try {
        const result = highlighter().highlight(lang, toText(node, { whitespace: 'pre' }));
        if (result.children.length > 0) node.children = result.children as ElementContent[];
      } catch {
        // A grammar that fails leaves its block plain.
      }
    });
  };
}
