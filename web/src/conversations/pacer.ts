// Reply text reaches a record at most once per 50 ms per agent, whatever the
// rate of chunk events. A chunk that comes when the agent's text was last
// drawn at least that long ago is drawn at once (the first chunk, one after a
// pause, the last of a slow reply); the chunks after it wait together for the
// rest of the interval, so a fast stream is still drawn once per interval.
export const PACE_MS = 50;

type Flush = (text: string, taskId: string | undefined) => void;

interface Paced {
  /** When this agent's text was last handed on (Date.now()). */
  drawn: number;
  /** Text waiting for the interval to end, with its timer. */
  text: string;
  taskId: string | undefined;
  timer: ReturnType<typeof setTimeout> | null;
}

export class ChunkPacer {
  private readonly agents = new Map<string, Paced>();

  push(agent: string, text: string, taskId: string | undefined, flush: Flush): void {
    const now = Date.now();
    let paced = this.agents.get(agent);
    if (paced?.timer) {
      paced.text += text;
      paced.taskId = taskId ?? paced.taskId;
      return;
    }
    const since = paced ? now - paced.drawn : Infinity;
    if (since >= PACE_MS) {
      this.agents.set(agent, { drawn: now, text: '', taskId: undefined, timer: null });
      flush(text, taskId);
      return;
    }
    paced = paced!;
    const entry = paced;
    entry.text = text;
    entry.taskId = taskId;
    entry.timer = setTimeout(() => {
      const { text: held, taskId: heldTask } = entry;
      entry.timer = null;
      entry.text = '';
      entry.taskId = undefined;
      entry.drawn = Date.now();
      flush(held, heldTask);
    }, PACE_MS - since);
  }

  /** Drops the agent's waiting text (its turn settled); its next chunk is drawn at once. */
  cancel(agent: string): void {
    const paced = this.agents.get(agent);
    if (!paced) return;
    if (paced.timer) clearTimeout(paced.timer);
    this.agents.delete(agent);
  }

  dispose(): void {
    for (const paced of this.agents.values()) if (paced.timer) clearTimeout(paced.timer);
    this.agents.clear();
  }
}
