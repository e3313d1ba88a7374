// Callbacks for a chat view under test that does nothing with what the user does.
import type { ChatCallbacks } from '../chat/ChatView';

export function idleChatCallbacks(): ChatCallbacks {
  const none = () => undefined;
  return {
    setDraft: none,
    send: none,
    resend: none,
    stop: none,
    stopMirror: none,
    attach: none,
    removeAttachment: none,
    removeQueued: none,
    storeSecret: async () => undefined,
    download: none,
    toast: none,
    label: (n: string) => n,
  };
}
