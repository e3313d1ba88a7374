// The accessible-controls pane: the selected remote window's accessibility
// tree as the publisher sent it, each node with an action as a button.
import { Button } from '../components/ui/button';
import type { SemanticNode, SemanticSnapshot } from './viewerState';

/** How a node reads: its name (else description, else role), then its role, value and states. */
export function nodeLabel(n: SemanticNode): { name: string; detail: string } {
  const name = n.name || n.description || n.role || 'Unnamed control';
  let detail = n.role;
  if (n.value !== null && n.value !== undefined && n.value !== '') detail += ` · ${String(n.value)}`;
  if (n.states.length > 0) detail += ` · ${n.states.join(', ')}`;
  return { name, detail };
}

/** Ancestors of each node, counted up to 12. */
export function depths(nodes: readonly SemanticNode[]): Map<SemanticNode['id'], number> {
  const parent = new Map(nodes.map((n) => [n.id, n.parent]));
  const out = new Map<SemanticNode['id'], number>();
  for (const n of nodes) {
    let d = 0;
    let p = n.parent;
    const seen = new Set<SemanticNode['id']>([n.id]);
    while (p !== null && p !== undefined && parent.has(p) && !seen.has(p) && d < 12) {
      seen.add(p);
      d++;
      p = parent.get(p) ?? null;
    }
    out.set(n.id, d);
  }
  return out;
}

export function AccessibleRemoteControls({
  snapshot,
  status,
  onAction,
  onClose,
}: {
  snapshot: SemanticSnapshot | null;
  status: string;
  onAction(node: SemanticNode): void;
  onClose(): void;
}) {
  const depth = snapshot ? depths(snapshot.nodes) : new Map();
  return (
    <aside aria-label="Accessible remote controls" className="flex max-h-full w-72 flex-col gap-2 overflow-auto border-l border-border bg-card p-2 text-sm">
      <header className="flex items-center justify-between">
        <h3>Accessible remote controls</h3>
        <Button variant="bare" onClick={onClose}>
          Close accessible controls
        </Button>
      </header>
      <p role="status">
        {status}
        {snapshot?.truncated ? ' · Tree was bounded for safety.' : ''}
      </p>
      {snapshot && (
        <ul aria-label="Selected remote window accessibility tree">
          {snapshot.nodes.map((n) => {
            const { name, detail } = nodeLabel(n);
            const body = (
              <>
                {name} <span className="text-muted-foreground">{detail}</span>
              </>
            );
            return (
              <li key={String(n.id)} style={{ paddingLeft: 12 * (depth.get(n.id) ?? 0) }}>
                {n.actions.length > 0 ? (
                  <Button variant="bare" aria-label={`${n.actions[0]} ${name}`} onClick={() => onAction(n)}>
                    {body}
                  </Button>
                ) : (
                  body
                )}
              </li>
            );
          })}
        </ul>
      )}
    </aside>
  );
}
