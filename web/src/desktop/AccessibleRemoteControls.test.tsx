import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { AccessibleRemoteControls, depths, nodeLabel } from './AccessibleRemoteControls';
import type { SemanticNode } from './viewerState';

afterEach(cleanup);

const node = (over: Partial<SemanticNode>): SemanticNode => ({ id: 'x', parent: null, name: '', description: '', role: '', value: null, states: [], actions: [], ...over });

describe('the accessible-controls pane', () => {
  it.each([
    ['a name, value and states', node({ name: 'Volume', role: 'slider', value: 30, states: ['focused', 'enabled'] }), { name: 'Volume', detail: 'slider · 30 · focused, enabled' }],
    ['only a description', node({ description: 'Close tab', role: 'button' }), { name: 'Close tab', detail: 'button' }],
    ['nothing at all', node({}), { name: 'Unnamed control', detail: '' }],
  ])('reads a node with %s', (_n, n, want) => {
    expect(nodeLabel(n)).toEqual(want);
  });

  it('indents by ancestors, at most twelve, and survives a cycle', () => {
    const chain = Array.from({ length: 20 }, (_, i) => node({ id: i, parent: i === 0 ? null : i - 1 }));
    const d = depths(chain);
    expect([d.get(0), d.get(1), d.get(19)]).toEqual([0, 1, 12]);
    const loop = depths([node({ id: 'a', parent: 'b' }), node({ id: 'b', parent: 'a' })]);
    expect(loop.get('a')).toBe(1);
  });

  it('a node with actions is a button that runs its first action', () => {
    const onAction = vi.fn();
    const n = node({ id: 1, name: 'Save', role: 'button', actions: ['press', 'focus'] });
    render(<AccessibleRemoteControls snapshot={{ generation: 1, window: 4, truncated: true, nodes: [n] }} status="Ready" onAction={onAction} onClose={() => undefined} />);
    expect(screen.getByRole('status').textContent).toBe('Ready · Tree was bounded for safety.');
    fireEvent.click(screen.getByRole('button', { name: 'press Save' }));
    expect(onAction).toHaveBeenCalledWith(n);
  });
});
