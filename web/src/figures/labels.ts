// The fixed delivery and voice words the conversation views share, in the
// page's language.
import { t } from '../i18n';

export interface SharedLabels {
  queued: string;
  reconnecting: string;
  uncertain: string;
  listening: string;
  muted: string;
  processing: string;
  speaking: string;
  endVoice: string;
}

export function sharedLabels(): SharedLabels {
  return {
    queued: t('queue.waiting'),
    reconnecting: t('conversation.reconnecting'),
    uncertain: t('queue.unconfirmed'),
    listening: t('conversation.listening'),
    muted: t('conversation.muted'),
    processing: t('conversation.processing'),
    speaking: t('conversation.speaking'),
    endVoice: t('conversation.endVoice'),
  };
}
