import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { AgentFace, AgentStateLine } from '../figures/AgentFace';
import type { MyAgent } from '../model/account';
import { agentStateOf, publishAgentStates, type AgentState } from '../model/agentStates';
import { AgentOverview } from './Workspace';

const scout: MyAgent = { name: 'scout', displayName: 'Scout', url: 'https://c.example/a/scout/', online: true, lastSeen: null, version: null, lifecycle: null };

afterEach(() => {
  cleanup();
  publishAgentStates(new Map());
});

describe('one reading of an agent’s state', () => {
  it.each<[string, AgentState]>([
    ['a failed connection', { state: 'starting', sentence: 'Reconnecting', mood: 'calm' }],
    ['an agent gone offline', { state: 'offline', sentence: 'Offline', mood: 'away' }],
    ['a coordinator out of reach', { state: 'unknown', sentence: 'Status unknown', mood: 'calm' }],
  ])('%s reads the same on the profile, the face and the lists, whatever the roster’s flag', (_name, state) => {
    publishAgentStates(new Map([['scout', state]]));
    const { container } = render(
      <>
        <AgentOverview agent={scout} />
        <AgentFace agent={scout} />
        <AgentStateLine agent={scout} />
      </>,
    );
    expect(screen.getAllByTestId('agent-state').map((n) => n.textContent)).toEqual([state.sentence, state.sentence]);
    expect(screen.queryByText('Online')).toBeNull();
    const dots = [...container.querySelectorAll('[data-status]')].map((n) => n.getAttribute('data-status'));
    expect(dots.length).toBeGreaterThan(1);
    expect(new Set(dots)).toEqual(new Set([state.state]));
  });

  it('keeps an unchanged reading as it was, so its views do not draw again', () => {
    const first: AgentState = { state: 'free', sentence: 'Active now', mood: 'calm' };
    publishAgentStates(new Map([['scout', first]]));
    publishAgentStates(new Map([['scout', { ...first }]]));
    expect(agentStateOf('scout')).toBe(first);
    publishAgentStates(new Map([['scout', { ...first, sentence: 'On it', state: 'working' }]]));
    expect(agentStateOf('scout')?.sentence).toBe('On it');
  });
});
