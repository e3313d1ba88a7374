import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeAudioStack } from '../test/voiceFakes';
import { ClipDictation, NO_SPEECH, UNAVAILABLE, type ClipEnv } from './ClipDictation';
import { DictationButton } from './DictationButton';
import type { LiveTranscription } from './liveTranscription';
import { KEPT_TYPED } from './LiveDictation';
import type { VoiceTransport } from './transport';
import { VoiceAudio } from './VoiceAudio';

/** One live transcription the test speaks into: partials, then a final text or a failure. */
class Segment {
  pushed = 0;
  finished = false;
  readonly result: Promise<{ text: string }>;
  resolve!: (v: { text: string }) => void;
  reject!: (e: Error) => void;
  constructor(readonly partial: (text: string) => void) {
    this.result = new Promise((res, rej) => ((this.resolve = res), (this.reject = rej)));
    this.result.catch(() => undefined);
  }
  push(pcm: Int16Array) {
    this.pushed += pcm.length;
  }
  finish() {
    this.finished = true;
    return this.result;
  }
  cancel() {
    this.reject(new Error('Voice input cancelled'));
  }
}

function transport(options: { streaming?: boolean; review?: (text: string) => Record<string, unknown> } = {}) {
  const segments: Segment[] = [];
  const t = {
    scope: { agent: 'ada' },
    segments,
    capabilities: vi.fn(async () => ({ available: true, transcription_streaming: options.streaming ?? true })),
    detect: vi.fn(async () => ({})),
    transcribe: vi.fn(async (_clip: string) => ({ text: ' spoken words ' })),
    checkTurn: vi.fn(async () => ({})),
    reviewTranscription: vi.fn(async (text: string) => options.review?.(text) ?? {}),
    speak: vi.fn(async () => undefined),
    startTranscription: (partial: (text: string) => void) => {
      const s = new Segment(partial);
      segments.push(s);
      return s as unknown as LiveTranscription;
    },
  };
  return t satisfies VoiceTransport;
}

let stack: FakeAudioStack;
beforeEach(() => {
  stack = new FakeAudioStack(16_000);
});
afterEach(() => cleanup());

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

function Composer({ t, initial = '', clipEnv }: { t: VoiceTransport; initial?: string; clipEnv?: ClipEnv }) {
  const [draft, setDraft] = useState(initial);
  return (
    <>
      <textarea aria-label="Message" value={draft} onChange={(e) => setDraft(e.target.value)} />
      <DictationButton voiceScope={{ agent: 'ada' }} contextKey="tab:ctx" draft={draft} onDraft={setDraft} transport={t} audio={() => new VoiceAudio(stack.env())} clipEnv={clipEnv} />
    </>
  );
}

const draft = () => (screen.getByLabelText('Message') as HTMLTextAreaElement).value;
const frames = (n: number, level = 0.2) => {
  for (let i = 0; i < n; i++) stack.cores.at(-1)!.process(new Float32Array(1_600).fill(level), undefined);
};

async function startLive(t: ReturnType<typeof transport>, initial = '') {
  render(<Composer t={t} initial={initial} />);
  await settle();
  fireEvent.click(screen.getByRole('button', { name: 'Dictate a message' }));
  await settle();
}

describe('live dictation', () => {
  it('writes a one-word draft’s first segment after one space, then its reviewed text', async () => {
    const t = transport({ review: () => ({ reviewed: true, text: 'hello there.' }) });
    await startLive(t, 'Well');
    expect(screen.getByRole('status').textContent).toBe('Listening live…');
    act(() => t.segments[0].partial('hello'));
    expect(draft()).toBe('Well hello');
    await act(async () => t.segments[0].resolve({ text: 'hello there' }));
    await settle();
    expect(draft()).toBe('Well hello there.');
    fireEvent.click(screen.getByRole('button', { name: 'Stop dictation' }));
    await settle();
    expect(t.segments[0].finished).toBe(true);
    expect(draft()).toBe('Well hello there.');
    expect(stack.tracks[0].stopped).toBe(true);
  });

  it('cancelling puts the one-word draft back', async () => {
    const t = transport();
    await startLive(t, 'Well');
    act(() => t.segments[0].partial('and more'));
    expect(draft()).toBe('Well and more');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel dictation' }));
    await settle();
    expect(draft()).toBe('Well');
  });

  it('typing stops dictation and keeps the typed text', async () => {
    const t = transport();
    await startLive(t, '');
    act(() => t.segments[0].partial('spoken'));
    fireEvent.change(screen.getByLabelText('Message'), { target: { value: 'spoken, typed' } });
    await act(async () => t.segments[0].resolve({ text: 'spoken words' }));
    await settle();
    expect(draft()).toBe('spoken, typed');
    expect(screen.getByRole('alert').textContent).toBe(KEPT_TYPED);
  });

  it('a segment reviewed as a new paragraph gives two line feeds instead of its words', async () => {
    const t = transport({ review: (text) => (text === 'new paragraph' ? { edit: { kind: 'new_paragraph' } } : {}) });
    await startLive(t, 'First.');
    await act(async () => t.segments[0].resolve({ text: 'new paragraph' }));
    await settle();
    expect(draft()).toBe('First.\n\n');
  });

  it.each([
    ['continuous speech starts a new segment at 28 seconds', 280, 0.2, 2],
    ['speech under 28 seconds stays one segment', 279, 0.2, 1],
    ['after 20 seconds a silent frame starts a new segment', 200, 0, 2],
    ['a silent frame before 20 seconds does not', 199, 0, 1],
  ])('%s', async (_name, count, lastLevel, segments) => {
    const t = transport();
    await startLive(t);
    frames(count - 1);
    frames(1, lastLevel);
    expect(t.segments).toHaveLength(segments);
    expect(t.segments[0].pushed).toBe(count * 1_600);
    expect(t.segments[0].finished).toBe(segments === 2);
  });

  it('a failing transcription shows its text and ends dictation without restoring', async () => {
    const t = transport();
    await startLive(t, 'Keep');
    act(() => t.segments[0].partial('said'));
    await act(async () => t.segments[0].reject(new Error('The voice connection was lost.')));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('The voice connection was lost.');
    expect(draft()).toBe('Keep said');
    expect(screen.getByRole('button', { name: 'Dictate a message' })).toBeTruthy();
  });
});

