// The asker a view of work uses: the one it was given, else the page's own
// confirmation and note dialogs, which the view renders.
import type { ReactNode } from 'react';

import { useConfirm, usePrompt } from '../components/ui/confirm-dialog';
import type { Asker } from './model';

export function useAsker(given: Asker | undefined): { asker: Asker; dialog: ReactNode } {
  const own = useConfirm();
  const note = usePrompt();
  if (given) return { asker: given, dialog: null };
  const prompt = (question: string, preset: string) => note.prompt({ title: 'Review note', message: question, preset, action: 'Save note' });
  return {
    asker: { confirm: own.confirm, prompt },
    dialog: (
      <>
        {own.dialog}
        {note.dialog}
      </>
    ),
  };
}
