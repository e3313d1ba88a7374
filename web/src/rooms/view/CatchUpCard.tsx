// The summary of what was said while the user was away, shown under the
// unread divider until the user has read it.
import { Button } from '../../components/ui/button';

function speech(): SpeechSynthesis | null {
  try {
    return typeof window !== 'undefined' && 'speechSynthesis' in window && typeof SpeechSynthesisUtterance === 'function' ? window.speechSynthesis : null;
  } catch {
    return null;
  }
}

export function CatchUpCard({ bullets, onDone }: { bullets: readonly string[]; onDone(): void }) {
  const voice = speech();
  const listen = () => {
    if (!voice) return;
    voice.cancel();
    voice.speak(new SpeechSynthesisUtterance(bullets.join('. ')));
  };
  const done = () => {
    voice?.cancel();
    onDone();
  };
  return (
    <section aria-label="While you were away" className="my-3 rounded-lg border border-border bg-card p-3 text-sm" data-testid="catch-up">
      <h3 className="font-medium">While you were away</h3>
      <p className="text-xs text-muted-foreground">Summary written by Corvane</p>
      <ul className="mt-2 list-disc pl-5">
        {bullets.map((b, i) => (
          <li key={i}>{b}</li>
        ))}
      </ul>
      <div className="mt-2 flex gap-2">
        {voice && (
          <Button type="button" size="sm" variant="outline" onClick={listen}>
            Listen
          </Button>
        )}
        <Button type="button" size="sm" onClick={done}>
          Got it
        </Button>
      </div>
    </section>
  );
}
