// The Markdown pipeline, built once for the page: parse, GitHub extensions,
// HTML tree, highlighting, then elements. Raw HTML in agent text is dropped
// and every URL passes react-markdown's own filter, as react-markdown does.
// A block of plain sentences skips it: ./plainBlock knows its tree already.
import type { Element, Nodes, Root } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { urlAttributes } from 'html-url-attributes';
import type { ReactElement } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { defaultUrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { visit } from 'unist-util-visit';

import { rehypeCodeHighlight } from './highlight';
import { plainBlockTree } from './plainBlock';
import { markdownWork } from './work';

const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype, { allowDangerousHtml: true }).use(rehypeCodeHighlight).freeze();

function clean(tree: Root): void {
  visit(tree, (node: Nodes, index, parent) => {
    if (node.type === 'raw' && parent && typeof index === 'number') {
      parent.children.splice(index, 1);
      return index;
    }
    if (node.type === 'element') {
      const element = node as Element;
      for (const key in urlAttributes) {
        if (!Object.hasOwn(urlAttributes, key) || !Object.hasOwn(element.properties, key)) continue;
        const tags = urlAttributes[key];
        if (tags === null || tags.includes(element.tagName)) element.properties[key] = defaultUrlTransform(String(element.properties[key] || ''));
      }
    }
    return undefined;
  });
}

/** One block of Markdown as elements. */
export function markdownElements(text: string, components: Partial<Components>): ReactElement {
  markdownWork.blocksRendered += 1;
  markdownWork.charsScanned += text.length;
  let tree = plainBlockTree(text);
  if (!tree) {
    tree = processor.runSync(processor.parse(text)) as Root;
    clean(tree);
  }
  return toJsxRuntime(tree, { Fragment, components, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true, passNode: true }) as ReactElement;
}
