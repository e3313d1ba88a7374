// A one-line question about the app on show, sent to the agent as a chat
// message. The field keeps what was typed until it is sent.
import { Send } from 'lucide-react';
import { useId, useState } from 'react';

import { Button } from '../components/ui/button';

export function AskAboutApp({ name, onAsk }: { name: string; onAsk(words: string): void }) {
  const [text, setText] = useState('');
  const id = useId();
  const label = `Ask ${name} about this app`;
  const words = text.trim();
  return (
    <form
      className="flex items-center gap-2 border-t border-border px-2 py-1.5"
      onSubmit={(e) => {
        e.preventDefault();
        if (!words) return;
        onAsk(words);
        setText('');
      }}
    >
      <label htmlFor={id} className="sr-only">
        {label}
      </label>
      <input
        id={id}
        type="text"
        value={text}
        placeholder={label}
        className="min-w-0 flex-1 rounded border border-border bg-background px-2 py-1 text-sm"
        onChange={(e) => setText(e.target.value)}
      />
      <Button variant="bare" type="submit" disabled={!words} className="flex items-center gap-1 rounded bg-primary px-2 py-1 text-xs text-primary-foreground disabled:opacity-50">
        <Send size={13} aria-hidden /> Send
      </Button>
    </form>
  );
}
