// The composer's dictation control: live dictation when the voice service
// streams transcription, else a clip transcribed at once, so dictation also
// works against a service without live transcription.
import { useEffect, useMemo, useState } from 'react';

import { Button } from '../components/ui/button';
import { ClipDictation, type ClipEnv } from './ClipDictation';
import { LiveDictation, type DictationAudio, type DictationProps } from './LiveDictation';
import { voiceTransport, type VoiceScope, type VoiceTransport } from './transport';

export interface DictationButtonProps extends Omit<DictationProps, 'transport' | 'onText'> {
  voiceScope: VoiceScope;
  onText?(text: string): void;
  /** Tests hand in their own transport and browser parts. */
  transport?: VoiceTransport;
  audio?: () => DictationAudio;
  clipEnv?: ClipEnv;
}

export function DictationButton(p: DictationButtonProps) {
  const { agent, room } = p.voiceScope;
  const given = p.transport;
  const transport = useMemo(() => given ?? voiceTransport({ ...(agent ? { agent } : {}), ...(room ? { room } : {}) }), [given, agent, room]);
  const [live, setLive] = useState<boolean | null>(null);
  useEffect(() => {
    const abort = new AbortController();
    setLive(null);
    transport.capabilities(abort.signal).then(
      (caps) => !abort.signal.aborted && setLive(caps.transcription_streaming === true && !!transport.startTranscription),
      () => !abort.signal.aborted && setLive(false),
    );
    return () => abort.abort();
  }, [transport]);
  const { draft, onDraft } = p;
  const onText = (text: string) => {
    if (p.onText) p.onText(text);
    else onDraft?.(draft && draft.trim() !== '' ? `${draft} ${text}` : text);
  };
  if (live === null)
    return (
      <Button variant="bare" disabled aria-label="Dictate a message" className="rounded-full p-2 text-muted-foreground opacity-50">
        …
      </Button>
    );
  return live ? (
    <LiveDictation draft={draft} onDraft={onDraft} onText={onText} transport={transport} contextKey={p.contextKey} showLabel={p.showLabel} words={p.words} audio={p.audio} />
  ) : (
    <ClipDictation draft={draft} onDraft={onDraft} onText={onText} transport={transport} contextKey={p.contextKey} showLabel={p.showLabel} words={p.words} env={p.clipEnv} />
  );
}