/** An audio context whose script processor the test feeds blocks into. */
function clipEnv(rate: number) {
  const processors: Array<{ onaudioprocess: ((e: unknown) => void) | null }> = [];
  const track = { stop: vi.fn() };
  const env: ClipEnv = {
    getUserMedia: async () => ({ getTracks: () => [track] }) as unknown as MediaStream,
    createContext: () =>
      ({
        sampleRate: rate,
        destination: {},
        resume: async () => undefined,
        close: async () => undefined,
        createMediaStreamSource: () => ({ connect: () => undefined }),
        createGain: () => ({ gain: { value: 1 }, connect: () => undefined }),
        createScriptProcessor: () => {
          const p = { onaudioprocess: null as ((e: unknown) => void) | null, connect: () => undefined, disconnect: () => undefined };
          processors.push(p);
          return p;
        },
      }) as unknown as AudioContext,
  };
  const feed = (samples: number) => {
    const data = new Float32Array(samples).fill(0.3);
    act(() => processors.at(-1)!.onaudioprocess!({ inputBuffer: { getChannelData: () => data } }));
  };
  return { env, feed, track };
}

describe('clip dictation', () => {
  it('without live transcription the button records a clip and appends its text with a space', async () => {
    const t = transport({ streaming: false });
    const clip = clipEnv(44_100);
    render(<Composer t={t} initial="Note:" clipEnv={clip.env} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Dictate a message' }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe('Recording…');
    clip.feed(44_100);
    fireEvent.click(screen.getByRole('button', { name: 'Stop recording and transcribe' }));
    await settle();
    expect(atob(t.transcribe.mock.calls[0][0]).length).toBe(32_000);
    expect(clip.track.stop).toHaveBeenCalled();
    expect(draft()).toBe('Note: spoken words');
  });

  it('hints in the page, not in a window of the engine’s that could outlive the button', async () => {
    const t = transport({ streaming: false });
    const clip = clipEnv(16_384);
    const view = render(<ClipDictation transport={t} contextKey="k" onText={vi.fn()} env={clip.env} />);
    fireEvent.click(screen.getByRole('button', { name: 'Dictate a message' }));
    await settle();
    const stop = screen.getByRole('button', { name: 'Stop recording and transcribe' });
    const cancel = screen.getByRole('button', { name: 'Cancel voice input' });
    expect([stop.hasAttribute('title'), cancel.hasAttribute('title')]).toEqual([false, false]);
    // The press that started the recording holds the hint shut until the pointer moves on.
    fireEvent.pointerLeave(stop);
    act(() => stop.focus());
    await settle();
    expect(screen.getByRole('tooltip').textContent).toBe('Stop recording and transcribe');
    view.unmount();
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('keeps at most 120 seconds: later blocks are dropped', async () => {
    const t = transport({ streaming: false });
    const clip = clipEnv(16_384);
    render(<ClipDictation transport={t} contextKey="k" onText={vi.fn()} env={clip.env} />);
    fireEvent.click(screen.getByRole('button', { name: 'Dictate a message' }));
    await settle();
    // 121 seconds of 4,096-sample blocks at a rate of four blocks a second.
    for (let i = 0; i < 484; i++) clip.feed(4_096);
    fireEvent.click(screen.getByRole('button', { name: 'Stop recording and transcribe' }));
    await settle();
    expect(atob(t.transcribe.mock.calls[0][0]).length).toBe(120 * 16_000 * 2);
  });

  it.each([
    ['no microphone in the platform', null, UNAVAILABLE],
    ['nothing recorded', 'empty', 'No audio was recorded. Please try again.'],
    ['a blank transcript', 'blank', NO_SPEECH],
  ])('%s', async (_name, mode, text) => {
    const t = transport({ streaming: false });
    if (mode === 'blank') t.transcribe.mockResolvedValue({ text: '   ' });
    const clip = clipEnv(48_000);
    const env = mode === null ? { ...clip.env, getUserMedia: null } : clip.env;
    render(<ClipDictation transport={t} contextKey="k" onText={vi.fn()} env={env} />);
    fireEvent.click(screen.getByRole('button', { name: 'Dictate a message' }));
    await settle();
    if (mode === 'blank') clip.feed(4_096);
    if (mode !== null) fireEvent.click(screen.getByRole('button', { name: 'Stop recording and transcribe' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
  });
});
