import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeAudioStack } from '../test/voiceFakes';
import { claimMicrophone } from './microphone';
import type { VoiceReply } from './speechCursor';
import { resetSpokenLanguage } from './spokenLanguage';
import type { VoiceScope, VoiceTransport } from './transport';
import { VoiceAudio } from './VoiceAudio';
import { VoicePanel, type VoicePanelProps } from './VoicePanel';

function fakeTransport(scope: VoiceScope) {
  const spoken: string[] = [];
  const t = {
    scope,
    spoken,
    capabilities: vi.fn(async () => ({ available: true })),
    detect: vi.fn(async () => ({ speech: false })),
    transcribe: vi.fn(async () => ({ text: '' })),
    checkTurn: vi.fn(async () => ({})),
    reviewTranscription: vi.fn(async () => ({})),
    speak: vi.fn(async (text: string) => void spoken.push(text)),
  };
  return t satisfies VoiceTransport;
}

let stack: FakeAudioStack;
beforeEach(() => {
  stack = new FakeAudioStack();
  resetSpokenLanguage();
});
afterEach(() => cleanup());

function props(change: Partial<VoicePanelProps> = {}): VoicePanelProps {
  const transport = fakeTransport({ agent: 'ada' });
  return {
    name: 'Ada',
    contextKey: 'tab1:',
    disabled: false,
    voiceScope: transport.scope,
    transport,
    replies: [],
    working: false,
    onSend: vi.fn(async () => undefined),
    conversation: { audio: () => new VoiceAudio(stack.env()) },
    ...change,
  };
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

const panel = () => screen.queryByRole('region', { name: 'Voice conversation with Ada' }) ?? screen.queryByRole('dialog');

describe('VoicePanel', () => {
  it('starts from the entry button: claims the microphone, opens it, and shows the panel listening', async () => {
    const claimed = vi.fn();
    window.addEventListener('corvane:voice-owner', claimed);
    render(<VoicePanel {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    await settle();
    window.removeEventListener('corvane:voice-owner', claimed);
    expect(claimed).toHaveBeenCalledTimes(1);
    expect(stack.granted).toBe(1);
    // The context was made and resumed in the press itself.
    expect(stack.contexts[0].resumed).toBe(1);
    expect(panel()).toHaveProperty('dataset.phase', 'listening');
    expect(screen.getByRole('heading', { name: 'Listening' })).toBeTruthy();
    expect(document.body.classList.contains('voice-conversation-expanded')).toBe(true);
  });

  it('gives the microphone up when another voice feature claims it', async () => {
    render(<VoicePanel {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    await settle();
    act(() => claimMicrophone());
    expect(panel()).toBeNull();
    expect(stack.tracks[0].stopped).toBe(true);
    expect(document.body.classList.contains('voice-conversation-expanded')).toBe(false);
  });

  it('keeps the conversation when the chat gets its context id, ends it for another chat', async () => {
    const p = props();
    const { rerender } = render(<VoicePanel {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    await settle();
    rerender(<VoicePanel {...p} contextKey="tab1:ctx-9" />);
    await settle();
    expect(panel()).not.toBeNull();
    rerender(<VoicePanel {...p} contextKey="tab2:" />);
    await settle();
    expect(panel()).toBeNull();
    expect(stack.tracks[0].stopped).toBe(true);
  });

  it('ends when the agent becomes unavailable', async () => {
    const p = props();
    const { rerender } = render(<VoicePanel {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    await settle();
    rerender(<VoicePanel {...p} disabled />);
    await settle();
    expect(panel()).toBeNull();
  });

  it('Escape collapses the panel; the entry button expands it again', async () => {
    render(<VoicePanel {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    await settle();
    fireEvent.keyDown(panel()!, { key: 'Escape' });
    expect(panel()!.className).toContain('voice-compact');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Talk to Ada' }));
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    expect(panel()!.className).toContain('voice-expanded');
  });

  it('shows a failure as paused with Resume, which starts a new conversation', async () => {
    stack.refuse = { name: 'NotAllowedError', message: 'no' };
    render(<VoicePanel {...props()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Ada' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toMatch(/^Microphone access was denied/);
    expect(screen.getByRole('heading', { name: 'Voice paused' })).toBeTruthy();
    stack.refuse = null;
    fireEvent.click(screen.getByRole('button', { name: 'Resume voice' }));
    await settle();
    expect(screen.getByRole('heading', { name: 'Listening' })).toBeTruthy();
  });

  it('in a room, choosing another agent restarts with its scope and speaks only its messages', async () => {
    const made = new Map<string, ReturnType<typeof fakeTransport>>();
    const transportFor = (agent: string) => {
      if (!made.has(agent)) made.set(agent, fakeTransport({ room: 'r1', agent }));
      return made.get(agent)!;
    };
    const replies: VoiceReply[] = [];
    const p = props({
      name: 'Room',
      contextKey: 'r1',
      transport: fakeTransport({ room: 'r1' }),
      transportFor,
      speakers: [
        { id: 'fay', display: 'Fay' },
        { id: 'gus', display: 'Gus' },
      ],
      replies,
    });
    const { rerender } = render(<VoicePanel {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Talk to Room' }));
    await settle();
    fireEvent.change(screen.getByRole('combobox', { name: 'Agent to hear in this Room' }), { target: { value: 'gus' } });
    await settle();
    const gus = made.get('gus')!;
    expect(gus.capabilities).toHaveBeenCalled();
    rerender(
      <VoicePanel
        {...p}
        replies={[
          { id: 'room:1', text: 'Fay here. ', final: true, speaker: 'Fay', speakerId: 'fay' },
          { id: 'room:2', text: 'Gus here. ', final: true, speaker: 'Gus', speakerId: 'gus' },
        ]}
      />,
    );
    await settle();
    expect(gus.spoken).toEqual(['Gus here.']);
    expect(made.get('fay')!.spoken).toEqual([]);
    // The first conversation ended when the second began.
    expect(stack.tracks[0].stopped).toBe(true);
  });
});
