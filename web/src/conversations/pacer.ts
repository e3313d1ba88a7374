// Reply text reaches a record at most once per 50 ms per agent, in one piece
// per interval, whatever the rate of chunk events.
export const PACE_MS = 50;

type Flush = (text: string, taskId: string | undefined) => void;

interface Waiting {
  text: string;
  taskId: string | undefined;
  timer: ReturnType<typeof setTimeout>;
}

export class ChunkPacer {
  private readonly waiting = new Map<string, Waiting>();

  push(agent: string, text: string, taskId: string | undefined, flush: Flush): void {
    const current = this.waiting.get(agent);
    if (current) {
      current.text += text;
      current.taskId = taskId ?? current.taskId;
      return;
    }
    const entry: Waiting = {
      text,
      taskId,
      timer: setTimeout(() => {
        this.waiting.delete(agent);
        flush(entry.text, entry.taskId);
      }, PACE_MS),
    };
    this.waiting.set(agent, entry);
  }

  cancel(agent: string): void {
    const current = this.waiting.get(agent);
    if (!current) return;
    clearTimeout(current.timer);
    this.waiting.delete(agent);
  }

  dispose(): void {
    for (const entry of this.waiting.values()) clearTimeout(entry.timer);
    this.waiting.clear();
  }
}
