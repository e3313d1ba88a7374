// Dictation for a service without live transcription: up to two minutes of
// microphone audio held in the page, then transcribed at once as one clip.
import { Mic, Square } from 'lucide-react';

import { DictationError, DictationStatus } from './DictationStatus';
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../bridge';
import { Button } from '../components/ui/button';
import { Tooltip } from '../components/ui/tooltip';
import { toBase64 } from '../lib/base64';
import { useLatest } from '../lib/useLatest';
import { resampleTo16k } from './dictation';
import type { DictationProps } from './LiveDictation';
import { claimMicrophone, isTouchOnly, onMicrophoneClaimed } from './microphone';

export const CLIP_SECONDS = 120;
export const BLOCK_SAMPLES = 4_096;
export const UNAVAILABLE = 'Microphone input is unavailable on this device.';
export const ALLOW_MICROPHONE = 'Allow microphone access in your device or browser settings, then try again.';
export const COULD_NOT_START = 'Could not start microphone input.';
export const NOTHING_RECORDED = 'No audio was recorded. Please try again.';
export const NO_SPEECH = 'No speech was detected. Please try again.';

/** The browser parts clip dictation uses; tests hand in their own. */
export interface ClipEnv {
  getUserMedia: ((constraints: MediaStreamConstraints) => Promise<MediaStream>) | null;
  createContext(): AudioContext;
}

function browserClipEnv(): ClipEnv {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  return {
    getUserMedia: media?.getUserMedia ? (c) => media.getUserMedia(c) : null,
    createContext: () => new AudioContext(),
  };
}

type Status = 'idle' | 'permission' | 'recording' | 'transcribing';

interface Capture {
  stream: MediaStream | null;
  context: AudioContext | null;
  processor: ScriptProcessorNode | null;
  blocks: Float32Array[];
  samples: number;
  timer: ReturnType<typeof setTimeout> | undefined;
}

export function ClipDictation(p: DictationProps & { env?: ClipEnv }) {
  const [status, setStatus] = useState<Status>('idle');
  const [message, setMessage] = useState<string | null>(null);
  const generation = useRef(0);
  const capture = useRef<Capture | null>(null);
  const latest = useLatest(p);

  const release = useCallback(() => {
    const c = capture.current;
    capture.current = null;
    if (!c) return;
    clearTimeout(c.timer);
    for (const t of c.stream?.getTracks() ?? []) t.stop();
    try {
      c.processor?.disconnect();
    } catch {
      // already gone
    }
    if (c.processor) c.processor.onaudioprocess = null;
    void c.context?.close().catch(() => undefined);
  }, []);

  const stopAndTranscribe = useCallback(async () => {
    const c = capture.current;
    if (!c) return;
    const mine = generation.current;
    const rate = c.context?.sampleRate ?? 48_000;
    const blocks = c.blocks;
    release();
    setStatus('transcribing');
    try {
      const pcm = resampleTo16k(blocks, rate);
      if (pcm.length === 0) throw new Error(NOTHING_RECORDED);
      const reply = await latest.current.transport.transcribe(toBase64(pcm), new AbortController().signal);
      if (generation.current !== mine) return;
      const text = typeof reply.text === 'string' ? reply.text.trim() : '';
      if (text) latest.current.onText(text);
      else setMessage(NO_SPEECH);
    } catch (error) {
      if (generation.current === mine) setMessage(errorText(error));
    }
    if (generation.current === mine) setStatus('idle');
  }, [release, latest]);

  const start = useCallback(async () => {
    claimMicrophone();
    const mine = ++generation.current;
    setMessage(null);
    setStatus('permission');
    const env = latest.current.env ?? browserClipEnv();
    const c: Capture = { stream: null, context: null, processor: null, blocks: [], samples: 0, timer: undefined };
    capture.current = c;
    try {
      if (!env.getUserMedia) throw new Error(UNAVAILABLE);
      c.context = env.createContext();
      await c.context.resume();
      c.stream = await env.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true }, video: false });
      if (generation.current !== mine) {
        for (const t of c.stream.getTracks()) t.stop();
        void c.context.close().catch(() => undefined);
        return;
      }
      const context = c.context;
      const limit = CLIP_SECONDS * context.sampleRate;
      const source = context.createMediaStreamSource(c.stream);
      const processor = context.createScriptProcessor(BLOCK_SAMPLES, 1, 1);
      const silent = context.createGain();
      silent.gain.value = 0;
      processor.onaudioprocess = (e) => {
        const block = e.inputBuffer.getChannelData(0);
        if (c.samples + block.length > limit) return;
        c.blocks.push(new Float32Array(block));
        c.samples += block.length;
      };
      source.connect(processor);
      processor.connect(silent);
      silent.connect(context.destination);
      c.processor = processor;
      c.timer = setTimeout(() => void stopAndTranscribe(), CLIP_SECONDS * 1_000);
      setStatus('recording');
    } catch (error) {
      if (capture.current === c) release();
      if (generation.current !== mine) return;
      setStatus('idle');
      const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
      setMessage(name === 'NotAllowedError' ? ALLOW_MICROPHONE : errorText(error) || COULD_NOT_START);
    }
  }, [release, stopAndTranscribe, latest]);

  const cancel = useCallback(() => {
    generation.current++;
    release();
    setStatus('idle');
  }, [release]);

  useEffect(() => {
    const off = onMicrophoneClaimed(() => {
      if (capture.current) cancel();
    });
    const onHidden = () => {
      if (document.visibilityState === 'hidden' && isTouchOnly()) cancel();
    };
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      off();
      document.removeEventListener('visibilitychange', onHidden);
      cancel();
    };
  }, [p.contextKey, cancel]);

  const recording = status === 'recording';
  const label = recording ? 'Stop recording and transcribe' : p.showLabel ? 'Try dictation' : 'Dictate a message';
  const visible = p.showLabel ? (recording ? 'Stop recording' : 'Try dictation') : recording ? 'Stop dictation' : 'Dictate a message';
  return (
    <div className="inline-flex flex-col items-start gap-1" data-testid="clip-dictation">
      <div className="inline-flex items-center gap-1">
        {/* The page's own hint, not the engine's: that one is a window of its
            own and can outlive the button when the panel around it goes. */}
        <Tooltip content={label}>
          <Button
            variant="bare"
            aria-label={label}
            disabled={status === 'permission' || status === 'transcribing'}
            onClick={() => void (recording ? stopAndTranscribe() : start())}
            className="inline-flex items-center gap-1 rounded-full p-2 text-muted-foreground hover:bg-accent disabled:opacity-50"
          >
            {recording ? <Square size={14} aria-hidden /> : <Mic size={16} aria-hidden />}
            <span className={p.showLabel || p.words ? 'text-sm' : 'sr-only'}>{visible}</span>
          </Button>
        </Tooltip>
        <DictationStatus
          text={status === 'idle' ? null : recording ? 'Recording…' : status === 'permission' ? 'Microphone…' : 'Transcribing…'}
          cancelLabel="Cancel voice input"
          onCancel={cancel}
        />
      </div>
      <DictationError message={message} />
    </div>
  );
}
