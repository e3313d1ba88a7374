// The shell's yes/no question and message dialogs.
import { invoke } from '../bridge';

export async function askYesNo(message: string, title: string): Promise<boolean> {
  try {
    return (await invoke('plugin:dialog|message', { message, title, kind: 'warning', buttons: { ok: 'Yes', cancel: 'No' } })) === true;
  } catch {
    return false;
  }
}

export async function tellError(message: string, title: string): Promise<void> {
  try {
    await invoke('plugin:dialog|message', { message, title, kind: 'error' });
  } catch {
    // Nothing more to say when the dialog itself cannot be shown.
  }
}
