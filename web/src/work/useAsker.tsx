// The asker a view of work uses: the one it was given, else the page's own
// confirmation dialog (which the view renders) and the web view's prompt.
import type { ReactNode } from 'react';

import { useConfirm } from '../components/ui/confirm-dialog';
import { browserPrompt, type Asker } from './model';

export function useAsker(given: Asker | undefined): { asker: Asker; dialog: ReactNode } {
  const own = useConfirm();
  if (given) return { asker: given, dialog: null };
  return { asker: { confirm: own.confirm, prompt: browserPrompt }, dialog: own.dialog };
}
